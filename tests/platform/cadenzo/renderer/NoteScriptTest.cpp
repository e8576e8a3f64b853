// The renderer's note script.
#include <gtest/gtest.h>

#include "NoteScript.h"

using namespace cadenzo;

TEST(NoteScript, NotesBecomeTimedOnAndOffEventsInTimeOrder) {
  std::vector<ScriptEvent> events;
  std::string error;
  ASSERT_TRUE(parseNoteScript("# comment\n\nnote 60 127 0.5 1 # the first\n  # indented\nparam 3 0.25 0#now\n"
                              "note 62 64 1.5 0.5\n",
                              events, error))
      << error;
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, ScriptEvent::Parameter);
  EXPECT_EQ(events[1].kind, ScriptEvent::NoteOn);
  EXPECT_FLOAT_EQ(events[1].value, 1.0f);
  // The note-off at 1.5 s comes before the note-on at the same time.
  EXPECT_EQ(events[2].kind, ScriptEvent::NoteOff);
  EXPECT_EQ(events[2].key, 60);
  EXPECT_EQ(events[3].kind, ScriptEvent::NoteOn);
  EXPECT_DOUBLE_EQ(events[4].time, 2.0);
}

// Some editors begin a UTF-8 text with a byte-order mark: it is no part of the first line.
TEST(NoteScript, ALeadingByteOrderMarkIsSkipped) {
  for (const char* script : {"\xEF\xBB\xBFnote 60 100 0 1\n", "\xEF\xBB\xBF# a comment first\nnote 60 100 0 1\n"}) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_TRUE(parseNoteScript(script, events, error)) << error;
    EXPECT_EQ(events.size(), 2u);
  }
  // Anywhere else it is text like any other.
  std::vector<ScriptEvent> events;
  std::string error;
  EXPECT_FALSE(parseNoteScript("note 60 100 0 1\n\xEF\xBB\xBFnote 62 100 0 1\n", events, error));
  EXPECT_EQ(error, "line 2: unknown command");
}

// A refused time or duration says what it takes: a note of no length is refused, for its
// end would come before its start.
TEST(NoteScript, RefusedTimesSayWhatTheyTake) {
  const struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"note 60 100 0 0", "line 1: bad duration: a note lasts above 0 and up to 3600 seconds"},
      {"note 60 100 0 3601", "line 1: bad duration: a note lasts above 0 and up to 3600 seconds"},
      {"note 60 100 3601 1", "line 1: bad time: a start is 0 to 3600 seconds"},
      {"param 3 1 -1", "line 1: bad time: a time is 0 to 3600 seconds"},
  };
  for (const Case& c : cases) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(parseNoteScript(c.line, events, error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  std::vector<ScriptEvent> events;
  std::string error;
  EXPECT_TRUE(parseNoteScript("note 60 100 3600 3600\nparam 3 1 3600\n", events, error)) << error;
}

TEST(NoteScript, MalformedLinesAreRefusedWithTheirLineNumber) {
  const char* cases[] = {
      "note 60 100 0",          "note 128 100 0 1",  "note 60 0 0 1",   "note 60 100 -1 1",
      "note 60 100 0 0",        "note 60 100 0 nan", "note 60 100 0 1 extra", "param 300 1 0",
      "param 3 inf 0",          "param 3 1 1e9",     "chord 60 64 67",
      "note 60 100 0 # 1",  // what follows '#' is no part of the command
  };
  for (const char* line : cases) {
    std::vector<ScriptEvent> events{{ScriptEvent::NoteOn, 0.0, 1, 1.0f}};
    std::string error;
    EXPECT_FALSE(parseNoteScript(std::string("note 60 100 0 1\n") + line, events, error)) << line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
    EXPECT_EQ(events.size(), 1u);
  }
}

TEST(NoteScript, TheDemonstrationIsAChordThenAScale) {
  std::vector<ScriptEvent> events;
  std::string error;
  ASSERT_TRUE(parseNoteScript(demonstrationScript(), events, error)) << error;
  EXPECT_EQ(events.size(), 2u * 11u);
  EXPECT_EQ(events[0].time, 0.0);
  EXPECT_EQ(events[2].time, 0.0);
}
