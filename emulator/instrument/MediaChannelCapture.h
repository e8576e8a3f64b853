#pragma once
// Capturing the instrument a music file plays on one FM channel of the media console,
// from that console's register shadow: the channel's patch, and for channel 3 in its
// special or CSM mode the per-operator pitch offsets as channel-3 settings. Control
// thread, under the instance mutex.
#include <cstdint>

#include "instrument/ChipSubShadow.h"
#include "instrument/FMPatch.h"
#include "instrument/OPN2Ch3_sub.h"

// Fills patch from FM channel 0-5 of the shadow (channels 4-6 from port 1).
void captureChannelPatch(const OPN2_shadow& shadow, int channel, FMPatch& patch);

// When register 0x27 selects the special or CSM mode (above 63): the mode and each
// operator's coarse (semitones) and fine (cents) offset from the reference pitch,
// which is operator 4's in special mode and the timer-A rate in CSM mode; the fixed
// flags stay. An operator or reference without a frequency gives offsets of 0, and
// the offsets are held to their parameter ranges. False, and nothing changed, in the
// normal mode.
bool captureChannel3Settings(const OPN2_shadow& shadow, OPN2Ch3Settings& settings);
