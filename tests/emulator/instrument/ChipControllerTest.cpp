/*
 * Tests ChipController through a subclass whose hooks, a fake media reader, a listener and
 * recording chips all append strings to one shared EventLog, so each test asserts the exact order
 * of calls. The fixture builds seven RestingChips whose ids are 1 << i and hands their raw
 * pointers to the controller. The tests drive the controller only through render, advance,
 * setSetting, loadMedia and the loop and stream callbacks. They cover render splitting around due
 * timers, the settings table and its limits, loading and replacing readers, song selection and
 * pending switches, auto-advance, and the start-anew reports sent to the listener.
 */
#include "instrument/ChipController.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingChips.h"
#include "chips/MD_Emu.h"
#include "instrument/QuantumTimer.h"

namespace {

using instrument_test::EventLog;
using instrument_test::RecordingChip;

// A reader that logs every call the controller makes and answers from its script.
class FakeReader : public MediaReader {
 public:
  explicit FakeReader(EventLog& log) : log_(log) {}
  // Logging "delete" lets tests see exactly when the controller frees a reader it owns, relative
  // to its other calls.
  ~FakeReader() override { log_.push_back("delete"); }

  // Pops the next scripted answer from the front of runForAnswers; once the script is empty it
  // grants the whole request, so a reader with no script never slows the render loop.
  uint64_t runFor(uint64_t requested, double) override {
    log_.push_back("runFor " + std::to_string(requested));
    return runForAnswers.empty() ? requested : next(runForAnswers);
  }
  // The comma operator logs first and then returns 1.
  int32_t play() override { return log_.push_back("play"), 1; }
  int32_t stop() override { return log_.push_back("stop"), 1; }
  bool load(const char* path) override {
    log_.push_back(std::string("load ") + path);
    return loads;
  }
  // Stores the index even when it is out of range and only then reports success: with songs = 3,
  // index 2 succeeds and index 3 fails, yet currentSong() still reports 3.
  bool selectSong(uint64_t index) override {
    log_.push_back("select " + std::to_string(index));
    current = index;
    return index < songs;
  }
  void seek(double seconds) override { log_.push_back("seek " + std::to_string(seconds)); }
  void unload() override { log_.push_back("unload"); }
  void setSpeed(double speed) override { log_.push_back("speed " + std::to_string(speed)); }
  void reselect() override { log_.push_back("reselect"); }
  void setPage(int32_t page) override { log_.push_back("page " + std::to_string(page)); }
  uint64_t songCount() override { return songs; }
  uint64_t currentSong() override { return current; }
  const char* title() override { return "Song title"; }
  bool usesTimerList() override { return timerList; }
  // Keeps the pointer so a test can read the controller's live transport through output[0]; null
  // logs "output off".
  void setOutput(float* transport) override {
    output = transport;
    log_.push_back(transport ? "output on" : "output off");
  }
  void detach(zelvane::QuantumManager*) override { log_.push_back("detach"); }
  void attach(zelvane::QuantumManager*) override { log_.push_back("attach"); }
  // The first pendingSwitches switches find the song not ready yet.
  SongSwitch switchSong(uint64_t index) override {
    // Once pendingSwitches reaches zero the base switchSong takes over, and the logs show that it
    // ends in selectSong; until then each call uses up one pending answer and logs "pending" with
    // the requested index.
    if (pendingSwitches == 0) return MediaReader::switchSong(index);
    --pendingSwitches;
    log_.push_back("pending " + std::to_string(index));
    return SongSwitch::kPending;
  }

  // Script fields, set by tests before or after loading: how many switches stay pending, whether
  // load succeeds, the song count, and whether the reader runs on the timer list.
  int pendingSwitches = 0;
  bool loads = true;
  uint64_t songs = 3;
  uint64_t current = 0;
  bool timerList = true;
  std::vector<uint64_t> runForAnswers;
  float* output = nullptr;

 private:
  // Removes and returns the front answer; the caller must first check that the vector is not
  // empty.
  static uint64_t next(std::vector<uint64_t>& answers) {
    const uint64_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  EventLog& log_;
};

// Every callback that no test expects logs "unexpected", so any stray call shows up as a mismatch
// in the exact log comparisons.
class RecordingListener : public ChipControllerListener {
 public:
  explicit RecordingListener(EventLog& log) : log_(log) {}
  void instanceSettingChanged(uint32_t, float) override { log_.push_back("unexpected"); }
  void chipParameterChanged(uint32_t, uint32_t, int32_t, float) override {
    log_.push_back("unexpected");
  }
  // Logs the index, kind and value with std::to_string, so a float value appears with six
  // decimals, as in "setting 18 0 1.000000".
  void controllerSettingChanged(uint32_t index, int32_t kind, float value) override {
    log_.push_back("setting " + std::to_string(index) + " " + std::to_string(kind) + " " +
                   std::to_string(value));
  }
  void queueEvent(int32_t, int32_t, int32_t, float) override { log_.push_back("unexpected"); }
  void reserved8() override { log_.push_back("unexpected"); }
  void setText(const char*) override { log_.push_back("unexpected"); }
  void setTitle(const char* title) override { log_.push_back(std::string("title ") + title); }
  void setRouteText(const char**) override { log_.push_back("unexpected"); }
  // Logs only whether data is null, plus the size, so tests compare no image bytes.
  void setImage(const void* data, uint64_t size) override {
    log_.push_back(std::string("image ") + (data ? "data " : "null ") + std::to_string(size));
  }
  void postCanvasArea(void*, int32_t, int32_t) override { log_.push_back("unexpected"); }
  void setChannelGain(uint64_t, int32_t) override { log_.push_back("unexpected"); }
  void setRenderLowPass(uint64_t, double) override { log_.push_back("unexpected"); }
  void setOutputHighPass(uint64_t, double) override { log_.push_back("unexpected"); }

