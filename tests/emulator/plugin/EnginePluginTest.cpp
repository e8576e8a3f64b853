// The dispatcher and the default bodies of the plug-in base classes, seen through an
// instance that overrides only what it must.
#include "plugin/EnginePlugin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "LogCapture.h"

namespace {

using zelvane::EnginePluginSDK::InstrumentPlugin;

class MinimalInstrument : public InstrumentPlugin {
 public:
  using InstrumentPlugin::InstrumentPlugin;
  uint32_t activate(const char* dataPath, uint64_t value, uint32_t version) override {
    lastPath = dataPath;
    lastValue = value;
    lastVersion = version;
    return 0xABCD1234u;
  }
  void getParameterState(void* /*destination*/) override { ++stateCalls; }
  void process(float**, int32_t, const OvkaEventList*, OvkaEventList*, const OvkaTransport*) override { ++blocks; }
  void settingsEvent(const OvkaSettingsEvent* /*event*/) override { ++settings; }
  // Overridden but not announced: the dispatcher must not call it.
  void resume() override { ++resumes; }

  const char* lastPath = nullptr;
  uint64_t lastValue = 0;
  uint32_t lastVersion = 0;
  int stateCalls = 0;
  int blocks = 0;
  int settings = 0;
  int resumes = 0;
};

void dispatch(InstrumentPlugin& plugin, uint32_t opcode, void* data, int32_t* value) {
  OvkaEntry* entry = plugin.entry();
  entry->dispatcher(entry, opcode, data, value);
}

TEST(EnginePlugin, EntryPointsBackToTheInstance) {
  MinimalInstrument plugin(nullptr);
  OvkaEntry* entry = plugin.entry();
  EXPECT_EQ(+entry->version, 2123);
  EXPECT_EQ(zelvane::EnginePluginSDK::Plugin::fromEntry(entry), &plugin);
  const uint8_t zeros[8] = {};
  EXPECT_EQ(std::memcmp(entry->reserved, zeros, 8), 0);
  EXPECT_EQ(plugin.hostVersion(), 2123);
}

TEST(EnginePlugin, DefaultAudioConfigIs44100HzAnd256Frames) {
  MinimalInstrument plugin(nullptr);
  const OvkaAudioConfig config = plugin.audioConfig();  // packed: compare copies
  const double rate = config.sampleRate;
  const int32_t rateInt = config.sampleRateInt;
  const int32_t block = config.blockSize;
  const double inverse = config.inverseBlockSize;
  EXPECT_EQ(rate, 44100.0);
  EXPECT_EQ(rateInt, 44100);
  EXPECT_EQ(block, 256);
  EXPECT_EQ(inverse, 0.00390625);
}

TEST(EnginePlugin, DefaultBodiesOfTheDispatcher) {
  MinimalInstrument plugin(nullptr);
  // Opcode 15 without an announced table: reports 0, stores nothing.
  int32_t value = 99;
  void* table = reinterpret_cast<void*>(0x1);
  dispatch(plugin, OVKA_OP_PARAMETER_TABLE, &table, &value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(table, reinterpret_cast<void*>(0x1));
  // Opcode 17: result 0; opcode 18: result 1 and the two reserved integers.
  OvkaIOConfig io{7, 2, 9};
  value = 99;
  dispatch(plugin, OVKA_OP_CHECK_OUTPUT_CONFIG, &io, &value);
  EXPECT_EQ(value, 0);
  dispatch(plugin, OVKA_OP_GET_IO_CONFIG, &io, &value);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(+io.outputChannels, 0);
  EXPECT_EQ(+io.second, 0);
  EXPECT_EQ(+io.reserved, 7);
  // Opcode 20 without a message handler: 0.
  value = 99;
  dispatch(plugin, OVKA_OP_MESSAGE, nullptr, &value);
  EXPECT_EQ(value, 0);
  // Resume is overridden but not announced: skipped like the default.
  dispatch(plugin, OVKA_OP_RESUME, nullptr, nullptr);
  EXPECT_EQ(plugin.resumes, 0);
  // The default audio configuration copy.
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000.0, 512);
  dispatch(plugin, OVKA_OP_AUDIO_CONFIG, const_cast<OvkaAudioConfig*>(&config), nullptr);
  EXPECT_EQ(std::memcmp(&plugin.audioConfig(), &config, sizeof(config)), 0);
}

TEST(EnginePlugin, OpcodesWithoutActionChangeNothing) {
  MinimalInstrument plugin(nullptr);
  for (uint32_t opcode : {1u, 13u, 14u, 16u, 22u, 29u, 100u, 0xFFFFFFFFu}) {
    int32_t value = 55;
    uint8_t data[64];
    std::memset(data, 0x5A, sizeof(data));
    dispatch(plugin, opcode, data, &value);
    EXPECT_EQ(value, 55) << opcode;
    for (uint8_t b : data) ASSERT_EQ(b, 0x5A) << opcode;
  }
  EXPECT_EQ(plugin.stateCalls + plugin.blocks + plugin.settings, 0);
}

TEST(EnginePlugin, Opcode7SkipsANullValue) {
  MinimalInstrument plugin(nullptr);
  dispatch(plugin, OVKA_OP_ANSWER_7, nullptr, nullptr);  // must not write through null
  int32_t value = 5;
  dispatch(plugin, OVKA_OP_ANSWER_7, nullptr, &value);
  EXPECT_EQ(value, 0);
}

TEST(EnginePlugin, ActivationRecordGetsTheZeroExtendedResult) {
  MinimalInstrument plugin(nullptr);
  OvkaActivation activation{};
  std::memset(&activation, 0xFF, sizeof(activation));
  const char* path = "/data";
  std::memcpy(reinterpret_cast<uint8_t*>(&activation) + 16, &path, sizeof(path));
  activation.value = 77;
  activation.version = 2113;
  dispatch(plugin, OVKA_OP_ACTIVATE_WITH, &activation, nullptr);
  EXPECT_EQ(+activation.result, 0xABCD1234ull);
  EXPECT_EQ(plugin.lastPath, path);
  EXPECT_EQ(plugin.lastValue, 77u);
  EXPECT_EQ(plugin.lastVersion, 2113u);
}

TEST(EnginePlugin, SettingsStateAndProcessReachTheInstance) {
  MinimalInstrument plugin(nullptr);
  OvkaSettingsEvent event{};
  dispatch(plugin, OVKA_OP_SETTINGS_EVENT, &event, nullptr);
  dispatch(plugin, OVKA_OP_PARAMETER_STATE, nullptr, nullptr);
  OvkaEntry* entry = plugin.entry();
  entry->process(entry, nullptr, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(plugin.settings, 1);
  EXPECT_EQ(plugin.stateCalls, 1);
  EXPECT_EQ(plugin.blocks, 1);
}

struct RecordingHost {
  OvkaHost host{&RecordingHost::call};
  std::vector<std::pair<int32_t, int64_t>> calls;
  static int64_t call(OvkaHost* host, int32_t operation, int64_t index, void* data) {
    auto* self = reinterpret_cast<RecordingHost*>(host);
    self->calls.push_back({operation, index});
    if (operation == OVKA_HOST_NOTE_FREQUENCY) *static_cast<double*>(data) = 440.0 + static_cast<double>(index);
    if (operation == OVKA_HOST_VERSION) *static_cast<int32_t*>(data) = 2200;
    return 0;
  }
};

TEST(EnginePlugin, NoteFrequencyAsksTheEngine) {
  RecordingHost host;
  MinimalInstrument plugin(&host.host);
  EXPECT_EQ(plugin.noteFrequency(69), 509.0);
  EXPECT_EQ(plugin.hostVersion(), 2200);
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0], (std::pair<int32_t, int64_t>{13, 69}));
  // The flag query keeps its preset 1 when the engine writes nothing.
  EXPECT_TRUE(plugin.noteFlag(60));
}

