/*
 * Checks that the engine manager's initialize builds the device manager, factory, graph manager,
 * streamer and context, and that shutdown tears them all down in a fixed order. The order is read
 * back from the log through CommandSandbox's find, which gives the position of a line in the log.
 * The second test checks that application arguments survive only as long as the manager that holds
 * them. It also checks that a manager created after shutdown starts its log anew.
 */
#include "EngineManager.h"

#include <filesystem>

#include "CommandSandbox.h"
#include "DeviceManager.h"
#include "Streamer.h"

namespace command_test {
namespace {

using devices_test::FakeDevice;

// Every kind of audio device the enumeration tells apart.
std::vector<FakeDevice> everyKind() {
  return {
      {"Out", 0, 2, paALSA},      {"Duplex", 2, 2, paJACK},   {"Mic", 2, 0, paALSA},
      {"Mono", 0, 1, paALSA},     {"Wasapi", 0, 2, paWASAPI},
  };
}

class EngineManagerTest : public CommandSandbox {};

TEST_F(EngineManagerTest, InitializeAndShutdownBuildAndTearDownInOrder) {
  fake(everyKind());
  initialize();
  EXPECT_NE(zelvane::DeviceManager::peekInstance(), nullptr);
  EXPECT_NE(zelvane::Factory::peekInstance(), nullptr);
  EXPECT_NE(zelvane::GraphManager::peekInstance(), nullptr);
  EXPECT_NE(zelvane::Streamer::peekInstance(), nullptr);
  ASSERT_NE(context(), nullptr);
  EXPECT_EQ(context()->getDSPInfo()->sampleRateInt, 44100);
  EXPECT_EQ(context()->getDSPInfo()->blockSize, 512u);
  // Positions in the log give the order: the OK line must come after both the request line and the
  // streamer's constructor line.
  const int initialized = find("I:KX_ENGINE_INITIALIZE OK");
  EXPECT_GT(initialized, find("I:KX_ENGINE_INITIALIZE"));
  EXPECT_GT(initialized, find("Streamer::Streamer()"));

  // A device of every kind in the graph, then shut down while it plays.
  EXPECT_EQ(command(KX_ENGINE_AUDIODEVICE_SET, nullptr, nullptr, 1), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(command(KX_ENGINE_AUDIO_START), KX_ENGINE_RESULT_OK);
  const std::string path = logPath();
  EXPECT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(zelvane::EngineManager::peekInstance(), nullptr);
  EXPECT_EQ(zelvane::DeviceManager::peekInstance(), nullptr);
  EXPECT_EQ(zelvane::Factory::peekInstance(), nullptr);
  EXPECT_EQ(zelvane::GraphManager::peekInstance(), nullptr);
  EXPECT_EQ(zelvane::Streamer::peekInstance(), nullptr);

  // Each search starts at the previous match, so this chain only succeeds when the stop, device
  // close, streamer end and context destruction appear in that order after the shutdown request.
  const int shutdown = find("I:KX_ENGINE_SHUTDOWN");
  const int stop = find("I:KX_ENGINE_AUDIO_STOP", shutdown);
  const int devicesClosed = find("DeviceManager::close() out", stop);
  const int streamerOut = find("Streamer::die() out", devicesClosed);
  const int contextGone = find("Instance::dtor() 0x", streamerOut);
  EXPECT_GT(stop, shutdown);
  EXPECT_GT(devicesClosed, stop);
  EXPECT_GT(streamerOut, devicesClosed);
  EXPECT_GT(contextGone, streamerOut);
  // The manager writes "@" as its final log line, so anything logged after it would fail this
  // check.
  EXPECT_EQ(log().back(), "@") << "the log was not ended by the manager";
}

TEST_F(EngineManagerTest, FirstCommandOpensTheLogAndShutdownEndsTheManager) {
  std::vector<std::string> arguments = {"korvix", "song.cadenzo"};
  EXPECT_EQ(command(KX_ENGINE_APP_ARGUMENTS_SET, &arguments), KX_ENGINE_RESULT_OK);
  EXPECT_TRUE(std::filesystem::exists(logPath()));
  std::vector<std::string> back;
  EXPECT_EQ(command(KX_ENGINE_APP_ARGUMENTS_GET, &back), KX_ENGINE_RESULT_OK);
  EXPECT_EQ(back, arguments);
  fake(everyKind());
  initialize();
  EXPECT_EQ(command(KX_ENGINE_SHUTDOWN), KX_ENGINE_RESULT_OK);
  // A fresh manager after the shut-down knows no arguments.
  back.clear();
  // No initialize precedes this command; it runs on a fresh manager whose argument list is still
  // empty.
  EXPECT_EQ(command(KX_ENGINE_APP_ARGUMENTS_GET, &back), KX_ENGINE_RESULT_OK);
  EXPECT_TRUE(back.empty());
  // GET ran twice in total, yet only one GET line is found. The log read back therefore holds only
  // the second manager's lines.
  EXPECT_EQ(count("I:KX_ENGINE_APP_ARGUMENTS_GET"), 1) << "the new manager opened the log anew";
}

}  // namespace
}  // namespace command_test