 private:
  EventLog& log_;
};

// Gives the controller's pure hooks logging bodies, and hands it the reader the test prepared
// beforehand.
class TestController : public ChipController {
 public:
  TestController(ChipEmu* const* chips, size_t count, ChipControllerListener* listener,
                 EventLog& log)
      : ChipController(chips, count, listener), log_(log) {}

  // Always reports success, so activation never blocks a test.
  int32_t activate(const char*, int32_t) override { return 1; }
  void prepareMedia(uint64_t slot) override { log_.push_back("prepare " + std::to_string(slot)); }
  // Logs the argument as passed, so tests see whatever value the controller uses when it silences.
  void silenceChip(int32_t chip) override { log_.push_back("silence " + std::to_string(chip)); }
  void playbackStarted() override { log_.push_back("started"); }
  void playbackStopped() override { log_.push_back("stopped"); }

  // The reader the next loadMedia gets (none: this build reads no music files).
  std::unique_ptr<FakeReader> nextReader;
  // The static_cast holds because every reader this controller owns comes from nextReader, which
  // only ever holds a FakeReader.
  FakeReader* fakeReader() const { return static_cast<FakeReader*>(reader()); }

 protected:
  // Moving out leaves nextReader empty, so a load with nothing prepared gets a null reader and
  // fails, as LoadingAMusicFile expects.
  std::unique_ptr<MediaReader> newMediaReader() override { return std::move(nextReader); }

 private:
  EventLog& log_;
};

// Writes to chip 0 when it runs, then waits as scripted.
class WritingTimer : public zelvane::QuantumTimer {
 public:
  // Takes the delays by value and consumes them in order, one per firing after the first.
  WritingTimer(ChipEmu& chip, std::vector<int64_t> delays) : chip_(chip), delays_(delays) {}
  // Returns the number of chip frames until the next firing, or kNever once the scripted delays
  // run out; the rate is kept so tests can see what the controller passed in.
  int64_t fire(double rate) override {
    lastRate = rate;
    // The first firing happens when addTimer registers the timer, outside any render, so it writes
    // nothing; only later firings write into chip 0.
    if (fired++ > 0) chip_.writeRegister(0x28, 0xF0, 0);
    if (delays_.empty()) return kNever;
    const int64_t d = delays_.front();
    delays_.erase(delays_.begin());
    return d;
  }
  int fired = 0;
  double lastRate = 0.0;

 private:
  ChipEmu& chip_;
  std::vector<int64_t> delays_;
};

// Hears where the music starts anew, and how long the other chips had been at rest.
class StartListener : public RecordingListener {
 public:
  using RecordingListener::RecordingListener;
  // Records the frame within the current render and the at-rest count, so tests can inspect every
  // report afterwards.
  void songStartsAnew(uint64_t chipFrame, uint64_t othersAtRest) override {
    starts.push_back({chipFrame, othersAtRest});
  }
  struct Start {
    uint64_t chipFrame, othersAtRest;
  };
  std::vector<Start> starts;
};

// A chip that says whether it is at rest as it is told.
class RestingChip : public RecordingChip {
 public:
  using RecordingChip::RecordingChip;
  // RecordingChip's answer is replaced by the test-controlled flag, so tests decide which chips
  // sound.
  bool atRest() const override { return resting; }
  bool resting = true;
};

// Two-channel chip-rate buffers and the pointer array render moves along.
struct Buffers {
  // The vectors start zeroed, so the sum the chips add can be checked sample by sample.
  explicit Buffers(size_t frames) : left(frames), right(frames) {}
  std::vector<int32_t> left, right;
  // Returns a fresh copy of the two base pointers; render advances that copy, and tests compare it
  // with data() + frames afterwards.
  std::array<int32_t*, 2> pointers() { return {left.data(), right.data()}; }
};

class ChipControllerTest : public testing::Test {
 protected:
  // Chip i gets id 1 << i, so the chips log as chip1, chip2, chip4 up to chip64, and their summed
  // output shows which chips were rendered.
  ChipControllerTest() {
    for (int i = 0; i < 7; ++i) {
      chips[i] = std::make_unique<RestingChip>(1 << i, log);
      chipArray[i] = chips[i].get();
    }
  }

  // Loads a fake reader with `songs` songs and clears the log.
  FakeReader& loadReader(uint64_t songs = 3) {
    // loadMedia moves this reader into the controller; the returned reference stays valid only
    // while the controller owns it.
    controller.nextReader = std::make_unique<FakeReader>(log);
    controller.nextReader->songs = songs;
    EXPECT_TRUE(controller.loadMedia(0, "song.vgm"));
    // Clearing the log drops the load sequence, so each test asserts only what it does itself.
    log.clear();
    return *controller.fakeReader();
  }

