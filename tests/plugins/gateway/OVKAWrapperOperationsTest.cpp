// The engine operations the front ends use: processing, parameters and their cache,
// chunks, the editor view and callback registration.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GatewaySandbox.h"
#include "HostTransport.h"
#include "OVKAWrapper.h"

using namespace zelvane;
using gateway_test::GatewaySandbox;
using gateway_test::startWrapper;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

// Has the host-callback signature. It appends each operation id to the vector passed as user data,
// so the test can see which ids reached it.
int32_t recordingCallback(int32_t id, void*, void*, int32_t, int32_t, int32_t, float, void* user) {
  static_cast<std::vector<int32_t>*>(user)->push_back(id);
  return 0;
}

// Like the extras fixture, but the wrapper starts as a VST 3 host. It also checks at the end that
// no bad handles were counted.
class Operations : public testing::Test {
 protected:
  Operations() {
    wrapper = startWrapper(HOST_KIND_VST3);
    instance = wrapper->engineInstance();
    script().calls.clear();
  }
  ~Operations() override { EXPECT_EQ(script().badHandles, 0); }

  // The scripted engine's own parameter storage for this instance. Writing to it changes what
  // later reads return.
  std::vector<float>& engineValues() { return script().instance(instance)->parameters; }
  // Returns an empty string when the log has no entries, so tests can compare against it safely.
  std::string lastLogEntry() const {
    const auto entries = sandbox.logEntries();
    return entries.empty() ? "" : entries.back();
  }

  GatewaySandbox sandbox;
  std::unique_ptr<OVKAWrapper> wrapper;
  void* instance = nullptr;
};

}  // namespace

// ---- Processing ----

struct ProcessingCase {
  const char* name;
  std::function<bool(OVKAWrapper&)> run;
  std::vector<int32_t> opcodes;
  // Failing this opcode is what must make the operation return false.
  int32_t failing;  // the opcode whose failure makes the operation fail
};

class ProcessingOperations : public Operations, public testing::WithParamInterface<ProcessingCase> {};

// Each operation first succeeds and sends its opcodes to the instance. Then its failing opcode
// answers 21, the operation returns false, and the same opcodes are still sent.
TEST_P(ProcessingOperations, SendTheirOpcodesAndReportTheStatus) {
  const ProcessingCase& c = GetParam();
  EXPECT_TRUE(c.run(*wrapper));
  EXPECT_EQ(script().opcodes(), c.opcodes);
  for (const Call& call : script().calls) EXPECT_EQ(call.handle, instance);
  script().calls.clear();
  script().fail(c.failing, 21);
  EXPECT_FALSE(c.run(*wrapper));
  EXPECT_EQ(script().opcodes(), c.opcodes);
}

// A global, so the lambdas in the table, which capture nothing, can pass a setup record.
ProcessSetupRecord gSetup;

