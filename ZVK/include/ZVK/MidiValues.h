#pragma once
// Conversions between MIDI data bytes and the system's float values. Stateless; any thread.
#include <cstddef>
#include <cstdint>

namespace zelvane {

int joinMIDI14(uint8_t low, uint8_t high);
void splitMIDI14(int value, uint8_t& low, uint8_t& high);
// 0..1 to 0..127; values outside 0..1 are clamped, NaN gives 0.
int unitToMIDI7(float value);
int unitToMIDI7Double(double value);
// -1..1 to 0..16383, clamped; NaN gives 0.
uint16_t bipolarToMIDI14(float value);
uint16_t bipolarToMIDI14Double(double value);
// A pitch bend's two data bytes (low seven bits each) as -1 .. 8191/8192, 0 at 8192.
float bendFromMIDI14(uint8_t low, uint8_t high);
// One line of text for a MIDI message (diagnostics); needs a buffer of at least 32 bytes.
void describeMIDIMessage(char* buffer, size_t size, uint8_t status, uint8_t data1, uint8_t data2,
                         bool zeroBasedChannel);

}  // namespace zelvane
