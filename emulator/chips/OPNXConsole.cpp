// The YM2612's console render paths: at the console's internal rate every channel
// sounds only in its own time slots of each group of 21 (or 9) internal samples.
#include <algorithm>

#include "chips/OPNXChannelRender.h"
#include "chips/OPNX_Emu.h"
#include "chips/SampleShares.h"

namespace {

using sample_shares::addSpan;
using ChannelRenderer = void (OPNXChannel::*)(OPNXTiming&, uint8_t, uint8_t, uint8_t,
                                              const int16_t*, int32_t*, int32_t*, int);

// One renderer per role (general, DAC, timer A) and output stage (by dacMode: curve,
// linear, full resolution x4, anything else full resolution x1).
template <class L>
constexpr ChannelRenderer kRenderers[3][4] = {
    {&OPNXChannel::render<ChannelRole::General, ChannelOutput::Curve, L>,
     &OPNXChannel::render<ChannelRole::General, ChannelOutput::Linear, L>,
     &OPNXChannel::render<ChannelRole::General, ChannelOutput::Full4, L>,
     &OPNXChannel::render<ChannelRole::General, ChannelOutput::Full1, L>},
    {&OPNXChannel::render<ChannelRole::Dac, ChannelOutput::Curve, L>,
     &OPNXChannel::render<ChannelRole::Dac, ChannelOutput::Linear, L>,
     &OPNXChannel::render<ChannelRole::Dac, ChannelOutput::Full4, L>,
     &OPNXChannel::render<ChannelRole::Dac, ChannelOutput::Full1, L>},
    {&OPNXChannel::render<ChannelRole::TimerA, ChannelOutput::Curve, L>,
     &OPNXChannel::render<ChannelRole::TimerA, ChannelOutput::Linear, L>,
     &OPNXChannel::render<ChannelRole::TimerA, ChannelOutput::Full4, L>,
     &OPNXChannel::render<ChannelRole::TimerA, ChannelOutput::Full1, L>},
};

int outputStage(int dacMode) { return (dacMode >= 0 && dacMode <= 2) ? dacMode : 3; }

// What the DAC adds per internal sample at a byte, by output stage.
int32_t dacLevelAt(int stage, uint8_t byte, const int16_t* dacCurve) {
  using opnx_render::convertDac;
  switch (stage) {
    case 0: return convertDac<ChannelOutput::Curve>(byte, dacCurve);
    case 1: return convertDac<ChannelOutput::Linear>(byte, dacCurve);
    case 2: return convertDac<ChannelOutput::Full4>(byte, dacCurve);
    default: return convertDac<ChannelOutput::Full1>(byte, dacCurve);
  }
}

// First slot of each channel (by channel index) in a group, the slots each channel owns
// from there, the channels in the order their slots come, and the channel that owns each
// slot (-1: no FM output).
template <int N>
struct GroupSlots;

template <>
struct GroupSlots<21> {
  using Layout = Slot21Layout;
  static constexpr int firstSlot[6] = {0, 10, 7, 17, 3, 14};
  static constexpr int width = 2;
  static constexpr int pulseOrder[6] = {0, 4, 2, 1, 5, 3};
  static constexpr int owner[21] = {0,  0,  -1, 4, 4,  -1, -1, 2,  2,  -1, 1,
                                    1,  -1, -1, 5, 5,  -1, 3,  3,  -1, -1};
};

template <>
struct GroupSlots<9> {
  using Layout = Slot9Layout;
  static constexpr int firstSlot[6] = {0, 4, 3, 7, 1, 6};
  static constexpr int width = 1;
  static constexpr int pulseOrder[6] = {0, 4, 2, 1, 5, 3};
  static constexpr int owner[9] = {0, 4, -1, 2, 1, -1, 5, 3, -1};
};

constexpr int kPerChannelSlot[6] = {0, 1, 2, 3, 4, 5};

}  // namespace

bool OPNX_Emu::atRestOnConsole(const int16_t* dacCurve, int dacMode) const {
  return restsWith(dacEnable ? dacLevelAt(outputStage(dacMode), dacData, dacCurve) : 0);
}