// An instance whose every operation throws, as one that runs out of memory would.
class FailingInstrument : public InstrumentPlugin {
 public:
  explicit FailingInstrument(OvkaHost* host) : InstrumentPlugin(host) {
    overrides_ = kParameterTable | kCheckOutputConfig | kHandleMessage | kOpenFile;
    fields_.answers.outputChannels = 2;
  }
  uint32_t activate(const char*, uint64_t, uint32_t) override { throw std::bad_alloc(); }
  zelvane::ParameterInfo* getParameterTable(uint64_t*) override { throw std::runtime_error("no table"); }
  void checkOutputConfig(const OvkaIOConfig*, int32_t*) override { throw std::runtime_error("no outputs"); }
  void getIOConfig(OvkaIOConfig*, int32_t*) override { throw std::runtime_error("no configuration"); }
  void getParameterState(void*) override { throw std::runtime_error("no state"); }
  void process(float** outputs, int32_t frames, const OvkaEventList*, OvkaEventList*, const OvkaTransport*) override {
    outputs[0][frames - 1] = 0.5f;  // half a block done
    throw std::runtime_error("no sound");
  }
  int32_t handleMessage(OvkaMessage*, int32_t*) override { throw 42; }
  bool openFile(int32_t, const char*) override { throw std::bad_alloc(); }
  void settingsEvent(const OvkaSettingsEvent*) override { throw std::runtime_error("no setting"); }
};

