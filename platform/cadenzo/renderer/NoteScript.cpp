/*
 * Parses a line-based note script into events sorted by time. Each note line yields a note-on and
 * a note-off, and each param line yields one parameter event. The parse stops at the first bad
 * line with a numbered message and leaves the caller's vector untouched. demonstrationScript
 * builds a sample text in the same format.
 */
#include "NoteScript.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string_view>

namespace cadenzo {

namespace {

constexpr double kMaxSeconds = 3600.0;
// Some editors begin a UTF-8 text with it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool validTime(double seconds) { return std::isfinite(seconds) && seconds >= 0.0 && seconds <= kMaxSeconds; }

}  // namespace

bool parseNoteScript(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
  std::vector<ScriptEvent> parsed;
  // The mark is removed only at the very start of the text, not from later lines.
  std::istringstream lines(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // A '#' starts a comment anywhere on a line; blank and comment-only lines are skipped but
    // still counted, so error line numbers match the file.
    std::istringstream words(line.substr(0, line.find('#')));
    std::string command;
    if (!(words >> command)) continue;
    std::string rest;
    auto fail = [&](const char* reason) {
      error = "line " + std::to_string(number) + ": " + reason;
      return false;
    };
    if (command == "note") {
      int key = 0, velocity = 0;
      double start = 0.0, duration = 0.0;
      // The extra read into rest rejects trailing words, so "note 60 100 0 1 x" fails.
      if (!(words >> key >> velocity >> start >> duration) || (words >> rest)) return fail("expected note key velocity start duration");
      if (key < 0 || key > 127 || velocity < 1 || velocity > 127) return fail("key or velocity out of range");
      if (!validTime(start)) return fail("bad time: a start is 0 to 3600 seconds");
      // A note of no length would have its end sorted before its start, and hang.
      if (!validTime(duration) || duration <= 0.0)
        return fail("bad duration: a note lasts above 0 and up to 3600 seconds");
      // Velocity is scaled to 0..1; 100 becomes about 0.787.
      parsed.push_back({ScriptEvent::NoteOn, start, key, velocity / 127.0f});
      parsed.push_back({ScriptEvent::NoteOff, start + duration, key, 0.0f});
    } else if (command == "param") {
      int index = 0;
      float value = 0.0f;
      double time = 0.0;
      if (!(words >> index >> value >> time) || (words >> rest)) return fail("expected param index value time");
      if (index < 0 || index > 299 || !std::isfinite(value)) return fail("parameter index or value out of range");
      if (!validTime(time)) return fail("bad time: a time is 0 to 3600 seconds");
      parsed.push_back({ScriptEvent::Parameter, time, index, value});
    } else {
      return fail("unknown command");
    }
  }
  // The sort is stable, so events keep their file order at equal times, except that note-offs go
  // first. A note ending at 1.5 s and the same key struck again at 1.5 s thus gives off, then on.
  std::stable_sort(parsed.begin(), parsed.end(), [](const ScriptEvent& a, const ScriptEvent& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.kind == ScriptEvent::NoteOff && b.kind != ScriptEvent::NoteOff;
  });
  // The output is replaced only after every line has parsed.
  events = std::move(parsed);
  return true;
}

std::string demonstrationScript() {
  std::string script = "# C major chord, then the C major scale up one octave\n";
  for (int key : {60, 64, 67}) script += "note " + std::to_string(key) + " 100 0 1.5\n";
  const int scale[] = {60, 62, 64, 65, 67, 69, 71, 72};
  // The scale notes start at 1.75 s and are 0.3 s apart, so the last one starts at 3.85 s;
  // to_string writes six decimals, such as 1.750000.
  for (int i = 0; i < 8; ++i) script += "note " + std::to_string(scale[i]) + " 100 " + std::to_string(1.75 + 0.3 * i) + " 0.25\n";
  return script;
}

}  // namespace cadenzo