INSTANTIATE_TEST_SUITE_P(
    Table, ProcessingOperations,
    testing::Values(
        ProcessingCase{"IOConfiguration", [](OVKAWrapper& w) { return w.setIOConfiguration(48000, 512, 1, 2); },
                       {ENGINE_OP_SET_IO_CONFIG}, ENGINE_OP_SET_IO_CONFIG},
        ProcessingCase{"StartProcessing",
                       [](OVKAWrapper& w) { return w.startProcessing(48000, 512, false, &gSetup); },
                       {ENGINE_OP_SET_RATE_AND_BLOCK, ENGINE_OP_START_PROCESSING}, ENGINE_OP_START_PROCESSING},
        ProcessingCase{"StopProcessing", [](OVKAWrapper& w) { return w.stopProcessing(); },
                       {ENGINE_OP_STOP_PROCESSING}, ENGINE_OP_STOP_PROCESSING},
        ProcessingCase{"Latency", [](OVKAWrapper& w) { return w.getLatency(&gSetup); }, {ENGINE_OP_GET_LATENCY},
                       ENGINE_OP_GET_LATENCY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Operations, RecordsOfTheProcessingCalls) {
  ASSERT_TRUE(wrapper->setIOConfiguration(48000, 512, 1, 2));
  // The I/O record holds 1, the input and output channel counts, another 1, the sample rate and
  // the largest block size.
  const auto io = script().calls.at(0).recordAs<IOConfiguration>();
  EXPECT_EQ(io.one, 1u);
  EXPECT_EQ(io.inputChannels, 1u);
  EXPECT_EQ(io.outputChannels, 2u);
  EXPECT_EQ(io.alsoOne, 1u);
  EXPECT_EQ(io.sampleRate, 48000u);
  EXPECT_EQ(io.maxBlockSize, 512u);

  script().calls.clear();
  ProcessSetupRecord setup;
  ASSERT_TRUE(wrapper->startProcessing(96000, 256, true, &setup));
  // The first call carries the rate as the integer and the block size as the short. The second
  // call carries the setup record and the flag as 0 or 1.
  EXPECT_EQ(script().calls.at(0).i1, 96000);
  EXPECT_EQ(script().calls.at(0).s1, 256);
  EXPECT_EQ(script().calls.at(1).p1, &setup);
  EXPECT_EQ(script().calls.at(1).i1, 1);
  EXPECT_EQ(script().calls.at(1).record.size(), sizeof(ProcessSetupRecord));
  EXPECT_TRUE(wrapper->startProcessing(44100, 1024, false, nullptr));  // CLAP: no record
  EXPECT_EQ(script().calls.back().p1, nullptr);
  EXPECT_EQ(script().calls.back().i1, 0);

  // A refused rate is counted (a CLAP host starts processing on its audio thread) and
  // processing still starts; the count is logged from a control call.
  const size_t linesBefore = sandbox.logEntries().size();
  // A refused rate is counted silently and processing still starts. logAudioThreadErrors then
  // writes the last status and the count in one entry.
  script().fail(ENGINE_OP_SET_RATE_AND_BLOCK, 12);
  EXPECT_TRUE(wrapper->startProcessing(44100, 1024, false, nullptr));
  EXPECT_EQ(sandbox.logEntries().size(), linesBefore);
  wrapper->logAudioThreadErrors();
  EXPECT_EQ(lastLogEntry(), "E:engine error:12 (1 call on the audio thread)");

  setup.latency = 0;
  EXPECT_TRUE(wrapper->getLatency(&setup));
  // The scripted engine reports a latency of 64 into the record.
  EXPECT_EQ(setup.latency, 64u);
}

TEST_F(Operations, ProcessBlockPassesTheRecordAndCountsAFailure) {
  EngineEventBuffer events;
  HostTransport transport;
  ProcessBlockRecord block;
  block.events = &events;
  block.transport = &transport;
  block.frames = 128;
  wrapper->processBlock(&block);
  ASSERT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_PROCESS});
  EXPECT_EQ(script().calls[0].p1, &block);
  const auto sent = script().calls[0].recordAs<ProcessBlockRecord>();
  // The wrapper writes version 2 into the block record and leaves the inputs null; the events
  // pointer and the 128 frames pass through.
  EXPECT_EQ(sent.version, 2u);
  EXPECT_EQ(sent.events, &events);
  EXPECT_EQ(sent.inputs, nullptr);
  EXPECT_EQ(sent.frames, 128u);
  const size_t linesBefore = sandbox.logEntries().size();
  wrapper->processBlock(&block);
  wrapper->logAudioThreadErrors();
  EXPECT_EQ(sandbox.logEntries().size(), linesBefore);  // success counts nothing
  // The audio thread writes no log: failures are counted, the last status kept, and the
  // report comes from a control call, once.
  script().fail(ENGINE_OP_PROCESS, 13);
  wrapper->processBlock(&block);
  wrapper->processBlock(&block);
  EXPECT_EQ(sandbox.logEntries().size(), linesBefore);
  // Each of the two failures adds to the count, and the status 13 is kept for the report.
  EXPECT_EQ(wrapper->audioReport().engineErrors.load(), 2u);
  wrapper->logAudioThreadErrors();
  EXPECT_EQ(lastLogEntry(), "E:engine error:13 (2 calls on the audio thread)");
  wrapper->logAudioThreadErrors();
  // The second report adds nothing, because the first one used up the count.
  EXPECT_EQ(sandbox.logEntries().size(), linesBefore + 1);
}