// Nothing unwinds into the engine: a request that throws gets the refusal its opcode has.
TEST(EnginePlugin, ARequestThatThrowsGetsItsRefusal) {
  struct Case {
    uint32_t opcode;
    int32_t answer;  // what *value holds afterwards (it starts at 7)
  };
  const Case cases[] = {{OVKA_OP_ACTIVATE, 7},          {OVKA_OP_PARAMETER_STATE, 7},
                        {OVKA_OP_PARAMETER_TABLE, 0},   {OVKA_OP_CHECK_OUTPUT_CONFIG, 0},
                        {OVKA_OP_GET_IO_CONFIG, 0},     {OVKA_OP_MESSAGE, -1},
                        {OVKA_OP_SETTINGS_EVENT, 7},    {OVKA_OP_OPEN_FILE, 7}};
  FailingInstrument plugin(nullptr);
  for (const Case& c : cases) {
    std::vector<uint8_t> data(256, 0);
    int32_t value = 7;
    EXPECT_NO_THROW(dispatch(plugin, c.opcode, data.data(), &value)) << c.opcode;
    EXPECT_EQ(value, c.answer) << c.opcode;
  }
  OvkaActivation activation{};
  activation.result = 99;
  EXPECT_NO_THROW(dispatch(plugin, OVKA_OP_ACTIVATE_WITH, &activation, nullptr));
  EXPECT_EQ(+activation.result, 0u);
}

// A block that throws gives silence, not half a block, and is counted.
TEST(EnginePlugin, ABlockThatThrowsIsSilentAndCounted) {
  FailingInstrument plugin(nullptr);
  std::vector<float> left(64, 1.0f), right(64, 1.0f);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEntry* entry = plugin.entry();
  for (int block = 1; block <= 2; ++block) {
    EXPECT_NO_THROW(entry->process(entry, outputs, 64, nullptr, nullptr, nullptr));
    EXPECT_EQ(left, std::vector<float>(64, 0.0f));
    EXPECT_EQ(right, std::vector<float>(64, 0.0f));
    EXPECT_EQ(plugin.failedBlocks(), static_cast<uint64_t>(block));
  }
}

// A host may stop or reset processing on its audio thread, and the engine then suspends
// the instrument there: what the audio thread counted is said only by a request that
// comes on a control thread.
TEST(EnginePlugin, FailedBlocksAreToldByControlRequestsOnly) {
  FailingInstrument plugin(nullptr);
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEntry* entry = plugin.entry();
  entry->process(entry, outputs, 64, nullptr, nullptr, nullptr);
  testing_support::LogCapture log;
  int32_t value = 0;
  for (const uint32_t opcode : {OVKA_OP_SUSPEND, OVKA_OP_SUSPEND_WITH}) dispatch(plugin, opcode, nullptr, &value);
  EXPECT_EQ(log.entries(), std::vector<std::string>{});
  dispatch(plugin, OVKA_OP_OUTPUT_CHANNELS, nullptr, &value);
  EXPECT_EQ(log.entries(),
            std::vector<std::string>{"E:1 audio block of the instrument failed and stayed silent"});
}

// What the exports run (creating an instance among them) answers its failure value for
// anything thrown.
TEST(EnginePlugin, GuardedCallsAnswerTheirFailureForAnythingThrown) {
  using zelvane::EnginePluginSDK::guardedCall;
  EXPECT_EQ(guardedCall("add", 0, [] { return 3; }), 3);
  EXPECT_EQ(guardedCall("allocate", -1, []() -> int { throw std::bad_alloc(); }), -1);
  EXPECT_EQ(guardedCall("parse", -1, []() -> int { throw std::runtime_error("bad"); }), -1);
  int* none = nullptr;
  EXPECT_EQ(guardedCall("build", none, []() -> int* { throw 42; }), nullptr);
}

}  // namespace
