/*
 * Declares the transport and timing record a host passes with each process block, together with
 * its Chord and FrameRate parts. The state word carries the transport bits and the bits named
 * after the optional fields. The static_asserts fix the layout, since the struct is shared with
 * the host as raw memory.
 */
#pragma once
// The host's transport and time information handed with a process block.
#include <cstddef>

#include "VstTypes.h"

namespace Steinberg::Vst {

struct Chord {
  uint8 keyNote;
  uint8 rootNote;
  int16 chordMask;
};
// Two single bytes followed by an int16 give 4 bytes with 2-byte alignment.
static_assert(sizeof(Chord) == 4 && alignof(Chord) == 2);
static_assert(offsetof(Chord, keyNote) == 0 && offsetof(Chord, rootNote) == 1);
static_assert(offsetof(Chord, chordMask) == 2);

struct FrameRate {
  enum FrameRateFlags : uint32 { kPullDownRate = 1, kDropRate = 2 };
  uint32 framesPerSecond;
  uint32 flags;
};
static_assert(sizeof(FrameRate) == 8 && alignof(FrameRate) == 4);
static_assert(offsetof(FrameRate, framesPerSecond) == 0 && offsetof(FrameRate, flags) == 4);

struct ProcessContext {
  // Each value is a single bit, so several can be set in state at once.
  enum StatesAndFlags : uint32 {
    kPlaying = 0x2,
    kCycleActive = 0x4,
    kRecording = 0x8,
    kSystemTimeValid = 0x100,
    kProjectTimeMusicValid = 0x200,
    kTempoValid = 0x400,
    kBarPositionValid = 0x800,
    kCycleValid = 0x1000,
    kTimeSigValid = 0x2000,
    kSmpteValid = 0x4000,
    kClockValid = 0x8000,
    kContTimeValid = 0x20000,
    kChordValid = 0x40000,
  };
  // A uint32 at offset 0 followed by a double at 8 leaves 4 bytes of padding.
  uint32 state;
  double sampleRate;
  TSamples projectTimeSamples;
  int64 systemTime;  // nanoseconds
  TSamples continousTimeSamples;
  TQuarterNotes projectTimeMusic;
  TQuarterNotes barPositionMusic;
  TQuarterNotes cycleStartMusic;
  TQuarterNotes cycleEndMusic;
  double tempo;  // BPM
  int32 timeSigNumerator;
  int32 timeSigDenominator;
  // Chord fills bytes 88 to 92, between the time signature and smpteOffsetSubframes.
  Chord chord;
  int32 smpteOffsetSubframes;
  FrameRate frameRate;
  int32 samplesToNextClock;
};
// The 8-byte fields give the struct 8-byte alignment, so the int32 at 104 is followed by 4 bytes
// of tail padding to reach 112.
static_assert(sizeof(ProcessContext) == 112 && alignof(ProcessContext) == 8);
static_assert(offsetof(ProcessContext, state) == 0 && offsetof(ProcessContext, sampleRate) == 8);
static_assert(offsetof(ProcessContext, projectTimeSamples) == 16);
static_assert(offsetof(ProcessContext, systemTime) == 24);
static_assert(offsetof(ProcessContext, continousTimeSamples) == 32);
static_assert(offsetof(ProcessContext, projectTimeMusic) == 40);
static_assert(offsetof(ProcessContext, barPositionMusic) == 48);
static_assert(offsetof(ProcessContext, cycleStartMusic) == 56);
static_assert(offsetof(ProcessContext, cycleEndMusic) == 64 && offsetof(ProcessContext, tempo) == 72);
static_assert(offsetof(ProcessContext, timeSigNumerator) == 80);
static_assert(offsetof(ProcessContext, timeSigDenominator) == 84);
static_assert(offsetof(ProcessContext, chord) == 88);
static_assert(offsetof(ProcessContext, smpteOffsetSubframes) == 92);
static_assert(offsetof(ProcessContext, frameRate) == 96);
static_assert(offsetof(ProcessContext, samplesToNextClock) == 104);

}  // namespace Steinberg::Vst