  // Renders frames chip frames into scratch buffers.
  void render(int32_t frames) {
    // The output is thrown away; only the log and the listener matter to the callers.
    Buffers buffers(static_cast<size_t>(frames));
    auto pointers = buffers.pointers();
    controller.render(pointers.data(), 2, frames);
  }

  // Declaration order matters: log, chips and chipArray are built before listener and controller,
  // which hold references to them. The controller is destroyed first, so its reader's "delete"
  // still lands in a live log.
  EventLog log;
  std::unique_ptr<RestingChip> chips[7];
  ChipEmu* chipArray[7] = {};
  StartListener listener{log};
  TestController controller{chipArray, 7, &listener, log};
};

TEST_F(ChipControllerTest, StartsWithEveryChipDisabledAndTheDefaultTransport) {
  // Every index below kMaxChips is checked, not only the seven chips supplied.
  for (size_t i = 0; i < ChipController::kMaxChips; ++i) EXPECT_FALSE(controller.chipEnabled(i));
  EXPECT_FLOAT_EQ(controller.getFreeTempo(), 125.0f);
  EXPECT_FLOAT_EQ(controller.getTempo(), 120.0f);
  EXPECT_FLOAT_EQ(controller.getPosition(), 0.0f);
  EXPECT_FLOAT_EQ(controller.getBarStart(), 0.0f);
  // 24 is also the value kept when TransportSettings sets setting12 to 0.
  EXPECT_EQ(controller.setting12(), 24);
  EXPECT_DOUBLE_EQ(controller.clock(), 1000000.0);
  EXPECT_DOUBLE_EQ(controller.rate(), 1.0);
  EXPECT_EQ(controller.reader(), nullptr);
  EXPECT_EQ(controller.reservedSlot8(), 0);
}

TEST_F(ChipControllerTest, SetRateReachesTheTimers) {
  // Returns 1 and stores the preset, rate and clock as given.
  EXPECT_EQ(controller.setRate(3, 53267.0, 7670453.0), 1);
  EXPECT_EQ(controller.clockPreset(), 3u);
  EXPECT_DOUBLE_EQ(controller.clock(), 7670453.0);
  EXPECT_DOUBLE_EQ(controller.rate(), 53267.0);
  WritingTimer timer(*chips[0], {});
  controller.addTimer(&timer, 1);
  // The timer is fired once on registration with the controller's current rate, so lastRate is
  // already set without any render.
  EXPECT_DOUBLE_EQ(timer.lastRate, 53267.0);
}

TEST_F(ChipControllerTest, IdleTimersRenderEveryEnabledChipOnceInChipOrder) {
  // Chips 0, 2 and 6 have ids 1, 4 and 64, so the log names chip1, chip4 and chip64, and each
  // sample must hold 1 + 4 + 64 = 69.
  for (size_t i : {0, 2, 6}) controller.setChipEnabled(i, true);
  Buffers out(256);
  auto pointers = out.pointers();
  controller.render(pointers.data(), 2, 256);
  // With no timer due, each enabled chip renders the whole block once, in chip order.
  EXPECT_EQ(log, (EventLog{"chip1 render 256", "chip4 render 256", "chip64 render 256"}));
  EXPECT_EQ(pointers[0], out.left.data() + 256);
  EXPECT_EQ(pointers[1], out.right.data() + 256);
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(out.left[i], 1 + 4 + 64) << i;
  EXPECT_EQ(out.left, out.right);
  EXPECT_EQ(controller.now(), 256u);
}

TEST_F(ChipControllerTest, ADueTimerSplitsTheRenderAndWritesInBetween) {
  controller.setChipEnabled(0, true);
  controller.setChipEnabled(1, true);
  // Registration returns 100, so the block splits at frame 100. At that point the timer writes,
  // finds no delays left and returns kNever, and the remaining 156 frames render in one piece. 40
  // and 240 are 0x28 and 0xF0 in decimal.
  WritingTimer timer(*chips[0], {100});
  controller.addTimer(&timer, 7);
  Buffers out(256);
  auto pointers = out.pointers();
  controller.render(pointers.data(), 2, 256);
  EXPECT_EQ(log, (EventLog{"chip1 render 100", "chip2 render 100", "chip1 write 0:40=240",
                           "chip1 render 156", "chip2 render 156"}));
  EXPECT_EQ(pointers[0], out.left.data() + 256);
  // Chip ids 1 + 2 = 3 in every sample shows that both pieces of the split wrote contiguous
  // output.
  for (size_t i = 0; i < 256; ++i) ASSERT_EQ(out.right[i], 3) << i;
}

TEST_F(ChipControllerTest, TimersDueTogetherAllRunBeforeTheNextSample) {
  controller.setChipEnabled(0, true);
  // Trace: registration leaves both timers due at frame 10. At 10, a writes and waits 50, while b
  // writes and stops. At 60, a writes and stops. The last 4 frames bring the total to 64, and no
  // render of zero frames appears between the two writes at frame 10.
  WritingTimer a(*chips[0], {10, 50}), b(*chips[0], {10});
  controller.addTimer(&a, 1);
  controller.addTimer(&b, 1);
  Buffers out(64);
  auto pointers = out.pointers();
  controller.render(pointers.data(), 2, 64);
  EXPECT_EQ(log, (EventLog{"chip1 render 10", "chip1 write 0:40=240", "chip1 write 0:40=240",
                           "chip1 render 50", "chip1 write 0:40=240", "chip1 render 4"}));
}

TEST_F(ChipControllerTest, NullChipsAndChipsBeyondTheArrayAreSkipped) {
  // A null slot and index 9, which lies beyond the seven chips given, are enabled without effect.
  // The pointers still advance by the full 8 frames.
  chipArray[1] = nullptr;
  controller.setChipEnabled(1, true);
  controller.setChipEnabled(9, true);
  Buffers out(8);
  auto pointers = out.pointers();
  controller.render(pointers.data(), 2, 8);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(pointers[0], out.left.data() + 8);
}

TEST_F(ChipControllerTest, ZeroFramesRenderNothingAndAdvanceOfZeroReturns) {
  controller.setChipEnabled(0, true);
  Buffers out(1);
  auto pointers = out.pointers();
  // Zero frames produce no chip call at all, not even a render of zero length.
  controller.render(pointers.data(), 2, 0);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(controller.advance(0), 0u);
  EXPECT_EQ(controller.now(), 0u);
}

// A disabled console is neither rendered nor reset: enabled again, it goes on exactly
// where it stopped.
TEST(ChipControllerConsoles, ADisabledConsoleKeepsItsState) {
  // Two identical consoles: one played through the controller, the other rendered directly as the
  // reference.
  MD_Emu played, reference;
  for (MD_Emu* md : {&played, &reference}) {
    ASSERT_EQ(md->init(1024, nullptr, 0), 1);
    // The same register writes go to both consoles, so they start in the same state and produce
    // sound. The test checks that sound below with EXPECT_NE.
    md->writeRegister(0xB0, 0x07, 0);
    md->writeRegister(0xB4, 0xC0, 0);
    for (int slot = 0; slot < 4; ++slot) {
      md->writeRegister(0x30 + slot * 4, 0x01, 0);
      md->writeRegister(0x40 + slot * 4, slot == 3 ? 0 : 127, 0);
      md->writeRegister(0x50 + slot * 4, 0x1F, 0);
      md->writeRegister(0x80 + slot * 4, 0x0F, 0);
    }
    md->writeRegister(0xA4, 0x22, 0);
    md->writeRegister(0xA0, 0x69, 0);
    md->writeRegister(0x28, 0xF0, 0);
  }
  ChipEmu* chips[1] = {&played};
  EventLog log;
  // A null listener must be accepted here.
  TestController controller(chips, 1, nullptr, log);
  auto renderFor = [&](bool enabled, size_t frames) {
    controller.setChipEnabled(0, enabled);
    Buffers out(frames);
    auto pointers = out.pointers();
    controller.render(pointers.data(), 2, static_cast<int32_t>(frames));
    return out.left;
  };
  std::vector<int32_t> heard = renderFor(true, 700);
  // While disabled, the chip is not rendered, so those samples stay zero and the console's state
  // does not advance.
  EXPECT_EQ(renderFor(false, 300), std::vector<int32_t>(300, 0));
  const std::vector<int32_t> more = renderFor(true, 700);
  heard.insert(heard.end(), more.begin(), more.end());

  std::vector<int32_t> left(1400), right(1400);
  // The reference renders the same two 700-frame blocks with no gap between them. The played
  // console's 1400 enabled frames must match it exactly.
  for (size_t done = 0; done < 1400; done += 700) {
    int32_t* out[2] = {left.data() + done, right.data() + done};
    reference.render(out, 700);
  }
  EXPECT_EQ(heard, left);
  EXPECT_NE(left, std::vector<int32_t>(1400, 0));
}

TEST_F(ChipControllerTest, TransportSettings) {
  // Zero and negative tempos are both ignored, keeping the default of 120.
  controller.setSetting(ChipController::kTempo, 0.0);
  controller.setSetting(ChipController::kTempo, -90.0);
  EXPECT_FLOAT_EQ(controller.getTempo(), 120.0f) << "a tempo must be positive";
  controller.setSetting(ChipController::kTempo, 140.0);
  EXPECT_FLOAT_EQ(controller.getTempo(), 140.0f);
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kTempo), 140.0);