// ---- Parameters ----

TEST_F(Operations, SettingConvertsThroughTheDescriptorAndCaches) {
  const struct {
    uint16_t index;
    bool normalized;
    float value;
    float sent;  // plain value
  } cases[] = {
      {0, true, 0.25f, 2.5f},   // continuous 0..10
      {0, false, 7.0f, 7.0f},   // plain passes through
      {1, false, 0.3f, 1.0f},   // boolean: non-zero is "on"
      {1, true, 0.0f, 0.0f},    // boolean: zero is "off"
      {2, true, 0.6f, 2.0f},    // list of four: rounded to an item
      {9, true, 0.5f, 0.5f},    // continuous 0..1
  };
  // Each set first asks the engine for the parameter's descriptor, then sends the plain value. For
  // example, 0.25 on 0..10 becomes 2.5. On a four-item list, 0.6 times 3 is 1.8, which rounds to
  // item 2. Both the cache and the engine end up holding the plain value.
  for (const auto& c : cases) {
    script().calls.clear();
    wrapper->setParameterNormalized(c.index, c.normalized, c.value);
    ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_GET_PARAM_INFO, ENGINE_OP_SET_PARAM_VALUE}));
    EXPECT_EQ(script().calls[0].i1, c.index);
    EXPECT_EQ(script().calls[1].i1, c.index);
    EXPECT_FLOAT_EQ(script().calls[1].f, c.sent) << c.index;
    EXPECT_FLOAT_EQ(wrapper->cachedParameterValue(c.index), c.sent);
    EXPECT_FLOAT_EQ(engineValues()[c.index], c.sent);
  }
}

// When the descriptor cannot be read, the value is sent and cached as given. The error is added to
// the audio report with status 14 instead of being logged.
TEST_F(Operations, SettingWithoutADescriptorSendsTheValueAsGiven) {
  const size_t linesBefore = sandbox.logEntries().size();
  script().fail(ENGINE_OP_GET_PARAM_INFO, 14, 0);
  wrapper->setParameterNormalized(0, true, 0.25f);
  EXPECT_FLOAT_EQ(engineValues()[0], 0.25f);
  EXPECT_FLOAT_EQ(wrapper->cachedParameterValue(0), 0.25f);
  // The VST 3 processor sets values on the audio thread: the failure is counted, not logged.
  EXPECT_EQ(sandbox.logEntries().size(), linesBefore);
  EXPECT_EQ(wrapper->audioReport().engineErrors.load(), 1u);
  EXPECT_EQ(wrapper->audioReport().lastEngineError.load(), 14);
}

// Index 300 is past the last index (299) and is rejected before any engine call. changed is
// cleared and 0 is returned.
TEST_F(Operations, IndicesAtOrAboveTheCountAreIgnored) {
  wrapper->setParameterNormalized(300, true, 0.5f);
  bool changed = true;
  EXPECT_EQ(wrapper->getParameterNormalized(300, true, &changed), 0.0f);
  EXPECT_FALSE(changed);
  EXPECT_TRUE(script().calls.empty());
  EXPECT_EQ(wrapper->cachedParameterValue(300), 0.0f);
}

