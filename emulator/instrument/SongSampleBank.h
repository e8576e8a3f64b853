#pragma once
// A music file's PCM data as a DAC sample bank, so that layer 6 in DAC mode can play
// the samples of the song on the media console: one region per data block, or one per
// position that the song's seek commands named when it has a single block.
#include <vector>

#include "instrument/SampleDataBlock.h"
#include "media/VGMX.h"

// Fills bank from the song's data blocks (at most 128 regions and kMaxSamples samples;
// unsigned 8-bit YM2612 PCM becomes signed 16-bit). The bank's header size follows the
// samples taken. Nothing changes when blocks is empty. Any thread; allocates nothing.
void fillBankFromSong(SampleDataBlock& bank, const std::vector<VGMXDataBlock>& blocks);