  controller.setSetting(ChipController::kPosition, 17.5);
  controller.setSetting(ChipController::kBarStart, 16.0);
  EXPECT_FLOAT_EQ(controller.getPosition(), 17.5f);
  EXPECT_FLOAT_EQ(controller.getBarStart(), 16.0f);
  // Position and bar start are stored and readable through their getters, yet getSetting reports
  // 0.0 for both.
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kPosition), 0.0);
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kBarStart), 0.0);

  // Zero leaves setting12 at 24, and 1e30 saturates to INT32_MAX rather than overflowing the
  // int32_t.
  controller.setSetting(ChipController::kSetting12, 0.0);
  EXPECT_EQ(controller.setting12(), 24);
  controller.setSetting(ChipController::kSetting12, 96.0);
  EXPECT_EQ(controller.setting12(), 96);
  controller.setSetting(ChipController::kSetting12, 1e30);
  EXPECT_EQ(controller.setting12(), INT32_MAX);
}

TEST_F(ChipControllerTest, SettingsOutsideTheTableAreIgnored) {
  // Indices -1, 20 and 127 are all expected to fall outside the table. Both setting and getting
  // must leave the state alone and must call nothing.
  for (int32_t index : {-1, 20, 127}) {
    controller.setSetting(index, 5.0);
    EXPECT_DOUBLE_EQ(controller.getSetting(index), 0.0) << index;
  }
  EXPECT_FLOAT_EQ(controller.getTempo(), 120.0f);
  EXPECT_TRUE(log.empty());
}

