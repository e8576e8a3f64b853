// An engine instance driven as a host drives it: rate and block, blocks with events,
// parameters, state chunks, and several instances at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "EngineHost.h"
#include "EngineInstance.h"
#include "ParameterMap.h"
#include "ZVK/ParameterInfo.h"
#include "StateChunk.h"
#include "TfiImage.h"
#include "VGMBytes.h"

using namespace zelvane;
using namespace cadenzo_test;

namespace {

constexpr int32_t kRate = 48000;
constexpr uint32_t kBlock = 256;
constexpr int32_t kA4 = 69;

double peakLevel(const std::vector<float>& samples, size_t first = 0) {
  float peak = 0.0f;
  for (size_t i = first; i < samples.size(); ++i) peak = std::max(peak, std::abs(samples[i]));
  return peak;
}

class EngineInstanceTest : public EngineTest {};

}  // namespace

TEST_P(EngineInstanceTest, ANoteOnPlaysItsPitchUntilItsNoteOff) {
  auto session = startSession(kRate, kBlock);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 100);
  session->render(1.0, kBlock);
  const double frequency = zeroCrossingFrequency(session->rendered(), kRate / 10, kRate, kRate);
  EXPECT_NEAR(frequency, 440.0, 0.5);

  session->addEvent(ENGINE_EVENT_NOTE_OFF, kA4, 0.0f, 0);
  session->render(0.5, kBlock);
  EXPECT_LT(peakLevel(session->rendered(), session->rendered().size() - kRate / 4), 1e-3);
}

TEST_P(EngineInstanceTest, BlocksLongerThanTheActivationAndOneChannelHostsStillGetTheTone) {
  auto session = startSession(kRate, kBlock);
  IOConfiguration mono;
  mono.inputChannels = 0;
  mono.outputChannels = 1;
  ASSERT_EQ(session->call(ENGINE_OP_SET_IO_CONFIG, &mono), 0);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session->render(1.0, 4 * kBlock + 7);
  EXPECT_NEAR(zeroCrossingFrequency(session->rendered(), kRate / 10, kRate, kRate), 440.0, 0.5);
}

// The instrument drops a block whose events go backwards or past its end: the engine
// sorts and clamps them, so the note still sounds.
TEST_P(EngineInstanceTest, EventsOutOfOrderOrPastTheBlockStillReachTheInstrument) {
  struct Case {
    const char* name;
    uint32_t offsets[2];
  } cases[] = {{"backwards", {200, 40}}, {"past the end", {10, 5000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = startSession(kRate, kBlock);
    session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, c.offsets[0]);
    session->addEvent(ENGINE_EVENT_PARAM_VALUE, 1, 0.5f, c.offsets[1]);
    session->render(0.5, kBlock);
    EXPECT_GT(peakLevel(session->rendered()), 0.1);
    EXPECT_FLOAT_EQ(session->parameter(1), 0.5f);
  }
}

TEST_P(EngineInstanceTest, RawMidiFromTheStandaloneProgramPlaysNotes) {
  auto session = startSession(kRate, kBlock);
  auto list = std::make_unique<cadenzo::EngineMIDIEventList>();
  std::memset(list.get(), 0, sizeof *list);
  list->count = 1;
  list->events[0] = {0x90, kA4, 100, 0, 16, 0, 0};
  std::vector<float> left(kBlock), right(kBlock), all;
  float* outputs[2] = {left.data(), right.data()};
  for (int block = 0; block < kRate / static_cast<int>(kBlock); ++block) {
    ASSERT_EQ(session->call(ENGINE_OP_PROCESS_MIDI, list.get(), outputs, kBlock), 0);
    list->count = 0;
    all.insert(all.end(), left.begin(), left.end());
  }
  EXPECT_NEAR(zeroCrossingFrequency(all, kRate / 10, all.size(), kRate), 440.0, 0.5);
}

TEST_P(EngineInstanceTest, ParametersSetThroughTheEngineReadBackAndReachTheInstrument) {
  auto session = startSession(kRate, kBlock);
  engine_.callLog(true);
  const int32_t layerParameter = 200;
  ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 5, 0.75f), 0);
  ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, layerParameter, 42.0f), 0);
  EXPECT_FLOAT_EQ(session->parameter(5), 0.75f);
  EXPECT_FLOAT_EQ(session->parameter(layerParameter), 42.0f);

  // A block without frames flushes them to the instrument; its echoes keep the values.
  ASSERT_EQ(session->processBlock(0), 0);
  const std::string log = engine_.callLog();
  EXPECT_NE(log.find("instrument parameter 773 = 0.75\n"), std::string::npos) << log;
  const int32_t host = cadenzo::hostIndexOf(layerParameter);
  EXPECT_NE(log.find("instrument parameter " + std::to_string(host) + " = 42\n"), std::string::npos) << log;
  EXPECT_FLOAT_EQ(session->parameter(5), 0.75f);
}

