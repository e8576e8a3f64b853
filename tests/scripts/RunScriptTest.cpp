// scripts/run.sh, as make run starts it.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunTool.h"
#include "ScopedEnv.h"
#include "TempDir.h"

using testing_support::runTool;

// Where the standalone program could not open its display, make run renders the
// demonstration instead of failing, and says why.
TEST(RunScript, RendersTheDemonstrationWithoutADisplayThatOpens) {
  if (!testing_support::toolAvailable("xdpyinfo")) GTEST_SKIP() << "xdpyinfo (x11-utils) tells whether a display opens";
  const std::string unopened = ":4242";
  if (std::filesystem::exists("/tmp/.X11-unix/X4242")) GTEST_SKIP() << "an X server serves " << unopened;
  // A build folder with the renderer and an instrument library, and no program: a run that
  // tried to start it would fail.
  testing_support::TempDir build;
  std::filesystem::create_directories(build.path() / "platform/cadenzo");
  std::filesystem::create_symlink(KORVIX_CADENZO_RENDER, build.path() / "platform/cadenzo/cadenzo-render");
  std::filesystem::copy_file(KORVIX_FAKE_INSTRUMENT, build.file("libZelvaneMDEmu.so"));
  const std::string demo = build.file("korvix-md-demo.wav");
  const struct Case {
    const char* display;
    std::string said;
  } cases[] = {
      {nullptr, "No display (DISPLAY is not set)"},
      {unopened.c_str(), "No display (the display :4242 cannot be opened)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(demo);
    testing_support::ScopedEnv display("DISPLAY", c.display);
    const auto result = runTool({"bash", KORVIX_RUN_SCRIPT, build.path().string()});
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    EXPECT_NE(result.output.find(c.said + ": the standalone program needs one, rendering the demonstration instead."),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Demonstration written to " + demo), std::string::npos) << result.output;
    EXPECT_GT(std::filesystem::exists(demo) ? std::filesystem::file_size(demo) : 0, 44u);
  }
}