// A read compares the engine's plain value with the cache and then stores it. Plain 5.0 first
// differs from the cache's 0, and reading it normalised on 0..10 gives 0.5. A second read of the
// same value, normalised or plain, is not flagged.
TEST_F(Operations, ReadingFlagsChangesAgainstTheCache) {
  bool changed = false;
  engineValues()[0] = 5.0f;
  EXPECT_FLOAT_EQ(wrapper->getParameterNormalized(0, true, &changed), 0.5f);
  EXPECT_TRUE(changed);
  EXPECT_FLOAT_EQ(wrapper->getParameterNormalized(0, true, &changed), 0.5f);
  EXPECT_FALSE(changed);  // same value twice: flagged once
  EXPECT_FLOAT_EQ(wrapper->getParameterNormalized(0, false, &changed), 5.0f);
  EXPECT_FALSE(changed);
  EXPECT_FLOAT_EQ(wrapper->cachedParameterValue(0), 5.0f);

  engineValues()[0] = 6.0f;
  wrapper->getParameterNormalized(0, true, &changed);
  EXPECT_TRUE(changed);

  // NaN never compares equal, so this index is flagged on every read.
  engineValues()[3] = NAN;  // never equal to the cache
  wrapper->getParameterNormalized(3, true, &changed);
  EXPECT_TRUE(changed);
  wrapper->getParameterNormalized(3, true, &changed);
  EXPECT_TRUE(changed);

  // Booleans read plain come back as 0 or 1; list items normalised.
  engineValues()[1] = 1.0f;
  EXPECT_EQ(wrapper->getParameterNormalized(1, false, &changed), 1.0f);
  engineValues()[2] = 2.0f;
  // A list value is normalised as item over (items - 1): item 2 of four gives 2/3.
  EXPECT_FLOAT_EQ(wrapper->getParameterNormalized(2, true, &changed), 2.0f / 3.0f);

  // A value set here and read back unchanged is no change.
  wrapper->setParameterNormalized(4, false, 0.75f);
  EXPECT_FLOAT_EQ(wrapper->getParameterNormalized(4, true, &changed), 0.75f);
  EXPECT_FALSE(changed);
}

// A read that fails returns 0. Because 0 differs from the cached 5.0, the read is flagged as a
// change, 0 is cached, and the error is logged.
TEST_F(Operations, AFailedReadUsesThePresetZero) {
  engineValues()[0] = 5.0f;
  wrapper->getParameterNormalized(0, false, nullptr);
  script().fail(ENGINE_OP_GET_PARAM_VALUE, 15, 0);
  bool changed = false;
  EXPECT_EQ(wrapper->getParameterNormalized(0, false, &changed), 0.0f);
  EXPECT_TRUE(changed);
  EXPECT_EQ(wrapper->cachedParameterValue(0), 0.0f);
  EXPECT_EQ(sandbox.logEntries().back(), "E:engine error:15");
}

TEST_F(Operations, ChunksRoundTripAndRefreshTheCache) {
  void* bytes = nullptr;
  const uint32_t size = wrapper->getChunk(&bytes);
  ASSERT_GT(size, 8u);
  ASSERT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_GET_CHUNK});
  std::vector<uint8_t> saved(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);

  // Put values 0.75 at index 5 and 0.25 at index 299 into the saved state.
  const float five = 0.75f, last = 0.25f;
  // In the chunk, the value for index i is a float at byte 8 + 4*i.
  std::memcpy(&saved[8 + 4 * 5], &five, 4);
  std::memcpy(&saved[8 + 4 * 299], &last, 4);
  script().calls.clear();
  script().fail(ENGINE_OP_GET_PARAM_VALUE, 16, 7);
  engineValues()[7] = 0.5f;
  // Loading a chunk sends its size, then reads all 300 values back in index order. The failed read
  // at index 7 caches 0 instead of the engine's 0.5.
  EXPECT_TRUE(wrapper->setChunk(saved.data(), size));
  const auto opcodes = script().opcodes();
  ASSERT_EQ(opcodes.size(), 301u);
  EXPECT_EQ(opcodes[0], ENGINE_OP_SET_CHUNK);
  EXPECT_EQ(script().calls[0].i1, static_cast<int32_t>(size));
  for (size_t i = 1; i < opcodes.size(); ++i) {
    EXPECT_EQ(opcodes[i], ENGINE_OP_GET_PARAM_VALUE);
    EXPECT_EQ(script().calls[i].i1, static_cast<int32_t>(i - 1));
  }
  EXPECT_EQ(wrapper->cachedParameterValue(5), 0.75f);
  EXPECT_EQ(wrapper->cachedParameterValue(299), 0.25f);
  EXPECT_EQ(wrapper->cachedParameterValue(7), 0.0f);  // the failed read

  // A refused chunk still re-reads every value.
  script().calls.clear();
  uint8_t garbage[4] = {1, 2, 3, 4};
  EXPECT_FALSE(wrapper->setChunk(garbage, sizeof garbage));
  EXPECT_EQ(script().opcodes().size(), 301u);

  // When the engine cannot give a chunk, the size returned is 0.
  script().fail(ENGINE_OP_GET_CHUNK, 17);
  EXPECT_EQ(wrapper->getChunk(&bytes), 0u);
}