template <class L>
void OPNX_Emu::dispatchChannels(uint8_t timerARun, uint8_t dacOn, const int16_t* dacCurve,
                                int dacMode, int32_t* left, int32_t* right, const int* firstSlot,
                                int n) {
  const int stage = outputStage(dacMode);
  OPNXTiming copy;
  for (int i = 0; i < kMaxChannels; ++i) {
    const int c = kChannelOrder[i];
    copy = timing;
    int role = 0;
    if (c == 5 && dacOn)
      role = 1;
    else if (c == 2 && (timerARun || copy.timerAOverflow || copy.csmKeyOp1Pending ||
                        copy.csmReleaseOp1 || copy.csmReleaseOthers))
      role = 2;
    const ChannelRenderer renderer = kRenderers<L>[role][stage];
    OPNXChannel& channel = channels[c];
    (channel.*renderer)(copy, timerARun, dacData, dacOn, dacCurve, left + firstSlot[c],
                        right + firstSlot[c], n);
  }
  timing = copy;  // the third channel's copy: it also carries timer A and CSM
}

template <int N>
void OPNX_Emu::renderChannelGroups(uint8_t timerARun, uint8_t dacOn, const int16_t* dacCurve,
                                   int dacMode, int32_t* left, int32_t* right, int groups) {
  using Slots = GroupSlots<N>;
  dispatchChannels<typename Slots::Layout>(timerARun, dacOn, dacCurve, dacMode, left, right,
                                           Slots::firstSlot, groups);
}

void OPNX_Emu::renderChannelSample(uint8_t timerARun, uint8_t dacOn, const int16_t* dacCurve,
                                   int dacMode, int32_t* left, int32_t* right, int n) {
  dispatchChannels<PerChannelLayout>(timerARun, dacOn, dacCurve, dacMode, left, right,
                                     kPerChannelSlot, n);
}

template <int N>
int OPNX_Emu::renderConsoleSpaced(int32_t** buffers, uint64_t count, const int16_t* dacCurve,
                                  int dacMode) {
  using Slots = GroupSlots<N>;
  const uint8_t timerARun = timing.timerARun;
  const uint8_t dacOn = dacEnable;
  constexpr int kBits = TickLength::kFractionBits;
  // A group lasts the spacing, each of its N slots an Nth of it. Each channel's output is
  // a pulse over its slots, and every internal sample takes the share of each pulse that
  // falls inside it: a channel keeps its exact share of every group, whatever the two
  // clocks, so the slot pattern beats against nothing.
  const int64_t group = static_cast<int64_t>(spacing_.fixed);
  const int64_t slot = group / N;
  int32_t* left = buffers[0];
  int32_t* right = buffers[1];
  // Positions are 32.32 internal samples from the first of this piece; pieces keep them
  // far inside 64 bits.
  constexpr uint64_t kPiece = uint64_t{1} << 24;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, kPiece);
    const int64_t end = static_cast<int64_t>(n) << kBits;
    int64_t next = spacedGroupAt + group;
    // The FM samples of the groups that begin in this piece are rendered kSpacedChunk at
    // a time, one channel pass for many, before their pulses are laid out.
    uint64_t groupsLeft = next < end ? 1 + static_cast<uint64_t>((end - 1 - next) / group) : 0;
    const int32_t* levelsLeft = heldLeft;
    const int32_t* levelsRight = heldRight;
    uint64_t chunkUsed = 0;
    uint64_t chunkSize = 0;
    for (;;) {
      if (spacedPulse == kMaxChannels) {
        if (next >= end) break;
        if (chunkUsed == chunkSize) {
          chunkSize = std::min<uint64_t>(groupsLeft, kSpacedChunk);
          groupsLeft -= chunkSize;
          std::fill_n(spacedLeft, kMaxChannels * chunkSize, 0);
          std::fill_n(spacedRight, kMaxChannels * chunkSize, 0);
          renderChannelSample(timerARun, dacOn, dacCurve, dacMode, spacedLeft, spacedRight,
                              static_cast<int>(chunkSize));
          chunkUsed = 0;
        }
        levelsLeft = spacedLeft + kMaxChannels * chunkUsed;
        levelsRight = spacedRight + kMaxChannels * chunkUsed;
        ++chunkUsed;
        spacedGroupAt = next;
        next += group;
        spacedPulse = 0;
      }
      const int c = Slots::pulseOrder[spacedPulse];
      const int64_t from = spacedGroupAt + Slots::firstSlot[c] * slot;
      if (from >= end) break;
      const int64_t to = from + Slots::width * slot;
      const uint64_t a = static_cast<uint64_t>(std::max<int64_t>(from, 0));
      const uint64_t b = static_cast<uint64_t>(std::min(to, end));
      if (levelsLeft[c] != 0) addSpan(left, a, b, levelsLeft[c]);
      if (levelsRight[c] != 0) addSpan(right, a, b, levelsRight[c]);
      // A pulse cut by the end of the piece is finished by the next from the held values.
      if (to > end) break;
      ++spacedPulse;
    }
    if (levelsLeft != heldLeft) {
      std::copy_n(levelsLeft, kMaxChannels, heldLeft);
      std::copy_n(levelsRight, kMaxChannels, heldRight);
    }
    spacedGroupAt -= end;
    left += n;
    right += n;
    done += n;
  }
  return 0;
}

