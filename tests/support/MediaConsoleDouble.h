#pragma once
// A chip controller over one console that plays every media write on it: the reader's
// SN76489 writes go to the console's PSG, its YM2612 writes to the FM port they name.
#include <cstdint>

#include "chips/MD_Emu.h"
#include "instrument/ChipController.h"

namespace testing_support {

class MediaConsoleDouble : public ChipController {
 public:
  explicit MediaConsoleDouble(ChipEmu* const* chips) : ChipController(chips, 1, nullptr) {}
  int32_t activate(const char*, int32_t) override { return 1; }
  void writeRegister(int32_t chip, uint32_t, uint8_t port, uint8_t reg, uint8_t value) override {
    if (chip == 0) chip_.writeRegister(reg, value, MD_Emu::kWritePsg);
    if (chip == 5) chip_.writeRegister(reg, value, port & 1);
  }

 private:
  ChipEmu& chip_ = *chip(0);
};

}  // namespace testing_support