TEST_F(ChipControllerTest, StopAfterSongIsTheInverseOfAutoAdvance) {
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kStopAfterSong), 0.0);
  controller.setSetting(ChipController::kStopAfterSong, 1.0);
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kStopAfterSong), 1.0);
  // No reader is loaded here. Two loops of one chip plus a stream end would otherwise request the
  // next song, as AutoAdvanceAfterTheSecondLoopOfOneChip shows.
  controller.loopReached(5);
  controller.loopReached(5);
  controller.streamEnded(5, 0);
  EXPECT_FALSE(controller.songChangePending()) << "no automatic song change";
  controller.setSetting(ChipController::kStopAfterSong, 0.0);
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kStopAfterSong), 0.0);
}

TEST_F(ChipControllerTest, MediaSettingsWithoutAReaderDoNothing) {
  // None of these indices may reach a reader or the controller's hooks when no reader is loaded.
  for (int32_t index : {2, 4, 5, 6, 7, 8, 9, 13, 16}) controller.setSetting(index, 1.0);
  EXPECT_TRUE(log.empty());
  // Speed still reads 1.0 and single-song 0.0 after the loop, and kPage is stored even without a
  // reader.
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kSpeed), 1.0);
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kSingleSong), 0.0);
  controller.setSetting(ChipController::kPage, 3.0);
  EXPECT_EQ(controller.page(), 3);
  // Stop always silences and reports, reader or not.
  controller.setSetting(ChipController::kStop, 0.0);
  EXPECT_EQ(log, (EventLog{"silence 101", "stopped"}));
}

TEST_F(ChipControllerTest, LoadingAMusicFile) {
  // This build has no music-file reader: nothing loads.
  EXPECT_FALSE(controller.loadMedia(2, "song.vgm"));
  EXPECT_EQ(controller.reader(), nullptr);
  EXPECT_EQ(log, EventLog{"prepare 2"});

  log.clear();
  controller.nextReader = std::make_unique<FakeReader>(log);
  controller.nextReader->loads = false;
  // A failed load deletes the new reader before the console is prepared, and the controller keeps
  // no reader.
  EXPECT_FALSE(controller.loadMedia(1, "notes.txt"));
  EXPECT_EQ(controller.reader(), nullptr);
  // The file is read before anything of the playing state changes: reading needs no
  // instance lock, preparing the console does.
  EXPECT_EQ(log, (EventLog{"load notes.txt", "delete", "prepare 1"}));

  log.clear();
  // The page set before loading reaches the new reader right after the console is prepared.
  controller.setSetting(ChipController::kPage, 2.0);
  controller.nextReader = std::make_unique<FakeReader>(log);
  controller.nextReader->songs = 1;
  EXPECT_TRUE(controller.loadMedia(1, "song.vgm"));
  // A successful load goes in this order: read, prepare, page, select the first song, then report
  // the title, a setting, the speed and an empty image.
  EXPECT_EQ(log, (EventLog{"load song.vgm", "prepare 1", "page 2", "select 0", "title Song title",
                           "setting 18 0 1.000000", "speed 1.000000", "image null 0"}));
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kSingleSong), 1.0);
  EXPECT_FALSE(controller.mediaPlaying()) << "loading does not start playback";

  // A second file replaces the first reader, whose timers leave the list first; it is
  // deleted last, once the new one is in place.
  log.clear();
  controller.nextReader = std::make_unique<FakeReader>(log);
  EXPECT_TRUE(controller.loadMedia(1, "other.vgm"));
  // The new file is read first; log[1] is the prepare step, and the old reader is detached right
  // after it.
  EXPECT_EQ(log[0], "load other.vgm");
  EXPECT_EQ(log[2], "detach");
  EXPECT_EQ(log.back(), "delete");
  // other.vgm has the default three songs, so single-song drops back to 0.
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kSingleSong), 0.0);
}

TEST_F(ChipControllerTest, PlayStartsTheSongAndStopSilences) {
  loadReader();
  // Only a positive value starts playback; zero logs nothing.
  controller.setSetting(ChipController::kPlay, 0.0);
  EXPECT_TRUE(log.empty());
  controller.setSetting(ChipController::kPlay, 1.0);
  // Playback is bracketed by detach and attach, which take the reader's timers off the list and
  // put them back on.
  EXPECT_EQ(log, (EventLog{"detach", "play", "started", "speed 1.000000", "title Song title",
                           "attach"}));
  EXPECT_TRUE(controller.mediaPlaying());

  log.clear();
  controller.setSetting(ChipController::kStop, 1.0);
  // Stopping detaches without attaching again, then silences the chip and reports that playback
  // stopped.
  EXPECT_EQ(log, (EventLog{"detach", "stop", "silence 101", "stopped"}));
  EXPECT_FALSE(controller.mediaPlaying());
}

