#pragma once
// The transport state handed to the engine with every block: the front end copies what
// the host reports (position, tempo, bar, loop, time signature, play state), then update
// stores the block's rate and length, checks the data and derives the bar and loop timing
// of the block. Positions are in quarter notes unless named otherwise.
#include <cstddef>
#include <cstdint>

#include "ZVK/zvnstring.h"

namespace zelvane {

struct HostTransport {
  // Validity codes of validate().
  enum Code : int32_t {
    kValid = 0,
    kBadSampleRate = 1,
    kBadTempo = 3,
    kBadNumerator = 5,
    kBadDenominator = 6,
    kBarStartAfterPosition = 7,
    kBadLoopEnd = 9,
    kBadLoopStart = 10,
  };
  static constexpr uint32_t kNoDescription = 1;  // update flag

  double samplePosition = 0.0;  // block start in samples
  double sampleRate = 0.0;
  double systemTime = 0.0;
  double position = 0.0;  // block start
  double tempo = 120.0;   // beats per minute
  double barStart = 0.0;
  double loopStart = 0.0;
  double loopEnd = 0.0;
  int32_t numerator = 4;
  int32_t denominator = 4;
  int32_t samplesToNextClock = 0;
  uint8_t zero0[8] = {};
  uint8_t playing = 0;
  uint8_t recording = 0;
  uint8_t loopActive = 0;
  uint8_t differenceFlag = 0;
  uint8_t barStartsInBlock = 0;
  uint8_t loopEndsInBlock = 0;
  int16_t blockLength = 0;  // frames
  uint32_t samplesToNextBarStart = 0;
  double barLength = 0.0;
  double blockLengthQuarters = 0.0;
  double lastDescribedPosition = 0.0;
  uint8_t zero1[8] = {};

  // Tempo 120, 4/4, everything else 0, then updated once for 256 frames at 44100 Hz.
  HostTransport();

  // Stores rate and block length, validates and derives the block's bar and loop timing.
  // False for an invalid record, whose derived fields keep their last valid values; then
  // `description` (when given and bit 0 of `flags` is clear) receives a description.
  // Audio thread: without a description it allocates nothing.
  bool update(int16_t frames, zvnstring* description, uint32_t flags, double rate);
  // The first rule that applies; may clear the loop-active flag. Audio thread.
  int32_t validate();
  // One line describing the record with `code`; remembers the described position.
  void describe(int32_t code, zvnstring& text);

  // Samples from `position` to the next bar start, or to the next whole quarter note
  // (not past the bar end). 0 when the result is not finite. Any thread.
  static uint64_t samplesToNextBar(double tempo, double position, double barStart,
                                   double numerator, double denominator, double rate);
  static uint64_t samplesToNextBeat(double tempo, double position, double barStart,
                                    double numerator, double denominator, double rate);
};

static_assert(sizeof(HostTransport) == 128);
static_assert(offsetof(HostTransport, sampleRate) == 8);
static_assert(offsetof(HostTransport, systemTime) == 16);
static_assert(offsetof(HostTransport, position) == 24);
static_assert(offsetof(HostTransport, tempo) == 32);
static_assert(offsetof(HostTransport, barStart) == 40);
static_assert(offsetof(HostTransport, loopStart) == 48);
static_assert(offsetof(HostTransport, loopEnd) == 56);
static_assert(offsetof(HostTransport, numerator) == 64);
static_assert(offsetof(HostTransport, denominator) == 68);
static_assert(offsetof(HostTransport, samplesToNextClock) == 72);
static_assert(offsetof(HostTransport, zero0) == 76);
static_assert(offsetof(HostTransport, playing) == 84);
static_assert(offsetof(HostTransport, recording) == 85);
static_assert(offsetof(HostTransport, loopActive) == 86);
static_assert(offsetof(HostTransport, differenceFlag) == 87);
static_assert(offsetof(HostTransport, barStartsInBlock) == 88);
static_assert(offsetof(HostTransport, loopEndsInBlock) == 89);
static_assert(offsetof(HostTransport, blockLength) == 90);
static_assert(offsetof(HostTransport, samplesToNextBarStart) == 92);
static_assert(offsetof(HostTransport, barLength) == 96);
static_assert(offsetof(HostTransport, blockLengthQuarters) == 104);
static_assert(offsetof(HostTransport, lastDescribedPosition) == 112);
static_assert(offsetof(HostTransport, zero1) == 120);

}  // namespace zelvane