// Instruments C-P are records in a data block the engine allocates: choosing any of the
// sixteen instruments on any FM layer (layer 6's list has the DAC third) and playing it
// stays inside that block.
TEST_P(EngineInstanceTest, EveryInstrumentPlaysOnEveryFmLayerAndTheDacList) {
  constexpr int32_t kFirstSelection = 144;  // "L01 Instrument"
  constexpr int32_t kDacLayerSelection = 149;
  auto session = startSession(kRate, kBlock);
  for (int32_t parameter = kFirstSelection; parameter <= kDacLayerSelection; ++parameter) {
    const int32_t choices = parameter == kDacLayerSelection ? 17 : 16;
    for (int32_t choice = 0; choice < choices; ++choice) {
      SCOPED_TRACE(std::to_string(parameter) + " = " + std::to_string(choice));
      ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, parameter, static_cast<float>(choice)), 0);
      session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
      ASSERT_EQ(session->processBlock(kBlock), 0);
      session->addEvent(ENGINE_EVENT_NOTE_OFF, kA4, 0.0f, 0);
      ASSERT_EQ(session->processBlock(kBlock), 0);
      EXPECT_FLOAT_EQ(session->parameter(parameter), static_cast<float>(choice));
    }
  }
  for (float sample : session->rendered()) ASSERT_TRUE(std::isfinite(sample));
}

TEST_P(EngineInstanceTest, ParameterRequestsOutsideTheTableAreRefused) {
  auto session = startSession(kRate, kBlock);
  float value = -1.0f;
  EXPECT_NE(session->call(ENGINE_OP_GET_PARAM_VALUE, &value, nullptr, 300), 0);
  EXPECT_EQ(value, -1.0f);
  EXPECT_NE(session->call(ENGINE_OP_GET_PARAM_VALUE, nullptr, nullptr, 3), 0);
  EXPECT_NE(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 65535, 1.0f), 0);
  EXPECT_NE(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 4, std::nanf("")), 0);
  ParameterInfo* info = nullptr;
  EXPECT_NE(session->call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, 300), 0);
  EXPECT_EQ(info, nullptr);
}

TEST_P(EngineInstanceTest, ParameterDescriptorsAreTheInstrumentsOwnRecords) {
  auto session = startSession(kRate, kBlock);
  // 188 is the console's last named instrument parameter (189 and 190 are unused there).
  for (int32_t index : {0, 188, 191, 294}) {
    SCOPED_TRACE(index);
    ParameterInfo* info = nullptr;
    ASSERT_EQ(session->call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, index), 0);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->magic, ParameterInfo::kMagic);
    ASSERT_NE(info->name, nullptr);
    // Instrument parameters start at their defaults; a layer's value is that layer's own
    // setting (layer 1 starts active although the record's default is off).
    if (index < 191) {
      EXPECT_FLOAT_EQ(session->parameter(index), info->defaultValue);
    }
  }
  ParameterInfo* layer = nullptr;
  ASSERT_EQ(session->call(ENGINE_OP_GET_PARAM_INFO, &layer, nullptr, 191), 0);
  EXPECT_EQ(std::string(layer->name).rfind("L01 ", 0), 0u) << layer->name;
}