TEST_F(ChipControllerTest, PlayWithoutAPlayableSongOnlyDetaches) {
  // With zero songs, selecting song 0 fails, so play gets no further than detaching.
  loadReader(0);
  controller.setSetting(ChipController::kPlay, 1.0);
  EXPECT_EQ(log, EventLog{"detach"});
}

TEST_F(ChipControllerTest, SelectingASongPlaysItOnlyWhenAlreadyPlaying) {
  loadReader();
  // 2.9 truncates to song 2. Not playing, the song is selected and reported as started, but it
  // neither plays nor attaches.
  controller.setSetting(ChipController::kSelectSong, 2.9);
  EXPECT_EQ(log, (EventLog{"silence 101", "detach", "select 2", "started", "speed 1.000000",
                           "title Song title"}));
  EXPECT_EQ(controller.currentSong(), 2u);

  controller.setSetting(ChipController::kPlay, 1.0);
  log.clear();
  controller.setSetting(ChipController::kSelectSong, 1.0);
  // Selecting while playing ends with attach, so the new song keeps playing.
  EXPECT_EQ(log.back(), "attach");

  log.clear();
  controller.setSetting(ChipController::kSelectSong, 3.0);
  // Index 3 fails with three songs, and the sequence stops after that failed select.
  EXPECT_EQ(log, (EventLog{"silence 101", "detach", "select 3"})) << "beyond the last song";
  log.clear();
  controller.setSetting(ChipController::kSelectSong, -4.0);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2], "select 0") << "a negative index saturates to the first song";
}

// A song that is not ready yet is asked for again in each later render step; nothing
// plays meanwhile, and the settings that would put streamers on the list wait for it.
TEST_F(ChipControllerTest, ASongNotReadyYetStartsInALaterStep) {
  FakeReader& reader = loadReader(3);
  // pendingSwitches = 2 makes the next two switch requests answer "not ready".
  controller.setSetting(ChipController::kPlay, 1.0);
  reader.pendingSwitches = 2;
  log.clear();
  // Next from song 0 asks for song 1, and the request uses up the first pending answer.
  controller.setSetting(ChipController::kNextSong, 1.0);
  EXPECT_EQ(log, (EventLog{"silence 101", "detach", "pending 1"}));
  EXPECT_TRUE(controller.songRequestPending());
  log.clear();
  controller.setSetting(ChipController::kSpeed, 2.0);
  controller.setSetting(ChipController::kPlay, 1.0);
  // Play and a speed change both detach, but neither attaches while the song request is pending.
  EXPECT_EQ(log, (EventLog{"detach", "speed 2.000000", "detach"})) << "no attach while the song is on its way";
  log.clear();
  controller.advance(10);
  // The first advance asks again and uses up the last pending answer.
  EXPECT_EQ(log, (EventLog{"pending 1"}));
  log.clear();
  controller.advance(10);
  // The second advance reaches the base switchSong. Playback was requested meanwhile, so the song
  // plays, the stored speed of 2 is applied, and the timers attach.
  EXPECT_EQ(log, (EventLog{"select 1", "play", "started", "speed 2.000000", "title Song title", "attach"}));
  EXPECT_FALSE(controller.songRequestPending());
  EXPECT_EQ(controller.currentSong(), 1u);

  // Stopped while a song is on its way: it becomes current but does not play.
  reader.pendingSwitches = 1;
  controller.setSetting(ChipController::kNextSong, 1.0);
  // Stopping during the pending request cancels playback but not the request itself.
  controller.setSetting(ChipController::kStop, 1.0);
  log.clear();
  controller.advance(10);
  // The song arrives, becomes current and is reported as started, but no play or attach follows.
  EXPECT_EQ(log, (EventLog{"select 2", "started", "speed 2.000000", "title Song title"}));
  EXPECT_FALSE(controller.mediaPlaying());
}

// Putting a file in may be a block's work: it switches only to a first song the reader
// made ready with the file, and one still on its way plays once it is ready.
TEST_F(ChipControllerTest, AFileWhoseFirstSongIsNotReadyPlaysItInALaterStep) {
  controller.nextReader = std::make_unique<FakeReader>(log);
  // The first switch answers "not ready", so loading logs "pending 0" where a select would be.
  controller.nextReader->pendingSwitches = 1;
  EXPECT_TRUE(controller.loadMedia(0, "song.vgm"));
  EXPECT_EQ(log, (EventLog{"load song.vgm", "prepare 0", "page 0", "pending 0", "title Song title",
                           "setting 18 0 0.000000", "speed 1.000000", "image null 0"}));
  EXPECT_TRUE(controller.songRequestPending());
  log.clear();
  controller.setSetting(ChipController::kPlay, 1.0);
  EXPECT_EQ(log, EventLog{"detach"}) << "no attach while the song is on its way";
  log.clear();
  controller.advance(10);
  // Play was requested before the song was ready, so it starts in full as soon as the song
  // arrives.
  EXPECT_EQ(log, (EventLog{"select 0", "play", "started", "speed 1.000000", "title Song title", "attach"}));
  EXPECT_TRUE(controller.mediaPlaying());
}

