// The engine's entry point: library opcodes, handles, records a host hands over, the
// host callback and the test hooks.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "EngineHost.h"

using namespace zelvane;
using namespace cadenzo_test;

namespace {

// Records the arguments of the latest host callback and how many callbacks came in; the engine
// receives it as the user pointer.
struct CallbackLog {
  int32_t id = 0;
  int32_t i1 = 0, i2 = 0, i3 = 0;
  float f = 0.0f;
  int calls = 0;
};

// Replaces the log with this call's arguments and adds one to the count. Its return value 2
// reaches CallbackArguments::answer, as checked after the first fire.
int32_t recordCallback(int32_t id, void*, void*, int32_t i1, int32_t i2, int32_t i3, float f, void* user) {
  auto* log = static_cast<CallbackLog*>(user);
  *log = {id, i1, i2, i3, f, log->calls + 1};
  return 2;
}

// Each test runs once per instrument library, through the instantiation at the end of the file.
class CadenzoTest : public EngineTest {};

}  // namespace

TEST_P(CadenzoTest, TheVersionTextFitsTheSmallestHostBuffer) {
  ASSERT_TRUE(engine_.loaded());
  // The buffer is 8 bytes longer than kEngineDetailsTextMax and filled with 'x'. The text must end
  // within kEngineDetailsTextMax bytes, and details[kEngineDetailsTextMax] must still read 'x',
  // which shows nothing was written past the limit.
  char details[kEngineDetailsTextMax + 8];
  std::memset(details, 'x', sizeof details);
  ASSERT_EQ(engine_(nullptr, ENGINE_OP_GET_VERSION, details), 0);
  EXPECT_LT(strnlen(details, kEngineDetailsTextMax), kEngineDetailsTextMax);
  EXPECT_EQ(details[kEngineDetailsTextMax], 'x');
  // When no buffer is passed, the version opcode returns a nonzero status.
  EXPECT_NE(engine_(nullptr, ENGINE_OP_GET_VERSION), 0);
}

TEST_P(CadenzoTest, EveryHostKindCreatesAnInstance) {
  // SCOPED_TRACE tags any failure with the host kind that caused it.
  for (int32_t kind : {HOST_KIND_VST3, HOST_KIND_CLAP, HOST_KIND_STANDALONE}) {
    SCOPED_TRACE(kind);
    EngineSession session(engine_, dir_.path().string(), kind);
    EXPECT_EQ(session.createStatus(), 0);
    EXPECT_NE(session.handle(), nullptr);
  }
}

TEST_P(CadenzoTest, CreationFailsWithoutTheInstrumentLibrary) {
  // Points the library variable at a file that does not exist in the temp directory, for the
  // session's lifetime. Creation must then return a status and leave the handle null.
  testing_support::ScopedEnv missing("CADENZO_INSTRUMENT_LIBRARY", dir_.file("missing.so").c_str());
  EngineSession session(engine_, dir_.path().string());
  EXPECT_NE(session.createStatus(), 0);
  EXPECT_EQ(session.handle(), nullptr);
}

TEST_P(CadenzoTest, NullRecordsAndUnknownHandlesGiveAStatusNotACrash) {
  void* instance = nullptr;
  // The create opcode is given a null info record, then a null out pointer; each must return a
  // status.
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE, nullptr, &instance), 0);
  EngineCreateInfo info;
  EXPECT_NE(engine_(nullptr, ENGINE_OP_CREATE, &info, nullptr), 0);

  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  const int32_t opcodes[] = {ENGINE_OP_GET_PARAM_VALUE, ENGINE_OP_GET_CHUNK, ENGINE_OP_SET_CHUNK,
                             ENGINE_OP_PROPERTY,        ENGINE_OP_SET_IO_CONFIG, ENGINE_OP_GET_PARAM_INFO,
                             ENGINE_OP_GET_LATENCY,     ENGINE_OP_OPEN_FILE,   ENGINE_OP_PROCESS};
  for (int32_t opcode : opcodes) {
    SCOPED_TRACE(opcode);
    // Every instance opcode gets null records. ENGINE_GET_VERSION_INFO is passed as the integer,
    // so PROPERTY receives a selector it knows but has no record to fill.
    EXPECT_NE(session.call(opcode, nullptr, nullptr, ENGINE_GET_VERSION_INFO), 0);
  }
  // The address of a local int stands as a handle the engine never created.
  int stranger = 0;
  EXPECT_NE(engine_(&stranger, ENGINE_OP_START_PROCESSING), 0);
  EXPECT_NE(engine_(&stranger, ENGINE_OP_DESTROY), 0);
  EXPECT_NE(engine_(session.handle(), ENGINE_OP_GET_VERSION, &stranger), 0);  // library opcode on an instance

  // A block record of another version, or frames without outputs.
  ProcessBlockRecord block;
  block.version = 1;
  EXPECT_NE(session.call(ENGINE_OP_PROCESS, &block), 0);
  block.version = 2;
  // Nonzero frames with the output pointers left at their defaults.
  block.frames = 64;
  EXPECT_NE(session.call(ENGINE_OP_PROCESS, &block), 0);
  // Too many output channels for the engine.
  IOConfiguration wide;
  wide.outputChannels = 1000;
  EXPECT_NE(session.call(ENGINE_OP_SET_IO_CONFIG, &wide), 0);
}

