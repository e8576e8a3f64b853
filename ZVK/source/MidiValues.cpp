// MIDI value helpers.
#include "ZVK/MidiValues.h"

#include <cmath>
#include <cstdio>

namespace zelvane {

namespace {

template <class Real>
int unitTo7(Real value) {
  // Clamped, never wrapped: a host velocity a hair above 1 must not become 0 (a key up).
  if (!(value > Real(0))) return 0;  // below 0 or NaN
  if (value >= Real(1)) return 127;
  return static_cast<int>(std::floor(Real(127) * value + Real(0.5)));
}

template <class Real>
uint16_t bipolarTo14(Real value) {
  // Centres -1..1 on 8192. Example: -1 gives 0, 0 gives 8192, and 1 gives 16384, which the check
  // below clamps to 16383.
  Real x = value * Real(8192) + Real(8192);
  if (!(x >= Real(0))) return 0;  // below 0 or NaN
  if (x > Real(16383)) return 16383;
  // After the clamp x is at most 16383, so the mask leaves the rounded value unchanged.
  return static_cast<uint16_t>(static_cast<int>(std::floor(x + Real(0.5))) & 0x3FFF);
}

}  // namespace

// low is not masked here, so callers must pass 7-bit bytes. Example: low 0 and high 64 give 8192.
int joinMIDI14(uint8_t low, uint8_t high) { return (high << 7) | low; }

// Only the low 14 bits are kept, so 16384 splits into 0 and 0.
void splitMIDI14(int value, uint8_t& low, uint8_t& high) {
  int bits = value & 0x3FFF;
  high = static_cast<uint8_t>(bits >> 7);
  low = static_cast<uint8_t>(bits & 0x7F);
}

int unitToMIDI7(float value) { return unitTo7(value); }
int unitToMIDI7Double(double value) { return unitTo7(value); }
uint16_t bipolarToMIDI14(float value) { return bipolarTo14(value); }
uint16_t bipolarToMIDI14Double(double value) { return bipolarTo14(value); }

float bendFromMIDI14(uint8_t low, uint8_t high) {
  // Masks both bytes to 7 bits, then centres the result. Example: 8192 gives 0.0, 0 gives -1.0,
  // and 16383 gives about 0.99988.
  return static_cast<float>(joinMIDI14(low & 0x7F, high & 0x7F) - 8192) / 8192.0f;
}

void describeMIDIMessage(char* buffer, size_t size, uint8_t status, uint8_t data1, uint8_t data2,
                         bool zeroBasedChannel) {
  // Buffers shorter than 32 bytes are left untouched. Otherwise the last byte is a terminator in
  // every case.
  if (!buffer || size < 32) return;
  buffer[size - 1] = 0;
  const size_t n = size - 1;
  // Channel nibble 0 prints as 1 unless zeroBasedChannel is set.
  const int channel = (status & 0x0F) + (zeroBasedChannel ? 0 : 1);
  const int d1 = data1 & 0x7F;
  const int d2 = data2 & 0x7F;
  switch (status & 0xF0) {
    case 0x80:
      snprintf(buffer, n, "Chn: %2d Note Off(%3d): %3d", channel, d1, d2);
      return;
    case 0x90:
      // A Note On with velocity 0 is shown as a Note Off.
      if (d2)
        snprintf(buffer, n, "Chn: %2d Note On (%3d): %3d", channel, d1, d2);
      else
        snprintf(buffer, n, "Chn: %2d Note Off(%3d): %3d", channel, d1, 0);
      return;
    case 0xA0:
      snprintf(buffer, n, "Chn: %2d Aftertouch(%3d): %3d", channel, d1, d2);
      return;
    case 0xB0:
      snprintf(buffer, n, "Chn: %2d CC(%3d): %3d", channel, d1, d2);
      return;
    case 0xC0:
      snprintf(buffer, n, "Chn: %2d Program(%3d)", channel, d1);
      return;
    case 0xD0:
      snprintf(buffer, n, "Chn: %2d Channel Pressure: %3d", channel, d1);
      return;
    case 0xE0:
      snprintf(buffer, n, "Chn: %2d Pitch Bend: %4d", channel,
               static_cast<uint16_t>((data2 << 7) | data1) - 8192);
      return;
    case 0xF0:
      break;
    default:
      snprintf(buffer, n, "????");
      return;
  }
  // System messages are chosen by the whole status byte, not by its upper nibble.
  switch (status) {
    case 0xF1: snprintf(buffer, n, "MTC Qtr Frame: %3d", data1); break;
    case 0xF2: snprintf(buffer, n, "Song Position Ptr: %5d", ((data2 << 7) | data1) & 0x7FFF); break;
    case 0xF3: snprintf(buffer, n, "Song Select: %3d", data1); break;
    case 0xF6: snprintf(buffer, n, "Tune Request"); break;
    case 0xF8: snprintf(buffer, n, "Clock"); break;
    case 0xFA: snprintf(buffer, n, "Start"); break;
    case 0xFB: snprintf(buffer, n, "Continue"); break;
    case 0xFC: snprintf(buffer, n, "Stop"); break;
    case 0xFE: snprintf(buffer, n, "Active Sense"); break;
    case 0xFF: snprintf(buffer, n, "Reset"); break;
    default: break;  // SysEx and undefined system messages: nothing written
  }
}

}  // namespace zelvane
