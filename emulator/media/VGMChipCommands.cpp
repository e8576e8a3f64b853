// Sample-chip commands of VGM files turned into events on the DAC stream chips: the
// stream commands, SegaPCM, OKIM6295 and 32X PWM register writes.
#include <cmath>
#include <cstdio>

#include "ZVK/ByteOrder.h"
#include "media/VGMX.h"

namespace VGM {

namespace {

constexpr uint8_t kStreamChipRegister = 0;
constexpr uint8_t kStreamWriteRegister = 1;
constexpr uint8_t kStreamBankRegister = 2;
constexpr uint8_t kStreamStepRegister = 3;
constexpr uint8_t kStreamRateRegister = 4;  // and 5
constexpr uint8_t kStreamLeftVolumeRegister = 6;
constexpr uint8_t kStreamRightVolumeRegister = 7;
constexpr uint8_t kStreamOffsetRegister = 8;   // and 9
constexpr uint8_t kStreamLengthRegister = 10;  // and 11
constexpr uint8_t kStreamStartRegister = 12;
constexpr uint8_t kStreamStartBlockRegister = 13;
constexpr uint8_t kStreamStopRegister = 14;
constexpr uint8_t kStreamReplayRegister = 15;
constexpr uint8_t kStreamBlockHighRegister = 16;  // high byte of the next whole-block start

// Stream chip ids start at kFirstStreamChip; SegaPCM and OKIM6295 events put these ids in the
// chip-type register so each stream knows which sample format to play.
constexpr uint8_t kSegaPCMStreamChip = VGMX::kSegaPCMStreamChip;
constexpr uint8_t kOKIM6295StreamChip = VGMX::kOKIM6295StreamChip;

// Indexed by the low nibble of the OKIM6295's second command byte; entries 8 to 15 all hold 8.
constexpr uint8_t kOKIM6295Volumes[16] = {128, 96, 64, 48, 32, 24, 16, 12, 8, 8, 8, 8, 8, 8, 8, 8};

// Rates beyond 32 bits come only from absurd clocks; they wrap rather than overflow.
int32_t roundedRate(double rate) {
  // Halves round up: 15624.5 becomes 15625.
  return static_cast<int32_t>(static_cast<int64_t>(std::floor(rate + 0.5)));
}

}  // namespace

// All stream, SegaPCM, OKIM6295 and PWM writes pass through here as 'W' events, timed by the
// accumulated delta; port carries a second data byte.
void VGMX::emitStream(int32_t chipId, DeltaAccumulators& accumulators, uint8_t reg, uint8_t value,
                      uint8_t port) {
  pushAccumulatedEvent(chipId, accumulators, value, port, reg, 'W');
}

// A 32-bit quantity over two registers: bits 31-24 and 23-16 first (value, port),
// then bits 15-8 and 7-0.
void VGMX::emitSplit(int32_t chipId, DeltaAccumulators& accumulators, uint8_t firstReg,
                     uint32_t value) {
  // For 0x12345678 at register 4: register 4 gets value 0x12, port 0x34, then register 5 gets
  // 0x56, port 0x78.
  emitStream(chipId, accumulators, firstReg, static_cast<uint8_t>(value >> 24),
             static_cast<uint8_t>(value >> 16));
  emitStream(chipId, accumulators, static_cast<uint8_t>(firstReg + 1),
             static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
}

void VGMX::addDACChips(uint32_t clock, int count, const zelvane::zvnstring& familyName,
                       uint32_t interfaceWord) {
  // Ids run from kFirstStreamChip up to count - 1 past it, all with the same clock and interface
  // word.
  for (int i = 0; i < count; ++i) {
    VGMXChip chip(kFirstStreamChip + i, clock, "DAC", familyName);
    chip.interfaceWord = interfaceWord;
    addChip(chip, true);
  }
}

void VGMX::streamCommand(DeltaAccumulators& accumulators, uint8_t command,
                         const uint8_t* operands) {
  // The stream is the low nibble of operand 0. A stop command with 0xFF there is told apart before
  // this value is used.
  const int stream = operands[0] & 0x0F;
  const int32_t chip = kFirstStreamChip + stream;
  switch (command) {
    case 0x90:
      // Register 0 gets the chip type. The write register takes operands[3] as value and
      // operands[2] as port.
      emitStream(chip, accumulators, kStreamChipRegister, operands[1]);
      emitStream(chip, accumulators, kStreamWriteRegister, operands[3], operands[2]);
      break;
    case 0x91:
      emitStream(chip, accumulators, kStreamBankRegister, operands[1]);
      emitStream(chip, accumulators, kStreamStepRegister, operands[2], operands[3]);
      break;
    case 0x92:
      emitSplit(chip, accumulators, kStreamRateRegister, zelvane::littleEndian32(operands + 1));
      break;
    case 0x93: {
      // The low two bits are the length mode: only modes 1 and 2 send a length. The start register
      // gets the whole mode byte.
      const uint8_t mode = operands[5];
      // Marking the stream lets a later stop-all reach it; commands 0x90 to 0x92 leave it
      // unmarked.
      streamUsed[static_cast<size_t>(stream)] = true;
      emitSplit(chip, accumulators, kStreamOffsetRegister, zelvane::littleEndian32(operands + 1));
      // The low two bits are the length mode; the loop and reverse flags ride above them.
      if ((mode & 0x03) == 1 || (mode & 0x03) == 2)
        emitSplit(chip, accumulators, kStreamLengthRegister, zelvane::littleEndian32(operands + 6));
      emitStream(chip, accumulators, kStreamStartRegister, mode);
      break;
    }
    case 0x94:
      if (operands[0] == 0xFF) {
        // Stop-all sends a stop only to marked streams, so streams never started get no events.
        for (int used = 0; used < kStreamCount; ++used)
          if (streamUsed[static_cast<size_t>(used)])
            emitStream(kFirstStreamChip + used, accumulators, kStreamStopRegister, 0);
      } else {
        streamUsed[static_cast<size_t>(stream)] = true;
        emitStream(chip, accumulators, kStreamStopRegister, 0);
      }
      break;
    case 0x95:
      // The block index is 16 bits. Its high byte goes ahead in an event of its own,
      // only when it is not 0, so songs and documents without such blocks stay as they were.
      streamUsed[static_cast<size_t>(stream)] = true;
      if (operands[2]) emitStream(chip, accumulators, kStreamBlockHighRegister, operands[2]);
      emitStream(chip, accumulators, kStreamStartBlockRegister, operands[1], operands[3]);
      break;
    default:
      break;
  }
}

void VGMX::writeSegaPCM(uint32_t clock, DeltaAccumulators& accumulators, uint16_t address,
                        uint8_t value) {
  // Bits 3 to 6 of the address pick the channel; the 0x87 mask picks the register, bit 7 choosing
  // the upper set. For example, address 0x8C is channel 1, register 0x84.
  const int channel = (address >> 3) & 0x0F;
  const int32_t chip = kFirstStreamChip + channel;
  SegaPCMChannel& state = segaPCM[static_cast<size_t>(channel)];
  switch (address & 0x87) {
    case 0x02:
      emitStream(chip, accumulators, kStreamLeftVolumeRegister, value & 0x7F);
      break;
    case 0x03:
      emitStream(chip, accumulators, kStreamRightVolumeRegister, value & 0x7F);
      break;
    case 0x04:
      // The loop address bytes are only kept in the channel state; no event is sent for them.
      state.loopAddress = static_cast<uint16_t>((state.loopAddress & 0xFF00) | value);
      break;
    case 0x05:
      state.loopAddress = static_cast<uint16_t>((state.loopAddress & 0x00FF) | (value << 8));
      break;
    case 0x06: {
      // A changed end byte restarts a playing channel so the new length is sent; rewriting the
      // same byte does nothing.
      const bool changed = state.endHigh != value;
      state.endHigh = value;
      if (state.playing && changed) startSegaPCMChannel(accumulators, channel);
      break;
    }
    case 0x07: {
      // Clock 4000000 with value 128: 4000000 / 128 = 31250, times 128 / 256 gives 15625 Hz.
      const double rate = static_cast<double>(clock) / 128.0 * value / 256.0;
      emitSplit(chip, accumulators, kStreamRateRegister, static_cast<uint32_t>(roundedRate(rate)));
      break;
    }
    case 0x84:
    case 0x85: {
      const uint16_t previous = state.startAddress;
      if ((address & 0x87) == 0x84)
        state.startAddress = static_cast<uint16_t>((state.startAddress & 0xFF00) | value);
      else
        state.startAddress = static_cast<uint16_t>((state.startAddress & 0x00FF) | (value << 8));
      // Only a real change of the start address restarts a playing channel.
      if (state.playing && state.startAddress != previous)
        startSegaPCMChannel(accumulators, channel);
      break;
    }
    case 0x86:
      state.flags = value;
      state.bankOffset = (value & segaPCMBankMask) << segaPCMBankShift;
      // Bit 0 clear starts the channel, and playing records whether events were sent. Bit 0 set
      // stops it only while playing, so repeated stops send one stop event.
      if (!(value & 0x01)) {
        state.playing = startSegaPCMChannel(accumulators, channel);
      } else if (state.playing) {
        emitStream(chip, accumulators, kStreamStopRegister, 0);
        state.playing = false;
      }
      break;
    default:
      break;
  }
}

bool VGMX::startSegaPCMChannel(DeltaAccumulators& accumulators, int channel) {
  const SegaPCMChannel& state = segaPCM[static_cast<size_t>(channel & 0x0F)];
  const int32_t chip = kFirstStreamChip + (channel & 0x0F);
  const uint32_t start = state.bankOffset + state.startAddress;
  // endHigh 0x12 gives end 0x1300. endHigh 0xFF wraps to 0, so no start address is below it and
  // the channel does not start.
  const uint32_t end = ((state.endHigh + 1u) << 8) & 0xFFFF;
  // Comparing with bankOffset added on both sides means startAddress must lie below end. For
  // example, startAddress 0x1000 with endHigh 0x12 gives length 0x300.
  if (start >= state.bankOffset + end) return false;
  emitSplit(chip, accumulators, kStreamOffsetRegister, start);
  emitSplit(chip, accumulators, kStreamLengthRegister, end - state.startAddress);
  // Offset, length, chip type and bank go before the start register, whose mode is flag bit 1
  // alone.
  emitStream(chip, accumulators, kStreamChipRegister, kSegaPCMStreamChip);
  emitStream(chip, accumulators, kStreamBankRegister, 0);
  emitStream(chip, accumulators, kStreamStartRegister, state.flags & 0x02);
  return true;
}

void VGMX::writeOKIM6295(uint32_t clock, DeltaAccumulators& accumulators, uint8_t reg,
                         uint8_t value) {
  // Register bit 7 picks the ROM image when the second byte comes.
  if (reg & 0x7F) return;  // only the command register
  // A command spans two bytes. A first byte with bit 7 set holds the phrase number; a byte without
  // it, when no phrase waits, stops the first stream chip.
  if (okiPendingPhrase < 0) {
    if (value & 0x80)
      okiPendingPhrase = value;
    else
      emitStream(kFirstStreamChip, accumulators, kStreamStopRegister, 0);
    return;
  }
  const size_t image = reg >> 7;
  // The high nibble of the second byte picks the stream chip; the low nibble picks the volume.
  const int32_t chip = kFirstStreamChip + (value >> 4);
  VGMXOKIROM::Phrase phrase;
  // A missing ROM image leaves the phrase default-constructed.
  if (image < okiROMs.size()) phrase = okiROMs[image].phrases[okiPendingPhrase & 0x7F];
  // Clock bit 31 picks the divider, and bits 30 and 31 are masked off the clock. For example,
  // 1000000 / 165 + 0.5 gives 6061.
  const float divider = (clock & 0x80000000u) ? 132.0f : 165.0f;
  const uint32_t rate =
      static_cast<uint32_t>(static_cast<float>(clock & 0x3FFFFFFF) / divider + 0.5f);
  const uint8_t volume = kOKIM6295Volumes[value & 0x0F];
  emitStream(chip, accumulators, kStreamChipRegister, kOKIM6295StreamChip);
  emitStream(chip, accumulators, kStreamBankRegister, static_cast<uint8_t>(phrase.blockIndex));
  emitSplit(chip, accumulators, kStreamRateRegister, rate);
  emitSplit(chip, accumulators, kStreamOffsetRegister, phrase.sampleStart);
  emitSplit(chip, accumulators, kStreamLengthRegister, phrase.sampleCount);
  emitStream(chip, accumulators, kStreamLeftVolumeRegister, volume);
  emitStream(chip, accumulators, kStreamRightVolumeRegister, volume);
  emitStream(chip, accumulators, kStreamReplayRegister, 0);
  // Clearing the pending phrase makes the next byte start a new command.
  okiPendingPhrase = -1;
}

void VGMX::emptyPWMQueues() {
  pwm.leftCount = pwm.rightCount = 0;
  pwm.leftStatus = pwm.rightStatus = 0x4000;
}

namespace {

void queueSample(std::array<uint16_t, VGMX::PWMModel::kQueueLength>& queue, int& count,
                 uint16_t& status, uint16_t sample) {
  // A full queue drops its oldest sample before the new one goes in. Status reads 0x8000 when
  // full, else 0; only emptying sets 0x4000.
  if (count == VGMX::PWMModel::kQueueLength) {
    queue[0] = queue[1];
    queue[1] = queue[2];
    --count;
  }
  queue[static_cast<size_t>(count++)] = sample;
  status = count == VGMX::PWMModel::kQueueLength ? 0x8000 : 0;
}

}  // namespace

void VGMX::writePWM(DeltaAccumulators& accumulators, uint8_t first, uint8_t second) {
  // The high nibble of the first byte is the register; the data is the remaining 12 bits.
  const int reg = first >> 4;
  const uint16_t data = static_cast<uint16_t>(((first & 0x0F) << 8) | second);
  const double clock = pwm.clock;
  switch (reg) {
    case 0:
      pwm.control = data;
      // A timer nibble of 0 stands for 16.
      pwm.timer = (first & 0x0F) ? (first & 0x0F) : 16;
      // A control write recomputes the rate but sends no event; only cycle writes send the rate.
      if (pwm.cycle == 0) {
        pwm.cycle = 4095;
        pwm.rate = roundedRate(clock / 4094.0);
      } else if (pwm.cycle == 1) {
        return;  // no rate for a cycle of 1: the previous one stays
      } else {
        pwm.rate = roundedRate(clock / (pwm.cycle - 1));
      }
      if (data & 0x0F) emptyPWMQueues();
      break;
    case 1:
      // lastCycleWritten keeps the raw value even when a 0 becomes 4095.
      pwm.cycle = pwm.lastCycleWritten = data;
      if (pwm.timer == 0) pwm.timer = 16;
      if (data == 0) {
        pwm.cycle = 4095;
        pwm.rate = roundedRate(clock / 4094.0);
      } else if (data != 1) {
        // Clock 10000000 with cycle 1001 gives a rate of 10000.
        pwm.rate = roundedRate(clock / (data - 1));
      }  // a cycle of 1 keeps the previous rate
      // The rate is sent even for a cycle of 1, repeating the previous rate.
      if (data != 1 && (pwm.control & 0x0F)) emptyPWMQueues();
      emitSplit(kFirstStreamChip, accumulators, kStreamRateRegister,
                static_cast<uint32_t>(pwm.rate));
      break;
    case 2:
      queueSample(pwm.left, pwm.leftCount, pwm.leftStatus, data);
      break;
    case 3:
      queueSample(pwm.right, pwm.rightCount, pwm.rightStatus, data);
      break;
    case 4:
      // Register 4 queues the same sample on both sides.
      queueSample(pwm.left, pwm.leftCount, pwm.leftStatus, data);
      queueSample(pwm.right, pwm.rightCount, pwm.rightStatus, data);
      break;
    default:
      ++pwm.undefinedWrites;  // said once, in the log, when the song is complete
      break;
  }
}

}  // namespace VGM
