#pragma once
// The instrument's commands (instrument setting B, numbers 0-62) decoded into what
// they ask: randomise, copy or capture which instrument from which source, and what
// to re-apply afterwards. Instruments are 0-15 (A-P); 2-15 live in the engine's
// instrument block, which the caller checks. Host values are untrusted: targets
// outside 0-15 and sources outside 0-21 decode to no action. Any thread.
#include <cstdint>


struct InstrumentCommand {
  enum class Kind {
    kNone,
    kRandomize,    // target gets a random patch
    kCopy,         // instrument source is copied into target
    kCapture,      // media FM channel source (0-5) is captured into target
    kCaptureSix,   // media FM channels 1-6 are captured into instruments C-H
  };
  // Re-apply every instrument parameter rather than one instrument.
  static constexpr int32_t kReapplyAll = -1;

  Kind kind = Kind::kNone;
  int32_t target = 0;
  int32_t source = 0;
  int32_t reapply = 0;  // instrument to re-apply, or kReapplyAll

  // Whether the action reads or writes instruments C-P.
  bool needsInstrumentBlock() const;
};

InstrumentCommand decodeInstrumentCommand(uint32_t command, double value);
