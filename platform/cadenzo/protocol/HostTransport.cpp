// Bar and loop timing of one block from the host's transport.
#include "HostTransport.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zelvane {

namespace {

// Quarter notes from `position` to the next bar start. Whole bars are removed with fmod
// rather than by repeated steps, so that a huge position cannot hold up the audio thread;
// a non-finite distance is returned as it is and counts as no distance.
double distanceToNextBar(double position, double barStart, double barLength) {
  // A bar starting exactly at the block start is at distance 0, not one bar away.
  if (barStart == position) return 0.0;
  // A non-positive or NaN length falls back to a 4/4 bar of four quarter notes.
  const double bar = barLength > 0.0 ? barLength : 4.0;
  double distance = barStart + bar - position;
  // quartersToSamples turns a non-finite distance into 0 samples.
  if (!std::isfinite(distance) || !std::isfinite(bar)) return distance;
  if (distance < 0.0) {
    // Example: position 10, bar start 0, bar 4 gives -6; fmod gives -2, plus 4 gives 2, the
    // distance to the bar at 12.
    distance = std::fmod(distance, bar);
    if (distance < 0.0) distance += bar;
  } else if (distance > bar) {
    // Example: bar start 8, position 1, bar 4 gives 11, reduced to 3. An exact multiple such as 8
    // becomes 0 and is then reported as one whole bar.
    distance = std::fmod(distance, bar);
    if (distance == 0.0) distance = bar;
  }
  return distance;
}

// Quarter notes to samples, truncated; 0 when negative or not finite, at most `limit`.
uint64_t quartersToSamples(double quarters, double rate, double beatsPerSecond, uint64_t limit) {
  // Example: 2 quarters at 48000 Hz and 120 bpm (2 beats per second) gives 48000 samples.
  const double samples = quarters * rate / beatsPerSecond;
  if (!std::isfinite(samples) || samples <= 0.0) return 0;
  // The value is clamped before the cast, since converting a double above the integer's range is
  // undefined.
  if (samples >= static_cast<double>(limit)) return limit;
  return static_cast<uint64_t>(samples);
}

// Example: 6/8 gives 6 * 4 / 8 = 3 quarter notes.
double barLengthOf(double numerator, double denominator) { return numerator * 4.0 / denominator; }

}  // namespace

HostTransport::HostTransport() { update(256, nullptr, kNoDescription, 44100.0); }

int32_t HostTransport::validate() {
  // The checks apply only while playing, and the first failing check decides the code.
  if (!playing) return kValid;
  if (sampleRate <= 0.0) return kBadSampleRate;
  if (tempo <= 0.0) return kBadTempo;
  if (numerator <= 0) return kBadNumerator;
  if (denominator <= 0) return kBadDenominator;
  if (barStart > position) return kBarStartAfterPosition;
  // A position past the current bar's end skips the loop checks. barLength here is the value
  // update set just before.
  if (position > barStart + barLength) return kValid;
  if (!loopActive) return kValid;
  if (loopEnd < 0.0) return kBadLoopEnd;
  if (loopStart < 0.0) return kBadLoopStart;
  // The loop flag is cleared rather than reported. blockLengthQuarters is still the value from the
  // last valid update, because update derives it only after validation.
  if (loopStart > loopEnd || position > loopEnd || loopStart > position + blockLengthQuarters)
    loopActive = 0;
  return kValid;
}

bool HostTransport::update(int16_t frames, zvnstring* description, uint32_t flags, double rate) {
  // The bar length is set before validate, which compares the position with it.
  barLength = denominator > 0 ? barLengthOf(numerator, denominator) : 4.0;
  blockLength = frames;
  sampleRate = rate;

  const int32_t code = validate();
  if (code != kValid) {
    if (description && !(flags & kNoDescription)) describe(code, *description);
    return false;
  }

  const double beatsPerSecond = tempo / 60.0;
  const double distance = distanceToNextBar(position, barStart, barLengthOf(numerator, denominator));
  samplesToNextBarStart = static_cast<uint32_t>(
      quartersToSamples(distance, sampleRate, beatsPerSecond, std::numeric_limits<uint32_t>::max()));
  // Example: 120 bpm at 44100 Hz for 256 frames gives 2 / 44100 * 256, about 0.0116 quarter notes.
  blockLengthQuarters = tempo * 0.016666666666666666 / sampleRate * blockLength;

  const double blockEnd = position + blockLengthQuarters;
  // This is set when a bar begins at the block start or the block runs past the current bar's end.
  barStartsInBlock = barStart == position || blockEnd > barStart + barLength;
  loopEndsInBlock = loopActive && (position == loopStart || blockEnd > loopEnd);
  return true;
}

void HostTransport::describe(int32_t code, zvnstring& text) {
  char number[63];
  zvnstring line;
  // snprintf truncates each number to the 63-byte buffer; building the line allocates.
  auto add = [&](const char* label, const char* format, auto value) {
    line += label;
    snprintf(number, sizeof number, format, value);
    line += number;
  };
  add("", "%2d", code);
  add(" ppq:", "%10f", position);
  add(" L:", "%10f", blockLengthQuarters);
  add(" D:", "%12f", position - lastDescribedPosition);
  add(" bar:", "%6f", barStart);
  add(" (", "%d", numerator);
  add("/", "%d", denominator);
  line += ")";
  add(" bpm:", "%6f", tempo);
  add(" play:", "%d", int(playing));
  add(" loop:", "%d", int(loopActive));
  add(" diff:", "%d", int(differenceFlag));
  add(" sr:", "%f", sampleRate);
  add(" sl:", "%5d", int(blockLength));
  add(" sp:", "%f", samplePosition);
  add(" ls:", "%f", loopStart);
  add(" le:", "%f", loopEnd);
  // The D field of the next description shows the distance moved since this one.
  lastDescribedPosition = position;
  text = line;
}

uint64_t HostTransport::samplesToNextBar(double tempo, double position, double barStart,
                                         double numerator, double denominator, double rate) {
  const double distance = distanceToNextBar(position, barStart, barLengthOf(numerator, denominator));
  return quartersToSamples(distance, rate, tempo / 60.0, std::numeric_limits<uint64_t>::max());
}

uint64_t HostTransport::samplesToNextBeat(double tempo, double position, double barStart,
                                          double numerator, double denominator, double rate) {
  double bar = barLengthOf(numerator, denominator);
  if (!(bar > 0.0)) bar = 4.0;
  // Example: position 2.3 in a bar from 0 of length 4 targets 3, so the distance is 0.7 quarter
  // notes. A whole-number position gives 0, and a position past the bar end gives a negative
  // distance, which becomes 0 samples.
  const double target = std::fmin(std::ceil(position), barStart + bar);
  return quartersToSamples(target - position, rate, tempo / 60.0,
                           std::numeric_limits<uint64_t>::max());
}

}  // namespace zelvane