TEST_P(EngineInstanceTest, AStateChunkRestoresValuesAndTheMatrixText) {
  auto session = startSession(kRate, kBlock);
  ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 7, 0.125f), 0);
  const std::vector<uint8_t> saved = session->chunk();

  cadenzo::EngineState other;
  other.values.assign(cadenzo::kEngineParameterCount, 0.5f);
  other.matrixText = "LFO1 > L01 AMP 50";
  ASSERT_EQ(session->setChunk(cadenzo::encodeState(other)), 0);
  EXPECT_FLOAT_EQ(session->parameter(7), 0.5f);
  cadenzo::EngineState read;
  const std::vector<uint8_t> changed = session->chunk();
  ASSERT_TRUE(cadenzo::decodeState(changed.data(), changed.size(), cadenzo::kEngineParameterCount, read));
  EXPECT_EQ(read.matrixText, other.matrixText);

  ASSERT_EQ(session->setChunk(saved), 0);
  EXPECT_FLOAT_EQ(session->parameter(7), 0.125f);
  EXPECT_EQ(session->chunk(), saved);
}

TEST_P(EngineInstanceTest, ABadChunkIsRefusedAndChangesNothing) {
  auto session = startSession(kRate, kBlock);
  ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 7, 0.125f), 0);
  cadenzo::EngineState other;
  other.values.assign(cadenzo::kEngineParameterCount, 0.5f);
  other.matrixText = "text";
  const std::vector<uint8_t> good = cadenzo::encodeState(other);
  const std::vector<uint8_t> before = session->chunk();
  for (size_t length = 1; length < good.size(); ++length) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(length));
    ASSERT_NE(session->setChunk(cut), 0) << length;
  }
  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] ^= 0xFF;
  EXPECT_NE(session->setChunk(wrongMagic), 0);
  EXPECT_NE(session->call(ENGINE_OP_SET_CHUNK, nullptr, nullptr, 100), 0);
  EXPECT_EQ(session->chunk(), before);
}

// The instrument is activated once, when first needed, with the configuration of that
// moment; later rates and blocks retune it, longer blocks reach it in pieces.
TEST_P(EngineInstanceTest, AChangeOfRateOrBlockRetunesAndKeepsTheTone) {
  engine_.callLog(true);
  auto session = startSession(kRate, kBlock);
  ASSERT_EQ(session->start(96000, 2048), 0);
  ASSERT_EQ(session->start(44100, 64), 0);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session->render(1.0, 64);
  EXPECT_NEAR(zeroCrossingFrequency(session->rendered(), 4410, 44100, 44100), 440.0, 0.5);
  ASSERT_EQ(session->start(8000, 8192), 0);
  session->rendered().clear();
  session->render(1.0, 8192);
  EXPECT_NEAR(zeroCrossingFrequency(session->rendered(), 800, 8000, 8000), 440.0, 2.0);
  const std::string log = engine_.callLog();
  EXPECT_EQ(log.find("instrument activated"), log.rfind("instrument activated")) << log;
  EXPECT_NE(log.find("instrument activated 48000 256\n"), std::string::npos) << log;
}

// Rates the instrument does not play at are refused whole, and leave the instance as it
// was; a block longer than the engine's pieces is taken as that.
TEST_P(EngineInstanceTest, RatesOutsideTheRangeAreRefused) {
  auto session = startSession(kRate, kBlock);
  for (const int32_t rate : {0, -1, 1, 50, 200, 1234, 7999, 384001, 768000})
    EXPECT_NE(session->call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, rate, 0.0f, 256), 0) << rate;
  EXPECT_NE(session->call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 48000, 0.0f, -1), 0);
  EXPECT_NE(session->call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 48000, 0.0f, 0), 0);
  IOConfiguration odd;
  odd.outputChannels = 2;
  odd.sampleRate = 1;
  odd.maxBlockSize = 512;
  EXPECT_NE(session->call(ENGINE_OP_SET_IO_CONFIG, &odd), 0);
  EXPECT_EQ(session->call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 48000, 0.0f, int64_t{1} << 40), 0);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session->render(1.0, kBlock);
  EXPECT_NEAR(zeroCrossingFrequency(session->rendered(), kRate / 10, kRate, kRate), 440.0, 0.5);
}

