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
