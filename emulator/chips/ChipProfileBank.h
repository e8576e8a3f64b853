#pragma once
// Reading the chip-profile bank: a chunk file whose first top-level chunk holds one
// container chunk per profile, each with optional "Name", "Mdac", "Dgvl" and "Flpf"
// chunks. Control thread (the console's init).
#include <cstdint>

#include "chips/ChipProfile.h"

// Makes the bank exactly one profile long (a default one when it was empty) and gives
// that profile the stored default DAC curve.
void prepareDefaultBank(ChipProfileBank& bank);

// Replaces the bank by the profiles of the file at path. Returns false, leaving the bank
// as it was, when the file cannot be read, is no chunk file, or holds no profile.
bool loadChipProfileBank(const char* path, ChipProfileBank& bank);

// Brings a console's selections back inside the bank after a load: a DAC profile
// outside it becomes 0, a filter profile outside it becomes -1 (none).
void clampProfileSelections(const ChipProfileBank& bank, int32_t& dacProfile,
                            int32_t& paramProfile);