TEST_P(CadenzoTest, PropertiesDescribeTheEngine) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  EngineVersionInfo version;
  ASSERT_EQ(session.call(ENGINE_OP_PROPERTY, &version, nullptr, ENGINE_GET_VERSION_INFO), 0);
  EXPECT_EQ(version.version, 1u);
  EXPECT_FALSE(fieldText(version.firstText).empty());
  CurrentProductInfo product;
  ASSERT_EQ(session.call(ENGINE_OP_PROPERTY, &product, nullptr, ENGINE_GET_CURRENT_PRODUCT), 0);
  EXPECT_EQ(fieldText(product.textA), "korvix MD");
  PatchRequest request;
  EXPECT_NE(session.call(ENGINE_OP_PROPERTY, &request, nullptr, ENGINE_LOAD_PATCH), 0);
  ProcessSetupRecord setup;
  // Latency is preset to 77, so reading 0 afterwards proves the call wrote the field.
  setup.latency = 77;
  EXPECT_EQ(session.call(ENGINE_OP_GET_LATENCY, &setup), 0);
  EXPECT_EQ(setup.latency, 0u);
  EXPECT_EQ(session.call(ENGINE_OP_START_PROCESSING), 0);  // without a record
  EXPECT_EQ(session.call(ENGINE_OP_START_PROCESSING, &setup), 0);
  EXPECT_EQ(session.call(ENGINE_OP_STOP_PROCESSING), 0);
}

TEST_P(CadenzoTest, TheHostCallbackIsRemovedOnlyByItsOwnFunctionAndUser) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  CallbackLog log, other;
  HostCallbackRecord record;
  record.callback = &recordCallback;
  record.user = &log;
  ASSERT_EQ(session.call(ENGINE_OP_PROPERTY, &record, nullptr, ENGINE_SET_HOST_CALLBACK), 0);

  // The log should show i1 as 3 and i3 as 5; the answer field receives the callback's return
  // value.
  cadenzo::CallbackArguments arguments{3, 4, 5, 0};
  // Fires the registered callback through the test opcode, passing HOSTOP_PARAM_EDIT and 0.5f;
  // these come back as log.id and log.f.
  auto fire = [&] {
    return engine_(session.handle(), cadenzo::CADENZO_TEST_FIRE_CALLBACK, nullptr, nullptr, &arguments,
                   HOSTOP_PARAM_EDIT, 0.5f);
  };
  ASSERT_EQ(fire(), 0);
  EXPECT_EQ(log.id, HOSTOP_PARAM_EDIT);
  EXPECT_EQ(log.i1, 3);
  EXPECT_EQ(log.i3, 5);
  EXPECT_FLOAT_EQ(log.f, 0.5f);
  EXPECT_EQ(arguments.answer, 2);

  // The right function paired with the wrong user removes nothing, so the next fire still reaches
  // log and its count goes to 2.
  EXPECT_NE(session.call(ENGINE_OP_REMOVE_HOST_CALLBACK, reinterpret_cast<void*>(&recordCallback), &other), 0);
  ASSERT_EQ(fire(), 0);
  EXPECT_EQ(log.calls, 2);
  // Only the registered function and user together remove the callback. After that, firing returns
  // a status and the count stays at 2.
  EXPECT_EQ(session.call(ENGINE_OP_REMOVE_HOST_CALLBACK, reinterpret_cast<void*>(&recordCallback), &log), 0);
  EXPECT_NE(fire(), 0);
  EXPECT_EQ(log.calls, 2);

  // The other way of registering.
  ASSERT_EQ(session.call(ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&recordCallback), &other, 10), 0);
  ASSERT_EQ(fire(), 0);
  EXPECT_EQ(other.calls, 1);
}

// The instrument reports from inside a block; the host hears of it on its next control
// call, never on the audio thread. Only the fake instrument reports on demand.
class CadenzoWithFakeTest : public testing::Test {
 protected:
  // Members are built in declaration order, so the variable is set before engine_ exists and
  // restored only after engine_ is destroyed.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv library_{"CADENZO_INSTRUMENT_LIBRARY", KORVIX_FAKE_INSTRUMENT};
  EngineLibrary engine_;
};

TEST_F(CadenzoWithFakeTest, InstrumentReportsReachTheHostOnlyOnAControlCall) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  ASSERT_EQ(session.start(48000, 256), 0);
  CallbackLog log;
  ASSERT_EQ(session.call(ENGINE_OP_SET_HOST_OPCODE, reinterpret_cast<void*>(&recordCallback), &log, 10), 0);
  // Writing parameter 0 leads the fake to report from inside the next block.
  ASSERT_EQ(session.call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 0, 1.0f), 0);
  ASSERT_EQ(session.processBlock(256), 0);
  // The block itself must not call the host.
  EXPECT_EQ(log.calls, 0);
  // A parameter read is a control call, and it delivers the pending report. The second read finds
  // nothing pending, so the count stays at 1.
  session.parameter(0);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.id, HOSTOP_PARAMS_CHANGED);
  session.parameter(0);
  EXPECT_EQ(log.calls, 1);
}

