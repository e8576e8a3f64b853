#pragma once
// The register path of the console instrument: every write of a voice or media console
// lands in that console's shadow (YM2612 ports only) and in the console itself, at once.
// The instrument owns one and hands it to its register writers.
#include <cstddef>
#include <cstdint>

#include "chips/ChipEmu.h"
#include "instrument/ChipSubShadow.h"
#include "instrument/ChipSubWriter.h"

class ConsoleRegisterWriter : public ChipSubWriter {
 public:
  // Consoles 0-5 play voices, 6 plays music files.
  static constexpr size_t kConsoles = 7;

  // chips: the instance's console array (not owned, entries may be null).
  ConsoleRegisterWriter(ChipEmu* const* chips, size_t chipCount)
      : chips_(chips), chipCount_(chips ? chipCount : 0) {}

  // Chips above 6 are ignored; the PSG port (2) and the AY port (3) keep no shadow.
  // Audio thread.
  void write(uint64_t chip, uint8_t reg, uint8_t value, uint64_t port) override;

  OPN2_shadow& shadow(size_t console) { return shadows_[console]; }
  const OPN2_shadow& shadow(size_t console) const { return shadows_[console]; }

 private:
  ChipEmu* const* chips_;
  size_t chipCount_;
  OPN2_shadow shadows_[kConsoles];
};