template <int N>
int OPNX_Emu::renderConsole(int32_t** buffers, uint64_t count, const int16_t* dacCurve,
                            int dacMode) {
  if (count == 0) return 0;
  if (ownSpacing_) return renderConsoleSpaced<N>(buffers, count, dacCurve, dacMode);
  using Slots = GroupSlots<N>;
  // Read once: every dispatch of this call sees the same timer and DAC switches.
  const uint8_t timerARun = timing.timerARun;
  const uint8_t dacOn = dacEnable;
  // A group begun at the other group size ends at this size's last, empty slot.
  if (slotPhase > N - 1) slotPhase = N - 1;
  int32_t* left = buffers[0];
  int32_t* right = buffers[1];
  constexpr uint64_t kMaxGroups = 1u << 20;
  uint64_t pos = 0;
  while (pos < count) {
    if (slotPhase == 0) {
      uint64_t groups = (count - pos) / N;
      if (groups > 0) {
        // Whole groups go straight into the buffers, channel by channel.
        while (groups > 0) {
          const uint64_t run = std::min(groups, kMaxGroups);
          renderChannelGroups<N>(timerARun, dacOn, dacCurve, dacMode, left + pos, right + pos,
                                 static_cast<int>(run));
          pos += run * N;
          groups -= run;
        }
        continue;
      }
      // A group cut by the end of the call: its values are held for the next call.
      for (int c = 0; c < kMaxChannels; ++c) heldLeft[c] = heldRight[c] = 0;
      renderChannelSample(timerARun, dacOn, dacCurve, dacMode, heldLeft, heldRight, 1);
    }
    const int owner = Slots::owner[slotPhase];
    if (owner >= 0) {
      left[pos] += heldLeft[owner];
      right[pos] += heldRight[owner];
    }
    slotPhase = slotPhase + 1 == N ? 0 : slotPhase + 1;
    ++pos;
  }
  return 0;
}

template int OPNX_Emu::renderConsoleSpaced<21>(int32_t**, uint64_t, const int16_t*, int);
template int OPNX_Emu::renderConsoleSpaced<9>(int32_t**, uint64_t, const int16_t*, int);
template int OPNX_Emu::renderConsole<21>(int32_t**, uint64_t, const int16_t*, int);
template int OPNX_Emu::renderConsole<9>(int32_t**, uint64_t, const int16_t*, int);
template void OPNX_Emu::renderChannelGroups<21>(uint8_t, uint8_t, const int16_t*, int, int32_t*,
                                                int32_t*, int);
template void OPNX_Emu::renderChannelGroups<9>(uint8_t, uint8_t, const int16_t*, int, int32_t*,
                                               int32_t*, int);
