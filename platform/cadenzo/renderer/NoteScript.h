#pragma once
// The renderer's note script: one command per line, in seconds: times 0 to 3600,
// durations above 0 and up to 3600.
//   note <key 0-127> <velocity 1-127> <start> <duration>
//   param <engine parameter 0-299> <plain value> <time>
// '#' starts a comment, which runs to the end of its line; blank lines are skipped, and
// so is a UTF-8 byte-order mark at the start.
#include <cstdint>
#include <string>
#include <vector>

namespace cadenzo {

struct ScriptEvent {
  enum Kind { NoteOn, NoteOff, Parameter } kind;
  double time;   // seconds
  int32_t key;   // note key or parameter index
  float value;   // velocity 0-1 or plain parameter value
};

// Events in time order (note-offs before note-ons at the same time). False with the
// line number and reason in `error` for a malformed line.
bool parseNoteScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error);

// The README's demonstration: a chord, then a scale.
std::string demonstrationScript();

}  // namespace cadenzo
