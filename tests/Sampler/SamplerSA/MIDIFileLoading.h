#pragma once
// Loads a MIDI file document from bytes written to a temporary file, capturing the log,
// and describes its events as text.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "MIDIFile.h"
#include "TempDir.h"

namespace testing_support {

struct LoadedMIDIFile {
  bool loaded = false;
  std::unique_ptr<zelvane::MIDIFile> document;
  std::vector<std::string> log;  // "E:text" lines logged while loading
};

inline LoadedMIDIFile loadMIDIBytes(const std::string& bytes) {
  LogCapture capture;
  TempDir dir;
  LoadedMIDIFile result;
  result.document = std::make_unique<zelvane::MIDIFile>(dir.write("song.mid", bytes));
  result.loaded = result.document->load();
  result.log = capture.entries();
  return result;
}

// "time status data1 data2" per event, bytes in hex, in the track's order.
inline std::vector<std::string> describeEvents(const zelvane::Pmds_track& track) {
  std::vector<std::string> lines;
  for (const auto& [time, event] : track._events) {
    uint8_t status, data1, data2;
    event->toBytes(status, data1, data2);
    char line[64];
    snprintf(line, sizeof line, "%g %02x %02x %02x", time, status, data1, data2);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace testing_support
