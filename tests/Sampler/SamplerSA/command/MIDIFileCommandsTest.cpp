// The MIDI file player's commands: what the user is told about the file loaded.
#include "CommandSandbox.h"
#include "DamagedSongs.h"

namespace command_test {
namespace {

class MIDIFileCommandsTest : public CommandSandbox {
 protected:
  void SetUp() override {
    fake({});
    initialize();
    zelvane::g_messageBoxProcess.reset();
  }
  int32_t load(const std::string& name, const std::string& bytes) {
    const std::string path = sandbox.write(name, bytes);
    return command(KX_ENGINE_MIDI_LOAD, const_cast<char*>(path.c_str()));
  }
};

// A damaged file plays what could be read; the load succeeds, and a box that stays until
// dismissed says what is lost.
TEST_F(MIDIFileCommandsTest, ADamagedFileLoadsAndTheUserIsToldWhatIsLost) {
  const std::string warning =
      "The MIDI file \"cut.mid\" is damaged. It breaks off 30.0 seconds into the song. Everything read before the "
      "damage plays.";
  EXPECT_EQ(load("cut.mid", testing_support::thirtySecondSongCutBy(5)), KX_ENGINE_RESULT_OK);
  ASSERT_TRUE(zelvane::g_messageBoxProcess);
  EXPECT_EQ(zelvane::g_messageBoxProcess->title, "MIDI File");
  EXPECT_EQ(zelvane::g_messageBoxProcess->text, warning);
  EXPECT_FALSE(zelvane::g_messageBoxProcess->timeout);
  EXPECT_GE(find("W:" + warning), 0);
  zelvane::g_messageBoxProcess.reset();

  // A sound file, and one that cannot be read (the result says so), show nothing.
  EXPECT_EQ(load("whole.mid", testing_support::thirtySecondSong()), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(load("text.mid", "no notes here"), KX_ENGINE_RESULT_FAILED);
  EXPECT_FALSE(zelvane::g_messageBoxProcess);
}

}  // namespace
}  // namespace command_test