TEST_F(ChipControllerTest, PreviousNextAndRestart) {
  struct Case {
    const char* what;
    uint64_t from;
    int32_t setting;
    const char* selected;
  };
  const Case cases[] = {
      {"previous from 0 stays on 0", 0, ChipController::kPreviousSong, "select 0"},
      {"previous", 2, ChipController::kPreviousSong, "select 1"},
      {"next", 1, ChipController::kNextSong, "select 2"},
      {"next after the last wraps to 0", 2, ChipController::kNextSong, "select 0"},
      {"restart", 1, ChipController::kRestart, "select 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case reloads a fresh three-song reader, so no state carries over from the previous
    // case.
    loadReader(3);
    // Not playing, so this only selects the starting song; the log is cleared afterwards.
    controller.setSetting(ChipController::kSelectSong, static_cast<double>(c.from));
    log.clear();
    controller.setSetting(c.setting, 0.0);
    EXPECT_TRUE(log.empty()) << "only a positive value acts";
    controller.setSetting(c.setting, 1.0);
    // Previous stops at 0, next wraps from the last song to 0, and restart reselects the current
    // song. Each of them starts playback even though none was running.
    EXPECT_EQ(log, (EventLog{"silence 101", "detach", c.selected, "play", "started",
                             "speed 1.000000", "title Song title", "attach"}));
  }
}

TEST_F(ChipControllerTest, SpeedSeekPageOutputAndEject) {
  FakeReader& reader = loadReader();
  controller.setSetting(ChipController::kSpeed, 2.0);
  // A changed speed is applied between detach and attach, so the timers pick up the new rate.
  EXPECT_EQ(log, (EventLog{"detach", "speed 2.000000", "attach"}));
  EXPECT_DOUBLE_EQ(controller.getSetting(ChipController::kSpeed), 2.0);
  log.clear();
  controller.setSetting(ChipController::kSpeed, 2.0);
  // The same speed again is still passed to the reader, but the timers are left in place.
  EXPECT_EQ(log, EventLog{"speed 2.000000"}) << "an unchanged speed keeps the timers";

  log.clear();
  controller.setSetting(ChipController::kSeek, 1.5);
  // A seek to a nonzero position goes straight to the reader, with no silencing and no
  // reselection.
  EXPECT_EQ(log, EventLog{"seek 1.500000"});
  log.clear();
  // Back to the start is a start of the song: silence, then the song selected anew (its
  // console prepared as for a new song), not only its streams rewound.
  controller.setSetting(ChipController::kSeek, 0.0);
  EXPECT_EQ(log, (EventLog{"silence 101", "detach", "select 0", "started", "speed 2.000000", "title Song title"}));
  log.clear();
  controller.setSetting(ChipController::kPage, 4.0);
  // A positive value hands the reader a pointer into the controller's transport, and the tempo set
  // next shows through it.
  controller.setSetting(ChipController::kTransportOutput, 1.0);
  EXPECT_EQ(log, (EventLog{"page 4", "output on"}));
  controller.setSetting(ChipController::kTempo, 99.0);
  ASSERT_NE(reader.output, nullptr);
  EXPECT_FLOAT_EQ(reader.output[0], 99.0f) << "the reader sees the live transport";
  controller.setSetting(ChipController::kTransportOutput, 0.0);
  // Zero withdraws the pointer, so the reader holds null again.
  EXPECT_EQ(reader.output, nullptr);

  log.clear();
  controller.setSetting(ChipController::kEject, 1.0);
  // Eject detaches the timers and unloads the document, but does not delete the reader.
  EXPECT_EQ(log, (EventLog{"detach", "unload"}));
  EXPECT_NE(controller.reader(), nullptr) << "the reader stays, without a document";
}

TEST_F(ChipControllerTest, AutoAdvanceAfterTheSecondLoopOfOneChip) {
  loadReader(3);
  controller.setSetting(ChipController::kPlay, 1.0);
  // Loop counts are kept per chip: one loop on chip 5 and one on chip 7 do not trigger anything,
  // and a second loop on chip 5 does.
  controller.loopReached(5);
  controller.loopReached(7);
  EXPECT_FALSE(controller.songChangePending()) << "one loop each of two chips";
  controller.loopReached(5);
  EXPECT_TRUE(controller.songChangePending());
  EXPECT_EQ(controller.loopCount(5), 2);
  // Out-of-range chip indices must be accepted.
  controller.loopReached(-1);
  controller.loopReached(300);

  log.clear();
  // The pending change is carried out inside advance, which still returns the full 64 frames.
  EXPECT_EQ(controller.advance(64), 64u);
  EXPECT_FALSE(controller.songChangePending());
  EXPECT_EQ(log, (EventLog{"silence 101", "detach", "select 1", "play", "started",
                           "speed 1.000000", "title Song title", "attach"}));
  // The song start resets chip 5's count, so two new loops are needed before the next advance.
  EXPECT_EQ(controller.loopCount(5), 0) << "a song start clears the loop counts";
}

TEST_F(ChipControllerTest, AutoAdvanceWhenAStreamEnds) {
  loadReader(2);
  controller.setSetting(ChipController::kSelectSong, 1.0);
  // Song 1 is the last of two, so the next song wraps to 0. Not playing, log[2] is the select that
  // follows the silence and the detach.
  controller.streamEnded(0, 0);
  EXPECT_TRUE(controller.songChangePending());
  log.clear();
  controller.advance(1);
  EXPECT_EQ(log[2], "select 0") << "the last song wraps to the first";
}

TEST_F(ChipControllerTest, AReaderOffTheTimerListPacesTheRenderLoop) {
  FakeReader& reader = loadReader();
  // With the reader off the timer list, the reader paces the render loop through runFor, but only
  // while playing.
  reader.timerList = false;
  reader.runForAnswers = {0, 0, 30};
  EXPECT_EQ(controller.advance(100), 100u) << "not playing: the timer list paces";
  controller.setSetting(ChipController::kPlay, 1.0);
  log.clear();
  // Each zero answer makes the controller ask again for the same 100 frames; the first nonzero
  // answer, 30, becomes advance's result.
  EXPECT_EQ(controller.advance(100), 30u);
  EXPECT_EQ(log, (EventLog{"runFor 100", "runFor 100", "runFor 100"}));
}

TEST_F(ChipControllerTest, DestructionDetachesAndDeletesTheReader) {
  EventLog outer;
  {
    // The owner logs into its own log, and the reader's destructor uses the same log.
    TestController owner(chipArray, 7, nullptr, outer);
    owner.nextReader = std::make_unique<FakeReader>(outer);
    ASSERT_TRUE(owner.loadMedia(0, "song.vgm"));
    outer.clear();
  }
  // Destroying the controller detaches the reader's timers before deleting the reader.
  EXPECT_EQ(outer, (EventLog{"detach", "delete"}));
}

// Wherever the song's sound is taken away, the chain hears of it: the music stops, a
// song is asked for (one beyond the last too), it starts again from its beginning.
// What leaves the song playing says nothing.
TEST_F(ChipControllerTest, TheMusicStoppingOrAnotherSongAskedForStartsAnew) {
  const struct Case {
    const char* name;
    int32_t setting;
    double value;
    bool startsAnew;
  } cases[] = {
      {"stop", ChipController::kStop, 1.0, true},
      {"a song beyond the last", ChipController::kSelectSong, 9.0, true},
      {"another song", ChipController::kSelectSong, 1.0, true},
      {"next", ChipController::kNextSong, 1.0, true},
      {"previous", ChipController::kPreviousSong, 1.0, true},
      {"restart", ChipController::kRestart, 1.0, true},
      {"back to the start", ChipController::kSeek, 0.0, true},
      {"speed", ChipController::kSpeed, 2.0, false},
      {"page", ChipController::kPage, 3.0, false},
      {"tempo", ChipController::kTempo, 90.0, false},
  };
  // Chip 6 becomes the song chip, whose starts the listener hears about; the setting persists
  // across all cases.
  controller.setSongChip(6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loadReader();
    // Playing first, so every case changes a song that is already sounding; the starts from
    // loading and playing are then cleared.
    controller.setSetting(ChipController::kPlay, 1.0);
    listener.starts.clear();
    controller.setSetting(c.setting, c.value);
    // Only the cases that take the song's sound away or select a song must report a start. Speed,
    // page and tempo must report none.
    EXPECT_EQ(!listener.starts.empty(), c.startsAnew);
    // Outside a render: at the first frame of the next one.
    for (const StartListener::Start& start : listener.starts) EXPECT_EQ(start.chipFrame, 0u);
  }
}

// The chips besides the song chip count as at rest from the render where all of them
// were, up to the start; one that sounds starts the count again, and a disabled one does
// not count.
TEST_F(ChipControllerTest, OthersAtRestCountsTheFramesSinceEveryOtherChipRested) {
  controller.setSongChip(6);
  loadReader();
  controller.setSetting(ChipController::kPlay, 1.0);
  listener.starts.clear();
  // Chips 0 and 1 are enabled, and chip 1 is sounding. Chip 2 sounds too, but it is disabled and
  // so does not count.
  controller.setChipEnabled(0, true);
  controller.setChipEnabled(1, true);
  chips[1]->resting = false;
  chips[2]->resting = false;  // never enabled
  // Chip 1 sounds during these 100 frames, so the at-rest count is zero when the stop comes.
  render(100);
  controller.setSetting(ChipController::kStop, 1.0);
  ASSERT_EQ(listener.starts.size(), 1u);
  EXPECT_EQ(listener.starts[0].othersAtRest, 0u) << "chip 1 sounds";
  chips[1]->resting = true;
  // All other enabled chips now rest. Counting from the start of this render gives 100 + 250 = 350
  // frames at the second stop, and the count includes the render where they first rested.
  render(100);
  render(250);
  controller.setSetting(ChipController::kStop, 1.0);
  ASSERT_EQ(listener.starts.size(), 2u);
  EXPECT_EQ(listener.starts[1].othersAtRest, 350u);
}

}  // namespace