// A host configures the engine as soon as it has an instance (the plug-ins at 44100 Hz
// and 1024 frames) and tells its own rate later: nothing is activated before the host's
// audio configuration (or anything else that needs the instrument) arrives.
TEST_P(EngineInstanceTest, ActivationWaitsForTheHostsConfiguration) {
  EngineSession session(engine_, dir_.path().string(), HOST_KIND_CLAP);
  ASSERT_EQ(session.createStatus(), 0);
  engine_.callLog(true);
  ASSERT_EQ(session.call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 44100, 0.0f, 1024), 0);
  EXPECT_EQ(engine_.callLog().find("instrument activated"), std::string::npos);
  IOConfiguration io;
  io.outputChannels = 2;
  io.sampleRate = 48000;
  io.maxBlockSize = 512;
  ASSERT_EQ(session.call(ENGINE_OP_SET_IO_CONFIG, &io), 0);
  ASSERT_EQ(session.call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 48000, 0.0f, 512), 0);
  ASSERT_EQ(session.call(ENGINE_OP_START_PROCESSING), 0);
  ParameterInfo* info = nullptr;
  ASSERT_EQ(session.call(ENGINE_OP_GET_PARAM_INFO, &info, nullptr, 0), 0);
  const std::string log = engine_.callLog();
  EXPECT_NE(log.find("instrument activated 48000 512\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("instrument activated"), log.rfind("instrument activated")) << log;
}

// What needs the instrument activates it, with the configuration given so far (pieces
// of at most 512 frames).
TEST_P(EngineInstanceTest, TheFirstNeedActivatesWithTheConfigurationSoFar) {
  const struct {
    const char* name;
    bool configured;
    int32_t opcode;
    const char* activation;
  } cases[] = {
      {"parameter descriptor", true, ENGINE_OP_GET_PARAM_INFO, "instrument activated 44100 512\n"},
      {"parameter value", true, ENGINE_OP_GET_PARAM_VALUE, "instrument activated 44100 512\n"},
      {"state", false, ENGINE_OP_GET_CHUNK, "instrument activated 44100 256\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EngineSession session(engine_, dir_.path().string());
    ASSERT_EQ(session.createStatus(), 0);
    if (c.configured) {
      ASSERT_EQ(session.call(ENGINE_OP_SET_RATE_AND_BLOCK, nullptr, nullptr, 44100, 0.0f, 1024), 0);
    }
    engine_.callLog(true);
    void* pointer = nullptr;
    uint32_t size = 0;
    float value = 0.0f;
    const int32_t status = c.opcode == ENGINE_OP_GET_CHUNK       ? session.call(c.opcode, &pointer, &size)
                           : c.opcode == ENGINE_OP_GET_PARAM_VALUE ? session.call(c.opcode, &value, nullptr, 0)
                                                                   : session.call(c.opcode, &pointer, nullptr, 0);
    EXPECT_EQ(status, 0);
    const std::string log = engine_.callLog();
    EXPECT_NE(log.find(c.activation), std::string::npos) << log;
  }
}

// A block the instrument cannot take (here: none is activated yet) still gives the
// engine its parameter values, which then reach the instrument.
TEST_P(EngineInstanceTest, ValuesOfABlockTheInstrumentCannotTakeAreKept) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  session.addEvent(ENGINE_EVENT_PARAM_VALUE, 5, 0.75f, 10);
  EXPECT_EQ(session.processBlock(64), cadenzo::kStatusNotActivated);
  EXPECT_FLOAT_EQ(session.parameter(5), 0.75f);
  ASSERT_EQ(session.start(kRate, kBlock), 0);
  engine_.callLog(true);
  ASSERT_EQ(session.processBlock(kBlock), 0);
  EXPECT_NE(engine_.callLog().find("instrument parameter 773 = 0.75\n"), std::string::npos);
}

// One instrument call takes at most an engine list of events. A block full of them, on
// top of parameter changes the engine sends at its start, reaches the instrument in
// turns: its last event, the note-off, still ends the note.
TEST_P(EngineInstanceTest, ANoteOffBeyondWhatOneInstrumentCallTakesEndsTheNote) {
  auto session = startSession(kRate, kBlock);
  session->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session->render(0.1, kBlock);
  for (int32_t index = 0; index < 16; ++index)  // their own values again
    ASSERT_EQ(session->call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, index, session->parameter(index)), 0);
  constexpr uint32_t kControllers = EngineEventBuffer::kCapacity - 1;
  for (uint32_t i = 0; i < kControllers; ++i) session->addMidiEvent(0xB0, 1, 0, i * kBlock / kControllers);
  session->addEvent(ENGINE_EVENT_NOTE_OFF, kA4, 0.0f, kBlock - 1);
  ASSERT_EQ(session->processBlock(kBlock), 0);
  session->render(0.5, kBlock);
  EXPECT_LT(peakLevel(session->rendered(), session->rendered().size() - kRate / 4), 1e-3);
}