// copyChunk keeps a snapshot, and getChunk returns that snapshot without calling the engine. A
// failed copy drops the snapshot, and the next getChunk asks the engine again.
TEST_F(Operations, TheOwnChunkCopyTakesTheEnginesPlace) {
  engineValues()[1] = 1.0f;
  const uint32_t size = wrapper->copyChunk();
  ASSERT_GT(size, 0u);
  engineValues()[1] = 0.0f;  // the engine moves on; the copy does not
  script().calls.clear();
  void* bytes = nullptr;
  ASSERT_EQ(wrapper->getChunk(&bytes), size);
  EXPECT_TRUE(script().calls.empty());
  float copied = 0.0f;
  // Index 1's value sits at byte 8 + 4; it still reads 1.0 from the snapshot.
  std::memcpy(&copied, static_cast<uint8_t*>(bytes) + 8 + 4, 4);
  EXPECT_EQ(copied, 1.0f);

  script().fail(ENGINE_OP_GET_CHUNK, 18);
  EXPECT_EQ(wrapper->copyChunk(), 0u);  // a failed copy drops the old one
  script().failures.clear();
  script().calls.clear();
  EXPECT_GT(wrapper->getChunk(&bytes), 0u);
  EXPECT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_GET_CHUNK});
}

// ---- Editor ----

TEST_F(Operations, SizeQueryBeforeAnyWindowCreatesTheViewWithoutOwner) {
  // With no view yet, the size query first creates a view with no handle, passing the data
  // folder's Product.xml and the instance. It then asks that view for its size, which the scripted
  // engine gives as 640 by 480. No owner is recorded.
  int32_t width = -1, height = -1;
  ASSERT_TRUE(wrapper->getEditorSize(&width, &height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_CREATE_VIEW, ENGINE_OP_GET_VIEW_SIZE}));
  const Call& create = script().calls[0];
  EXPECT_EQ(create.handle, nullptr);
  EXPECT_EQ(create.text, sandbox.dataFolder() + "/Product.xml");
  EXPECT_EQ(create.p3, instance);
  EXPECT_EQ(script().calls[1].handle, wrapper->engineView());
  EXPECT_NE(wrapper->engineView(), nullptr);
  EXPECT_EQ(wrapper->editorOwner(), nullptr);

  script().calls.clear();
  // A failed size query leaves both outputs alone and keeps the view, so only the size opcode is
  // sent again.
  script().fail(ENGINE_OP_GET_VIEW_SIZE, 19);
  width = height = -1;
  EXPECT_FALSE(wrapper->getEditorSize(&width, &height));
  EXPECT_EQ(width, -1);
  EXPECT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_GET_VIEW_SIZE});  // the view is kept
}

