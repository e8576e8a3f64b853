/*
 * A write lands in that console's YM2612 shadow for ports 0 and 1, then in the chip when it
 * exists.
 */
#include "instrument/ConsoleRegisterWriter.h"

void ConsoleRegisterWriter::write(uint64_t chip, uint8_t reg, uint8_t value, uint64_t port) {
  if (chip >= kConsoles) return;
  if (port == kPortFm0 || port == kPortFm1) shadows_[chip].regs[port][reg] = value;
  if (chip < chipCount_ && chips_[chip]) chips_[chip]->writeRegister(reg, value, port);
}