TEST_P(EngineInstanceTest, TwoInstancesRenderIndependently) {
  auto first = startSession(kRate, kBlock);
  auto second = startSession(kRate, kBlock);
  first->addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  second->addEvent(ENGINE_EVENT_NOTE_ON, kA4 + 7, 0.8f, 0);  // E5
  for (int block = 0; block < kRate / static_cast<int>(kBlock); ++block) {
    first->processBlock(kBlock);
    second->processBlock(kBlock);
  }
  EXPECT_NEAR(zeroCrossingFrequency(first->rendered(), kRate / 10, kRate, kRate), 440.0, 0.5);
  EXPECT_NEAR(zeroCrossingFrequency(second->rendered(), kRate / 10, kRate, kRate), 659.255, 0.5);
}

TEST_P(EngineInstanceTest, DestroyWithoutProcessingEverStartedIsClean) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
}

TEST_P(EngineInstanceTest, OpeningAFileNeedsARegularFile) {
  auto session = startSession(kRate, kBlock);
  // A short PSG song that every instrument may take.
  testing_support::VGMBuilder builder(0x171);
  builder.set32(0x0C, 3579545).totalSamples(735);
  builder.commands(testing_support::vgmBytes({0x50, 0x9F, 0x62, 0x50, 0xBF, 0x66}));
  const std::string song = dir_.write("song.vgm", builder.bytes());
  EXPECT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(song.c_str())), 0);
  EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(dir_.path().c_str())), 0);
  EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, nullptr), 0);
}

namespace {

// The message boxes the engine asks its host to show, as "kind title: content".
int32_t keepMessageBoxes(int32_t id, void* p1, void* p2, int32_t i1, int32_t, int32_t, float, void* user) {
  if (id != HOSTOP_MESSAGE_BOX) return 2;
  static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(i1) + " " + static_cast<const char*>(p1) +
                                                          ": " + static_cast<const char*>(p2));
  return 0;
}

}  // namespace

// A path the engine will not hand to the instrument is explained to the host as an
// error message box; what the console instrument answers about a file it refuses, or
// plays only in part, reaches the host the same way.
TEST_P(EngineInstanceTest, TheHostIsToldWhyAFileIsRefused) {
  auto session = startSession(kRate, kBlock);
  std::vector<std::string> boxes;
  session->call(ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&keepMessageBoxes), &boxes, 128);
  EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(dir_.file("gone.vgm").c_str())), 0);
  EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>("/dev/zero")), 0);
  ASSERT_GE(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "2 Cannot play gone.vgm: The file does not exist");
  EXPECT_EQ(boxes[1], "2 Cannot play zero: This is not a regular file");
  if (std::string(GetParam().name) != "Console") return;

  boxes.clear();
  testing_support::VGMBuilder opm(0x171);
  opm.set32(0x30, 3579545).totalSamples(735);
  opm.commands(testing_support::vgmBytes({0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x66}));
  EXPECT_NE(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(dir_.write("opm.vgm", opm.bytes()).c_str())), 0);
  testing_support::VGMBuilder mixed(0x171);
  mixed.set32(0x0C, 3579545).set32(0x30, 3579545).totalSamples(735);
  mixed.commands(testing_support::vgmBytes({0x50, 0x9F, 0x54, 0x08, 0x00, 0x62, 0x54, 0x08, 0x78, 0x50, 0xBF, 0x66}));
  EXPECT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(dir_.write("mixed.vgm", mixed.bytes()).c_str())), 0);
  EXPECT_EQ(boxes, (std::vector<std::string>{
                       "2 Cannot play opm.vgm: Nothing to play: the file uses only YM2151, which this instrument "
                       "does not emulate",
                       "1 mixed.vgm: Not played: YM2151 (not emulated)"}));
}

