#pragma once
// The YM2608's rhythm section: six drum voices played from 16-bit samples that are
// loaded once per process from WAV files beside the product's data file.
#include <cstdint>
#include <vector>

inline constexpr int kRhythmVoices = 6;

struct OPNARhythmVoice {
  int32_t output = 0;
  int32_t pan = 0;  // bit 1 left, bit 0 right
  uint8_t playing = 0;
  int32_t level = 0;       // 0-31, register 0x18 + voice
  int32_t totalLevel = 0;  // 0-63, register 0x11, the same in all six voices
  const int16_t* cursor = nullptr;
  const int16_t* end = nullptr;
  const std::vector<int16_t>* sample = nullptr;  // shared, read-only; null until hooked up

  bool operator==(const OPNARhythmVoice&) const = default;

  // Starts from the first sample (also while playing); an empty or absent sample
  // leaves the voice stopped.
  void keyOn();
  // One output value: the next sample scaled by the attenuation 94 - level - totalLevel
  // in 0.75 dB steps. The last sample of a buffer is not played.
  int32_t step();
};

// Reads the samples of the "data" chunk of a RIFF/WAVE file as signed 16-bit mono,
// whatever its "fmt " chunk says. A data size beyond the end of the file is cut to the
// bytes that are there. False (buffer unchanged) for a missing, unreadable or foreign
// file or one without a "data" chunk. Any thread.
bool readWaveData(std::vector<int16_t>& buffer, const char* path);

// Loads the six voices' files (bass drum, snare, top cymbal, hi-hat, tom, rim shot)
// from the folder of dataPath into buffers; a voice whose files all fail keeps an
// empty buffer. Any thread.
void loadRhythmSampleFiles(std::vector<int16_t> (&buffers)[kRhythmVoices], const char* dataPath);

// The process-wide rhythm samples: the first call loads them from dataPath's folder,
// every later call (from any thread) returns the same six buffers unchanged.
const std::vector<int16_t>* loadRhythmSamples(const char* dataPath);
