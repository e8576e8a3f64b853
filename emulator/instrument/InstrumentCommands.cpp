/*
 * Decodes a command number and a host value into an InstrumentCommand. The range the command
 * number falls in picks the kind, and either the number or the rounded value picks target and
 * source. Commands 0-27 and 56-62 act only when the value is set, while 28-55 take an index from
 * the value instead. needsInstrumentBlock then tells the caller whether instruments 2-15 are
 * touched.
 */
#include "instrument/InstrumentCommands.h"

#include <cmath>

namespace {

constexpr int32_t kInstruments = 16;
constexpr int32_t kMediaChannels = 6;
// Copy sources 0-15 are instruments, 16-21 media channels 1-6.
constexpr int32_t kSources = kInstruments + kMediaChannels;

// "Set" is anything but 0.0; a NaN counts as set.
bool isSet(double value) { return !(value == 0.0); }

// The host value as an index below limit, or -1 (NaN and out-of-range values).
int32_t indexBelow(double value, int32_t limit) {
  // Rounds half up: 2.5 becomes 3, and -0.4 becomes 0, which is accepted.
  const double rounded = std::floor(value + 0.5);
  // Written as a negated test so that NaN, which fails every comparison, gives -1.
  if (!(rounded >= 0.0 && rounded < limit)) return -1;
  return static_cast<int32_t>(rounded);
}

InstrumentCommand make(InstrumentCommand::Kind kind, int32_t target, int32_t source,
                       int32_t reapply) {
  InstrumentCommand c;
  c.kind = kind;
  c.target = target;
  c.source = source;
  c.reapply = reapply;
  return c;
}

}  // namespace

bool InstrumentCommand::needsInstrumentBlock() const {
  switch (kind) {
    case Kind::kNone:
      return false;
    case Kind::kRandomize:
    case Kind::kCapture:
      // Instruments 0 and 1 are outside the block.
      return target >= 2;
    case Kind::kCopy:
      return target >= 2 || source >= 2;
    case Kind::kCaptureSix:
      // Its targets are C-H, all inside the block.
      return true;
  }
  return false;
}

InstrumentCommand decodeInstrumentCommand(uint32_t command, double value) {
  using Kind = InstrumentCommand::Kind;
  const bool set = isSet(value);
  if (command <= 15) {
    if (!set) return {};
    const int32_t target = static_cast<int32_t>(command);
    return make(Kind::kRandomize, target, 0, target);
  }
  if (command <= 27) {
    if (!set) return {};
    // 16-21 capture media channels 0-5 into A, 22-27 the same channels into B; e.g. 24 gives
    // channel (24 - 16) % 6 = 2 into B.
    const int32_t channel = static_cast<int32_t>(command - 16) % kMediaChannels;
    const int32_t target = command <= 21 ? 0 : 1;
    return make(Kind::kCapture, target, channel, InstrumentCommand::kReapplyAll);
  }
  if (command <= 41) {
    // 28-41 target instruments 2-15; value 0-15 copies that instrument, 16-21 captures channel
    // 0-5. E.g. command 30 with value 17.2 captures channel 1 into instrument 4.
    const int32_t target = static_cast<int32_t>(command) - 26;
    const int32_t source = indexBelow(value, kSources);
    if (source < 0) return {};
    if (source < kInstruments) return make(Kind::kCopy, target, source, target);
    return make(Kind::kCapture, target, source - kInstruments, target);
  }
  if (command <= 55) {
    // 42-55 copy instrument 2-15 into the instrument the value names; e.g. 45 with value 0 copies
    // instrument 5 into A.
    const int32_t target = indexBelow(value, kInstruments);
    if (target < 0) return {};
    return make(Kind::kCopy, target, static_cast<int32_t>(command) - 40, target);
  }
  if (command <= 61) {
    if (!set) return {};
    // 56-61 capture channels 0-5 into instruments 2-7.
    const int32_t target = static_cast<int32_t>(command) - 54;
    return make(Kind::kCapture, target, static_cast<int32_t>(command) - 56, target);
  }
  if (command == 62 && set) return make(Kind::kCaptureSix, 2, 0, 2);
  // Numbers above 62, and 62 with an unset value, decode to no action.
  return {};
}