// Before the instrument is activated nothing plays: the events of such a block are
// counted, and the host hears how many on its next control call, never on the audio
// thread.
TEST_P(EngineInstanceTest, EventsBeforeActivationAreToldOnTheNextControlCall) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  std::vector<std::string> boxes;
  session.call(ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&keepMessageBoxes), &boxes, 128);
  session.addEvent(ENGINE_EVENT_NOTE_ON, kA4, 0.8f, 0);
  session.addEvent(ENGINE_EVENT_PARAM_VALUE, 5, 0.75f, 0);
  session.addMidiEvent(0x80, kA4, 0, 10);
  EXPECT_EQ(session.processBlock(64), cadenzo::kStatusNotActivated);
  EXPECT_EQ(boxes, std::vector<std::string>{});
  EXPECT_FLOAT_EQ(session.parameter(5), 0.75f);
  EXPECT_EQ(boxes, std::vector<std::string>{
                       "0 Events not played: 2 note or controller events came before the instrument was ready "
                       "and did not play."});
  session.parameter(5);
  EXPECT_EQ(boxes.size(), 1u) << "told once";
}

INSTANTIATE_TEST_SUITE_P(Instruments, EngineInstanceTest, testing::ValuesIn(instrumentLibraries()),
                         [](const auto& info) { return info.param.name; });

namespace {

class ConsoleEngineTest : public EngineTest {};

}  // namespace

// While processing is stopped no block comes: a patch opened then is the instrument's at
// once, and the saved state and the parameter values hold it, before and after
// processing starts again.
TEST_P(ConsoleEngineTest, APatchOpenedWhileProcessingIsStoppedIsInTheSavedState) {
  constexpr int32_t kAlgorithmA = 64;  // engine parameter of instrument A's algorithm
  constexpr float kFileAlgorithm = 5.0f;
  auto session = startSession(kRate, kBlock);
  session->render(0.05, kBlock);
  ASSERT_NE(session->parameter(kAlgorithmA), kFileAlgorithm);
  ASSERT_EQ(session->call(ENGINE_OP_STOP_PROCESSING), 0);
  const std::string patch = dir_.write("voice.tfi", testing_support::tfiImage());
  ASSERT_EQ(session->call(ENGINE_OP_OPEN_FILE, const_cast<char*>(patch.c_str())), 0);
  cadenzo::EngineState saved;
  const std::vector<uint8_t> chunk = session->chunk();
  ASSERT_TRUE(cadenzo::decodeState(chunk.data(), chunk.size(), cadenzo::kEngineParameterCount, saved));
  EXPECT_EQ(saved.values[kAlgorithmA], kFileAlgorithm);
  EXPECT_EQ(session->parameter(kAlgorithmA), kFileAlgorithm);
  ASSERT_EQ(session->call(ENGINE_OP_START_PROCESSING), 0);
  session->render(0.05, kBlock);
  EXPECT_EQ(session->parameter(kAlgorithmA), kFileAlgorithm);
}

INSTANTIATE_TEST_SUITE_P(Instruments, ConsoleEngineTest,
                         testing::Values(InstrumentLibrary{"Console", KORVIX_INSTRUMENT_LIBRARY}),
                         [](const auto& info) { return info.param.name; });
