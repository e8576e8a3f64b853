#pragma once
// What of a chip's writes the console would sound: its PSG part (the SN76489, the AY, an
// OPN chip's SSG) and its FM part. The console has one PSG and one FM chip, and only a
// chip that sounds on one takes it: drivers often write a chip only to keep a part
// silent (the SSG's tones and noise off, every level at 0) while another chip plays.
// Read from the writes alone, in order, as the chip takes them. All pure: any thread.
#include <cstdint>
#include <vector>

#include "media/VGMX.h"

namespace VGM {

// The prescaler of a YM2203 or YM2608 (registers 0x2D, 0x2E and 0x2F) divides the clock
// for the FM part and for the SSG: select 2 is the chip's usual division, which it takes
// at reset; the others run a part faster by these factors.
namespace prescaler {
constexpr uint8_t kUsual = 2;
constexpr uint8_t kSelects = 4;
constexpr double kFmFactor[kSelects] = {3.0, 3.0, 1.0, 2.0};
constexpr double kSsgFactor[kSelects] = {4.0, 4.0, 1.0, 2.0};
// Whether the chip has one; only port 0 reaches it.
bool hasPrescaler(int32_t chip);
// The select after a write of register reg (port 0) to a chip at select; reg outside
// 0x2D-0x2F leaves it.
uint8_t selectAfter(uint8_t select, uint8_t reg);
}  // namespace prescaler

struct SoundingParts {
  bool psgWritten = false;  // some write reaches the PSG part
  bool psg = false;         // a PSG channel sounds for a while: a level above 0 with its tone or noise on
  bool fm = false;          // an FM channel keys on, CSM runs, the DAC is on or a rhythm voice strikes
  bool channel3Special = false;  // register 0x27 puts channel 3 in its special mode (CSM included)
  bool csm = false;              // register 0x27 selects CSM
  // The prescaler selects in effect where the FM part sounds and where the SSG does, a
  // bit each.
  uint8_t fmSelects = 0;
  uint8_t ssgSelects = 0;
};

SoundingParts soundingParts(int32_t id, const VGMXChip& chip);

// Where an FM part sounds and its prescaler changes, in seconds of the song: for the two
// YM2203s, which the console plays on one chip at one clock.
struct FmTimeline {
  struct Change {
    double seconds;
    uint8_t select;
  };
  std::vector<double> keyOns;
  std::vector<Change> selects;  // after the usual one the chip starts with
};

FmTimeline fmTimeline(int32_t id, const VGMXChip& chip);

}  // namespace VGM