TEST_F(Operations, OpeningAndClosingTheEditor) {
  int owner = 0, otherOwner = 0;
  void* ownerPointer = &owner;
  uint64_t parent = 0x4A00007;
  // Opening creates the view, opens its window with the parent, then attaches the view to the
  // instance. The pointed-to owner becomes the editor owner.
  ASSERT_TRUE(wrapper->openEditor(&ownerPointer, &parent, false));
  ASSERT_EQ(script().opcodes(),
            (std::vector<int32_t>{ENGINE_OP_CREATE_VIEW, ENGINE_OP_OPEN_VIEW_WINDOW, ENGINE_OP_ATTACH_VIEW}));
  void* view = wrapper->engineView();
  const Call& open = script().calls[1];
  EXPECT_EQ(open.handle, view);
  EXPECT_EQ(open.p1, &parent);
  EXPECT_EQ(open.recordAs<uint64_t>(), parent);
  // With the flag false, the window call carries 0 and 8 as its shorts. The second open below,
  // with the flag true, sends 0 as the second short.
  EXPECT_EQ(open.s1, 0);
  EXPECT_EQ(open.s2, 8);
  EXPECT_EQ(script().calls[2].handle, instance);
  EXPECT_EQ(script().calls[2].p1, view);
  EXPECT_EQ(wrapper->editorOwner(), &owner);
  EXPECT_TRUE(script().view(view)->attached);

  // A second window: noticed, the owner replaced, the window opened again.
  script().calls.clear();
  ownerPointer = &otherOwner;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(wrapper->openEditor(&ownerPointer, &parent, true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "host wants to create second window?\n");
  EXPECT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_OPEN_VIEW_WINDOW, ENGINE_OP_ATTACH_VIEW}));
  EXPECT_EQ(script().calls[0].s2, 0);  // flag set
  EXPECT_EQ(wrapper->editorOwner(), &otherOwner);

  script().calls.clear();
  // Closing detaches from the instance, then destroys the view, and clears both the view and the
  // owner. A second close finds no view, returns false and calls nothing.
  EXPECT_TRUE(wrapper->closeEditor());
  ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_DETACH_VIEW, ENGINE_OP_DESTROY_VIEW}));
  EXPECT_EQ(script().calls[0].handle, instance);
  EXPECT_EQ(script().calls[0].p1, view);
  EXPECT_EQ(script().calls[1].handle, view);
  EXPECT_EQ(wrapper->engineView(), nullptr);
  EXPECT_EQ(wrapper->editorOwner(), nullptr);
  EXPECT_TRUE(script().views.empty());

  script().calls.clear();
  EXPECT_FALSE(wrapper->closeEditor());
  EXPECT_TRUE(script().calls.empty());
}

// Even when both detach and destroy are refused, the view is dropped and true is returned; each
// refusal is logged in order.
TEST_F(Operations, ClosingClearsTheViewEvenWhenTheEngineRefuses) {
  int32_t width = 0, height = 0;
  ASSERT_TRUE(wrapper->getEditorSize(&width, &height));
  script().fail(ENGINE_OP_DETACH_VIEW, 22);
  script().fail(ENGINE_OP_DESTROY_VIEW, 24);
  EXPECT_TRUE(wrapper->closeEditor());
  EXPECT_EQ(wrapper->engineView(), nullptr);
  const auto entries = sandbox.logEntries();
  EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
            (std::vector<std::string>{"E:engine error:22", "E:engine error:24"}));
  script().views.clear();  // the refusing engine kept its view
}

// If the view cannot be created, no window is opened or attached, the owner stays null and the
// error is logged.
TEST_F(Operations, ViewCreationFailureLeavesNoView) {
  script().fail(ENGINE_OP_CREATE_VIEW, 23);
  void* owner = this;
  uint64_t parent = 1;
  EXPECT_FALSE(wrapper->openEditor(&owner, &parent, false));
  EXPECT_EQ(wrapper->engineView(), nullptr);
  EXPECT_EQ(wrapper->editorOwner(), nullptr);
  EXPECT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_CREATE_VIEW});
  EXPECT_EQ(sandbox.logEntries().back(), "E:engine error:23");
}