// A block the instrument fails inside is answered with a status, and the instance goes
// on: the next block plays and control calls are taken.
TEST_F(CadenzoWithFakeTest, ABlockThatThrowsIsAnsweredAndTheInstanceGoesOn) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  ASSERT_EQ(session.start(48000, 256), 0);
  session.addEvent(ENGINE_EVENT_NOTE_ON, 0, 0.8f, 0);  // the fake's faulty key
  // The failure inside the block comes back as kStatusFailed and not as a crash.
  EXPECT_EQ(session.processBlock(256), cadenzo::kStatusFailed);
  session.addEvent(ENGINE_EVENT_NOTE_ON, 69, 0.8f, 0);
  ASSERT_EQ(session.processBlock(256), 0);
  EXPECT_GT(*std::max_element(session.left().begin(), session.left().end()), 0.1f) << "the next block plays";
  // A state round trip after the failed block shows that control calls are still taken.
  EXPECT_EQ(session.setChunk(session.chunk()), 0);
}

TEST_P(CadenzoTest, InjectedFailuresLastForTheGivenNumberOfCalls) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  // Arms a failure for ENGINE_OP_GET_LATENCY: the count of 2 and status 42 follow the float. The
  // next two latency calls return 42 and the third returns 0.
  ASSERT_EQ(engine_(nullptr, cadenzo::CADENZO_TEST_FAIL_NEXT, nullptr, nullptr, nullptr, ENGINE_OP_GET_LATENCY, 0.0f,
                    2, 42),
            0);
  ProcessSetupRecord setup;
  EXPECT_EQ(session.call(ENGINE_OP_GET_LATENCY, &setup), 42);
  EXPECT_EQ(session.call(ENGINE_OP_GET_LATENCY, &setup), 42);
  EXPECT_EQ(session.call(ENGINE_OP_GET_LATENCY, &setup), 0);
}

TEST_P(CadenzoTest, TheCallLogListsEveryCallWithItsStatus) {
  EngineSession session(engine_, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  // Reading the log here keeps calls made before this point out of the later read.
  engine_.callLog(true);
  session.call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 5, 0.25f);
  session.call(ENGINE_OP_SET_PARAM_VALUE, nullptr, nullptr, 400, 0.25f);
  const std::string log = engine_.callLog(true);
  EXPECT_NE(log.find("op 17 i1=5 f=0.25 -> 0\n"), std::string::npos) << log;
  // Parameter index 400 gives status 5, and the entry records that status after the arrow.
  EXPECT_NE(log.find("op 17 i1=400 f=0.25 -> 5\n"), std::string::npos) << log;
  // The read at 204 left nothing behind, so a further read is empty.
  EXPECT_EQ(engine_.callLog(), "");
}

// The engine that ships has none of the test opcodes, and no call log in it.
TEST_P(CadenzoTest, TheShippedEngineHasNoTestHooks) {
  // A second library, loaded from the shipped build beside the fixture's test build.
  EngineLibrary shipped(KORVIX_SHIPPED_ENGINE);
  ASSERT_TRUE(shipped.loaded());
  EngineSession session(shipped, dir_.path().string());
  ASSERT_EQ(session.createStatus(), 0);
  cadenzo::CallbackArguments arguments;
  EXPECT_NE(shipped(session.handle(), cadenzo::CADENZO_TEST_FIRE_CALLBACK, nullptr, nullptr, &arguments,
                    HOSTOP_PARAMS_CHANGED),
            0);
  EXPECT_NE(shipped(nullptr, cadenzo::CADENZO_TEST_FAIL_NEXT, nullptr, nullptr, nullptr, ENGINE_OP_GET_LATENCY, 0.0f,
                    2, 42),
            0);
  ProcessSetupRecord setup;
  EXPECT_EQ(session.call(ENGINE_OP_GET_LATENCY, &setup), 0) << "no failure was armed";
  // text and size are preset to null and 7, so values left unchanged show the refused call wrote
  // nothing.
  const char* text = nullptr;
  uint32_t size = 7;
  EXPECT_NE(shipped(nullptr, cadenzo::CADENZO_TEST_CALL_LOG, &text, &size), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(size, 7u);

  // Reads the whole file into memory. A missing or empty file counts as not containing the needle,
  // so the check on the test build also proves that its file was found.
  const auto contains = [](const char* path, const std::string& needle) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return !bytes.empty() && bytes.find(needle) != std::string::npos;
  };
  EXPECT_TRUE(contains(KORVIX_CADENZO_ENGINE, "op %d i1=%d")) << "the test build keeps its call log";
  EXPECT_FALSE(contains(KORVIX_SHIPPED_ENGINE, "op %d i1=%d"));
}

// Names each instantiation after its library's name field.
INSTANTIATE_TEST_SUITE_P(Instruments, CadenzoTest, testing::ValuesIn(instrumentLibraries()),
                         [](const auto& info) { return info.param.name; });
