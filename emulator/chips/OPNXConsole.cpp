// The YM2612's console render paths: at the console's internal rate every channel
// sounds only in its own time slots of each group of 21 (or 9) internal samples.
#include <algorithm>

#include "chips/OPNXChannelRender.h"
#include "chips/OPNX_Emu.h"
#include "chips/SampleShares.h"

namespace {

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
  using sample_shares::addSpan;
  const uint8_t timerARun = timing.timerARun;
  const uint8_t dacOn = dacEnable;
  constexpr int kBits = TickLength::kFractionBits;
  // A group lasts the spacing, each of its N slots an Nth of it. Each channel's output is
  // a pulse over its slots, and every internal sample takes the share of each pulse that
  // falls inside it: a channel keeps its exact share of every group, whatever the two
  // clocks, so the slot pattern beats against nothing.
  const int64_t group = static_cast<int64_t>(spacing_.fixed);
  const int64_t slot = group / N;
  const int64_t pulse = Slots::width * slot;
  // Where each pulse starts in its group, in the order they come; the last ends the group.
  int64_t pulseAt[kMaxChannels];
  for (int k = 0; k < kMaxChannels; ++k) pulseAt[k] = Slots::firstSlot[Slots::pulseOrder[k]] * slot;
  const int64_t lastPulseEnd = pulseAt[kMaxChannels - 1] + pulse;
  int32_t* left = buffers[0];
  int32_t* right = buffers[1];
  // Positions are 32.32 internal samples from the first of this piece; pieces keep them
  // far inside 64 bits.
  constexpr uint64_t kPiece = uint64_t{1} << 24;
  for (uint64_t done = 0; done < count;) {
    const uint64_t n = std::min(count - done, kPiece);
    const int64_t end = static_cast<int64_t>(n) << kBits;
    // The pulses of the held group from spacedPulse on, as far as the piece reaches: a
    // group cut by the end of a piece is finished from the held values.
    const auto layHeldPulses = [&] {
      for (; spacedPulse < kMaxChannels; ++spacedPulse) {
        const int c = Slots::pulseOrder[spacedPulse];
        const int64_t from = spacedGroupAt + pulseAt[spacedPulse];
        if (from >= end) break;
        const int64_t to = from + pulse;
        addSpan(left, right, static_cast<uint64_t>(std::max<int64_t>(from, 0)),
                static_cast<uint64_t>(std::min(to, end)), heldLeft[c], heldRight[c]);
        if (to > end) break;
      }
    };
    layHeldPulses();
    // The groups that begin in this piece, their FM samples rendered kSpacedChunk at a
    // time, one channel pass for many. Those that end inside it are laid out channel by
    // channel; the last may be cut by the piece's end.
    int64_t next = spacedGroupAt + group;
    uint64_t groupsLeft = next < end ? 1 + static_cast<uint64_t>((end - 1 - next) / group) : 0;
    while (spacedPulse == kMaxChannels && groupsLeft > 0) {
      const uint64_t chunk = std::min<uint64_t>(groupsLeft, kSpacedChunk);
      groupsLeft -= chunk;
      std::fill_n(spacedLeft, kMaxChannels * chunk, 0);
      std::fill_n(spacedRight, kMaxChannels * chunk, 0);
      renderChannelSample(timerARun, dacOn, dacCurve, dacMode, spacedLeft, spacedRight, static_cast<int>(chunk));
      uint64_t whole = chunk;
      while (whole > 0 && next + static_cast<int64_t>(whole - 1) * group + lastPulseEnd > end) --whole;
      for (int k = 0; k < kMaxChannels; ++k) {
        const int c = Slots::pulseOrder[k];
        int64_t from = next + pulseAt[k];
        for (uint64_t g = 0; g < whole; ++g, from += group) {
          const auto at = static_cast<uint64_t>(from);
          addSpan(left, right, at, at + static_cast<uint64_t>(pulse), spacedLeft[kMaxChannels * g + c],
                  spacedRight[kMaxChannels * g + c]);
        }
      }
      next += static_cast<int64_t>(whole) * group;
      spacedGroupAt = next - group;
      // The last group's values are held: what a cut group still adds, and what the
      // chip holds of earlier samples while it is asked whether it rests.
      const uint64_t last = whole < chunk ? whole : chunk - 1;
      std::copy_n(spacedLeft + kMaxChannels * last, kMaxChannels, heldLeft);
      std::copy_n(spacedRight + kMaxChannels * last, kMaxChannels, heldRight);
      if (whole < chunk) {
        // At most one group, the piece's last, does not end inside it.
        spacedGroupAt = next;
        next += group;
        spacedPulse = 0;
        layHeldPulses();
      }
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