// Descriptor and timer events are dropped while there is no view. With a view, each is forwarded
// with its number, and the timer goes to the view; a failed timer call is logged.
TEST_F(Operations, DescriptorAndTimerForwardingNeedAView) {
  wrapper->onEditorFd(5);
  wrapper->onEditorTimer(7);
  EXPECT_TRUE(script().calls.empty());
  ASSERT_TRUE(wrapper->ensureView());
  script().calls.clear();
  wrapper->onEditorFd(5);
  wrapper->onEditorTimer(7);
  ASSERT_EQ(script().opcodes(), (std::vector<int32_t>{ENGINE_OP_VIEW_FD, ENGINE_OP_VIEW_TIMER}));
  EXPECT_EQ(script().calls[0].i1, 5);
  EXPECT_EQ(script().calls[1].i1, 7);
  EXPECT_EQ(script().calls[1].handle, wrapper->engineView());
  script().fail(ENGINE_OP_VIEW_TIMER, 44);
  wrapper->onEditorTimer(7);
  EXPECT_EQ(sandbox.logEntries().back(), "E:engine error:44");
  wrapper->closeEditor();
}

// ---- Host callbacks ----

TEST_F(Operations, RegisteringAndRemovingACallback) {
  // Registration sends property 0x10007 with a record of the callback, its user data and the
  // capability mask. After that, the engine's host calls reach the callback.
  std::vector<int32_t> received;
  EXPECT_TRUE(wrapper->registerHostCallback(&recordingCallback, &received, 0xF0));
  ASSERT_EQ(script().sequence(), (std::vector<std::pair<int32_t, int32_t>>{{ENGINE_OP_PROPERTY, 0x10007}}));
  const auto record = script().calls[0].recordAs<HostCallbackRecord>();
  EXPECT_EQ(record.callback, &recordingCallback);
  EXPECT_EQ(record.user, &received);
  EXPECT_EQ(record.capabilities, 0xF0);
  EXPECT_EQ(script().callHost(HOSTOP_PARAMS_CHANGED), 0);
  EXPECT_EQ(received, std::vector<int32_t>{HOSTOP_PARAMS_CHANGED});

  script().calls.clear();
  // Removal sends the same callback and user pointer. Afterwards the scripted engine answers -1
  // because no callback is left.
  wrapper->unregisterHostCallback(&recordingCallback, &received);
  ASSERT_EQ(script().opcodes(), std::vector<int32_t>{ENGINE_OP_REMOVE_HOST_CALLBACK});
  EXPECT_EQ(script().calls[0].p1, reinterpret_cast<void*>(&recordingCallback));
  EXPECT_EQ(script().calls[0].p2, &received);
  EXPECT_EQ(script().callHost(HOSTOP_PARAMS_CHANGED), -1);  // gone
}

TEST_F(Operations, LogLineWritesInformationAndErrorsOnly) {
  // Level 1 is written as "I:" and level 2 as "E:"; levels 0 and 3 write nothing.
  OVKAWrapper::logLine("front end info", 1);
  OVKAWrapper::logLine("front end error", 2);
  OVKAWrapper::logLine("ignored", 0);
  OVKAWrapper::logLine("ignored", 3);
  const auto entries = sandbox.logEntries();
  EXPECT_EQ(std::vector<std::string>(entries.end() - 2, entries.end()),
            (std::vector<std::string>{"I:front end info", "E:front end error"}));
}

// ---- Without an engine ----

TEST(WithoutEngine, EveryOperationFailsWithoutCallingIt) {
  // A wrapper that was never started fails every operation. Each one returns false, zero or null,
  // leaves its outputs untouched (width stays 3, name stays "x"), clears changed, and makes no
  // engine call. Opcode 36 returns a non-zero status.
  GatewaySandbox sandbox;
  OVKAWrapper wrapper;  // never started
  ProcessSetupRecord setup;
  ProcessBlockRecord block;
  void* data = nullptr;
  int32_t width = 3, height = 4;
  uint64_t parent = 0;
  void* owner = nullptr;
  bool changed = true;
  char name[8] = "x";
  zvnstring text;
  int32_t number = 0;
  uint8_t buffer[kOpcode39BlockSize];
  EXPECT_FALSE(wrapper.registerHostCallback(&recordingCallback, nullptr, 0xF0));
  EXPECT_FALSE(wrapper.unregisterHostCallback(&recordingCallback, nullptr));
  EXPECT_FALSE(wrapper.setIOConfiguration(44100, 512, 0, 2));
  EXPECT_FALSE(wrapper.startProcessing(44100, 512, false, &setup));
  EXPECT_FALSE(wrapper.stopProcessing());
  EXPECT_FALSE(wrapper.getLatency(&setup));
  wrapper.processBlock(&block);
  EXPECT_FALSE(wrapper.getParameterInfo(0, nullptr));
  wrapper.setParameterNormalized(0, true, 1.0f);
  EXPECT_EQ(wrapper.getParameterNormalized(0, true, &changed), 0.0f);
  EXPECT_FALSE(changed);
  wrapper.refreshParameterValues();
  EXPECT_EQ(wrapper.getChunk(&data), 0u);
  EXPECT_FALSE(wrapper.setChunk(name, 1));
  EXPECT_FALSE(wrapper.ensureView());
  EXPECT_FALSE(wrapper.openEditor(&owner, &parent, false));
  EXPECT_FALSE(wrapper.closeEditor());
  EXPECT_FALSE(wrapper.getEditorSize(&width, &height));
  EXPECT_EQ(width, 3);
  wrapper.onEditorFd(1);
  wrapper.onEditorTimer(1);
  EXPECT_FALSE(wrapper.probeEngine());
  EXPECT_FALSE(wrapper.callOpcode20(nullptr));
  wrapper.processMidiBlock(nullptr, nullptr, 0);
  wrapper.callOpcode31(1, 2, 3, 4, 5);
  wrapper.setParameterValue(0, 1.0f, 0, 0);
  EXPECT_EQ(wrapper.getParameterValue(0, 0, 0), 0.0f);
  wrapper.getProgramName(1, name, sizeof name);
  EXPECT_STREQ(name, "x");
  EXPECT_FALSE(wrapper.queryProperty1000F(0));
  EXPECT_FALSE(wrapper.queryProperty10010(0, &number));
  EXPECT_EQ(wrapper.copyChunk(), 0u);
  EXPECT_EQ(wrapper.fetchList10008(), nullptr);
  EXPECT_EQ(wrapper.fetchList1000C(), nullptr);
  EXPECT_EQ(wrapper.findListItem("a"), nullptr);
  EXPECT_EQ(wrapper.fetchSubList10009(1), nullptr);
  EXPECT_FALSE(wrapper.setProperty1000E(0, 0, "a", "b", 0));
  EXPECT_EQ(wrapper.queryProperty10002(), nullptr);
  EXPECT_FALSE(wrapper.loadPatchFile(0, "a"));
  EXPECT_FALSE(wrapper.setProperty10006(0));
  EXPECT_FALSE(wrapper.queryProperty10004Text(0, text));
  EXPECT_FALSE(wrapper.openFile("a"));
  EXPECT_FALSE(wrapper.copyOpcode39Block(buffer));
  EXPECT_FALSE(wrapper.attachView(nullptr));
  EXPECT_FALSE(wrapper.detachView(nullptr));
  wrapper.idleView();
  EXPECT_NE(wrapper.callOpcode36(), 0);
  EXPECT_TRUE(script().calls.empty());
}
