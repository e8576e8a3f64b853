// Engine operations that no front end uses yet: what each sends and what it answers.
#include <gtest/gtest.h>

#include "GatewaySandbox.h"
#include "OVKAWrapper.h"

using namespace zelvane;
using gateway_test::GatewaySandbox;
using gateway_test::startWrapper;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

// Each test starts its own wrapper and keeps its engine instance. It then clears the scripted call
// record, so only the calls the test itself makes are seen. At the end, the fixture checks that
// the scripted engine counted no bad handles.
class Extras : public testing::Test {
 protected:
  Extras() {
    wrapper = startWrapper();
    instance = wrapper->engineInstance();
    script().calls.clear();
  }
  ~Extras() override { EXPECT_EQ(script().badHandles, 0); }

  // Expects exactly one recorded call and returns it. at(0) throws if there were none, which fails
  // the test instead of reading past the end.
  const Call& onlyCall() const {
    EXPECT_EQ(script().calls.size(), 1u);
    return script().calls.at(0);
  }
  std::string lastLogEntry() const { return sandbox.logEntries().back(); }

  GatewaySandbox sandbox;
  std::unique_ptr<OVKAWrapper> wrapper;
  void* instance = nullptr;
};

// Casts the call's first pointer to a record type, so an answer lambda can write into the
// wrapper's own record before the wrapper reads it back.
template <class T>
T* recordOf(const Call& call) {
  return static_cast<T*>(call.p1);
}

}  // namespace

// The probe goes out with no handle and the fixed integer checked below. The other opcodes here
// pass their arguments through unchanged.
TEST_F(Extras, PlainOpcodes) {
  EXPECT_TRUE(wrapper->probeEngine());
  EXPECT_EQ(onlyCall().opcode, ENGINE_OP_PROBE);
  EXPECT_EQ(onlyCall().handle, nullptr);
  EXPECT_EQ(onlyCall().i1, 0x1234);

  script().calls.clear();
  int marker = 0;
  EXPECT_TRUE(wrapper->callOpcode20(&marker));
  EXPECT_EQ(onlyCall().opcode, ENGINE_OP_CALL_20);
  EXPECT_EQ(onlyCall().p1, &marker);

  script().calls.clear();
  float* outputs[2] = {};
  // The output array goes out as the second pointer and the frame count as the integer.
  wrapper->processMidiBlock(&marker, outputs, 256);
  EXPECT_EQ(onlyCall().opcode, ENGINE_OP_PROCESS_MIDI);
  EXPECT_EQ(onlyCall().p2, static_cast<void*>(outputs));
  EXPECT_EQ(onlyCall().i1, 256);

  script().calls.clear();
  wrapper->callOpcode31(11, 22, 33, 44, 55);
  // The five arguments are packed into a version-1 record with a zero placed after the first one,
  // so 11..55 appear as 11, 0, 22, 33, 44, 55.
  const auto record = onlyCall().recordAs<Opcode31Record>();
  EXPECT_EQ(record.version, 1u);
  EXPECT_EQ((std::vector<uint64_t>{record.first, record.zero, record.second, record.third, record.fourth, record.fifth}),
            (std::vector<uint64_t>{11, 0, 22, 33, 44, 55}));

  script().calls.clear();
  // Opcode 36 is made to answer 36, and the wrapper returns the engine's status as it is instead
  // of turning it into a bool.
  script().fail(ENGINE_OP_CALL_36, 36);
  EXPECT_EQ(wrapper->callOpcode36(), 36);
  EXPECT_EQ(onlyCall().handle, instance);

  script().calls.clear();
  char path[] = "/songs/a.vgm";
  EXPECT_TRUE(wrapper->openFile(path));
  EXPECT_EQ(onlyCall().text, path);
}

// setParameterValue forwards the index, value and both short arguments directly. The cache stays
// at 0 for index 4, unlike setParameterNormalized.
TEST_F(Extras, DirectParameterValuesBypassTheCache) {
  wrapper->setParameterValue(4, 0.5f, 3, -2);
  const Call set = onlyCall();
  EXPECT_EQ(set.opcode, ENGINE_OP_SET_PARAM_VALUE);
  EXPECT_EQ(set.p1, instance);
  EXPECT_EQ(set.i1, 4);
  EXPECT_EQ(set.f, 0.5f);
  EXPECT_EQ(set.s1, 3);
  EXPECT_EQ(set.s2, -2);
  EXPECT_EQ(wrapper->cachedParameterValue(4), 0.0f);

  script().calls.clear();
  // The answer writes the value through the first pointer; the instance travels as the second
  // pointer here.
  script().opcodeAnswers[ENGINE_OP_GET_PARAM_VALUE] = [](const Call& call) {
    *static_cast<float*>(call.p1) = 0.125f;
    return 0;
  };
  EXPECT_EQ(wrapper->getParameterValue(4, 1, 2), 0.125f);
  EXPECT_EQ(onlyCall().p2, instance);
  EXPECT_EQ(onlyCall().s1, 1);
  EXPECT_EQ(wrapper->cachedParameterValue(4), 0.0f);
}

// An empty name or a failed call gives "p" plus the three-digit program number, so program 7
// becomes "p007". Every result is cut to size minus one characters plus a terminator. For example,
// "Bright Lead" with size 7 keeps "Bright", and "p007" with size 3 keeps "p0".
TEST_F(Extras, ProgramNames) {
  const struct {
    const char* answer;  // null: the engine fails
    size_t size;
    const char* expected;
  } cases[] = {
      {"", 16, "p007"},
      {nullptr, 16, "p007"},
      {"Bright Lead", 16, "Bright Lead"},
      {"Bright Lead", 7, "Bright"},
      {"", 3, "p0"},
  };
  for (const auto& c : cases) {
    script().failures.clear();
    script().opcodeAnswers[ENGINE_OP_GET_PROGRAM_NAME] = [&c](const Call& call) {
      *static_cast<const char**>(call.p1) = c.answer;
      return 0;
    };
    // For the null case the answer writes a null name and also fails with status 1, so both the
    // engine's status and a null answer are checked.
    if (!c.answer) script().fail(ENGINE_OP_GET_PROGRAM_NAME, 1);
    char buffer[16];
    // The buffer is filled with '#', so any byte the call leaves unwritten, including a missing
    // terminator, shows up in the comparison.
    std::memset(buffer, '#', sizeof buffer);
    wrapper->getProgramName(7, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
  }
  script().calls.clear();
  char buffer[16];
  // The extended form sends the instance as the second pointer, the program as the integer and its
  // last argument as the second short.
  wrapper->getProgramNameEx(2, buffer, sizeof buffer, 5, 6);
  EXPECT_EQ(onlyCall().p2, instance);
  EXPECT_EQ(onlyCall().i1, 2);
  EXPECT_EQ(onlyCall().s2, 6);
}

TEST_F(Extras, ParameterQueries) {
  // The answer sets the record's answer field only for index 3, so 3 reads true and 4 reads false.
  script().propertyAnswers[ENGINE_PROPERTY_1000F] = [](const Call& call) {
    auto* record = recordOf<ParameterQueryRecord>(call);
    record->answer = record->index == 3 ? 1 : 0;
    return 0;
  };
  EXPECT_TRUE(wrapper->queryProperty1000F(3));
  const auto sent = script().calls.at(0).recordAs<ParameterQueryRecord>();
  // The record the wrapper sends: version 1, the kind value shown, the index, and a flag of 1.
  EXPECT_EQ((std::vector<uint32_t>{sent.version, sent.kind, sent.index, sent.flag}),
            (std::vector<uint32_t>{1, 0x1001, 3, 1}));
  EXPECT_FALSE(wrapper->queryProperty1000F(4));

  script().propertyAnswers[ENGINE_PROPERTY_10010] = [](const Call& call) {
    auto* record = recordOf<ParameterQueryRecord>(call);
    record->flag = 1;
    record->answer = 1;
    record->value = record->value * 2;
    return 0;
  };
  int32_t value = 21;
  // The value goes both ways: 21 is sent and the engine doubles it into 42. The call record is
  // copied as it was sent, so the flag reads 0 even though the answer sets it to 1.
  EXPECT_TRUE(wrapper->queryProperty10010(9, &value));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(script().calls.back().recordAs<ParameterQueryRecord>().flag, 0u);
  script().fail(ENGINE_OP_PROPERTY, 1, ENGINE_PROPERTY_10010);
  // When the property call fails, the output is left alone and stays 42.
  EXPECT_FALSE(wrapper->queryProperty10010(9, &value));
  EXPECT_EQ(value, 42);
}

// Each list is fetched in two passes. The first call has no entry buffer and only sets the count;
// the second call fills a buffer of that many entries.
TEST_F(Extras, ListsAndTheirCaches) {
  // 0x10008: two entries, id 5 with three sub-entries; 0x1000C: "Bass" numbered 2.
  script().propertyAnswers[ENGINE_PROPERTY_10008] = [](const Call& call) {
    auto* header = recordOf<EngineListHeader>(call);
    if (!header->entries) {
      header->count = 2;
      return 0;
    }
    auto* entries = static_cast<uint8_t*>(header->entries);
    const int32_t id = 5;
    const uint32_t count = 3;
    std::memcpy(entries + kList10008EntrySize + 4, &id, 4);
    std::memcpy(entries + kList10008EntrySize + 12, &count, 4);
    // Raising the count to 99 in the second pass must not change the list size of 2 that was
    // reported first.
    header->count = 99;  // a later answer cannot widen the list
    return 0;
  };
  script().propertyAnswers[ENGINE_PROPERTY_1000C] = [](const Call& call) {
    auto* header = recordOf<EngineListHeader>(call);
    if (!header->entries) {
      header->count = 1;
      return 0;
    }
    auto* entry = static_cast<uint8_t*>(header->entries);
    const uint32_t number = 2;
    std::memcpy(entry + 4, &number, 4);
    std::strcpy(reinterpret_cast<char*>(entry + kList1000CNameOffset), "Bass");
    return 0;
  };
  EngineListHeader* list = wrapper->fetchList10008();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 2u);
  const auto first = script().calls.at(0).recordAs<EngineListHeader>();
  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(first.entries, nullptr);
  int32_t minusOne = 0;
  // Entry 0's field at offset 4 reads -1, although the answer never writes entry 0, so the buffer
  // holds -1 there before the engine fills it.
  std::memcpy(&minusOne, static_cast<uint8_t*>(list->entries) + 4, 4);
  EXPECT_EQ(minusOne, -1);

  // The sub-list is looked up by id in the list fetched above. Id 5 carries the count of 3 written
  // into entry 1, and id 6 matches no entry.
  SubListRecord* sub = wrapper->fetchSubList10009(5);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->id, 5);
  EXPECT_EQ(sub->count, 3u);
  EXPECT_EQ(wrapper->fetchSubList10009(6), nullptr);  // no such entry

  script().calls.clear();
  // The first lookup fetches the 0x1000C list in two passes and then asks 0x1000D for the item.
  // The next lookup reuses that list and asks only 0x1000D.
  ListItemRecord* item = wrapper->findListItem("Bass");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->number, 2u);
  EXPECT_STREQ(item->name, "Bass");
  EXPECT_EQ(script().sequence(), (std::vector<std::pair<int32_t, int32_t>>{
                                     {30, 0x1000C}, {30, 0x1000C}, {30, 0x1000D}}));
  script().calls.clear();
  EXPECT_NE(wrapper->findListItem("Bass"), nullptr);  // the list is kept, the item asked again
  EXPECT_EQ(script().sequence(), (std::vector<std::pair<int32_t, int32_t>>{{30, 0x1000D}}));
  EXPECT_EQ(wrapper->findListItem("Lead"), nullptr);

  // Without an answer the count stays zero. fetchList10008 then returns null instead of the list
  // it returned before.
  script().propertyAnswers.erase(ENGINE_PROPERTY_10008);
  EXPECT_EQ(wrapper->fetchList10008(), nullptr);  // an empty list
}

TEST_F(Extras, PatchAndTextProperties) {
  // The 200-character second text arrives cut to 127 characters; the short first text arrives
  // whole.
  EXPECT_TRUE(wrapper->setProperty1000E(1, -2, "first", std::string(200, 'y').c_str(), 77));
  const auto e = script().calls.back().recordAs<Property1000ERecord>();
  EXPECT_EQ(e.first, 1);
  EXPECT_EQ(e.second, -2);
  EXPECT_STREQ(e.firstText, "first");
  EXPECT_EQ(std::string(e.secondText), std::string(127, 'y'));
  EXPECT_EQ(e.value, 77u);

  // A patch file request carries the value, the path and a bank of -1.
  EXPECT_TRUE(wrapper->loadPatchFile(3, "/patches/a.tfi"));
  const auto patch = script().calls.back().recordAs<PatchRequest>();
  EXPECT_EQ(patch.value, 3);
  EXPECT_EQ(patch.bank, -1);
  EXPECT_STREQ(patch.path, "/patches/a.tfi");
  script().fail(ENGINE_OP_PROPERTY, 5, ENGINE_LOAD_PATCH);
  EXPECT_FALSE(wrapper->loadPatch(3, "/patches/a.tfi", 4));
  EXPECT_EQ(lastLogEntry(), "E:Engine: error loading patch/patches/a.tfi bank:4");
  // The path is the user's: an escape sequence or a newline in it is logged as text.
  EXPECT_FALSE(wrapper->loadPatch(3, "/patches/\x1b]0;t\x07\nE:forged.tfi", 4));
  // Each control byte is written as "\x" and two hex digits, so the newline becomes \x0a and
  // "E:forged" stays on the same log entry.
  EXPECT_EQ(lastLogEntry(), "E:Engine: error loading patch/patches/\\x1b]0;t\\x07\\x0aE:forged.tfi bank:4");

  EXPECT_TRUE(wrapper->setProperty10006(9));
  EXPECT_EQ(script().calls.back().recordAs<PatchRequest>().value, 9);

  // The answer gives text only for value 1; the bank field comes back as the number whichever
  // value is asked.
  script().propertyAnswers[ENGINE_PROPERTY_10004] = [](const Call& call) {
    auto* request = recordOf<PatchRequest>(call);
    request->answerType = request->value == 1 ? PatchRequest::kTextAnswer : 0;
    request->bank = 12;
    copyFieldText(request->path, "Organ");
    return 0;
  };
  zvnstring text;
  int32_t number = 0;
  EXPECT_TRUE(wrapper->queryProperty10004(1, text, number));
  EXPECT_EQ(text, "Organ");
  EXPECT_EQ(number, 12);
  // Value 2 gets an answer type that is not text, so the text query fails. A failing engine call
  // also fails, and that failure is logged.
  EXPECT_FALSE(wrapper->queryProperty10004Text(2, text));
  script().fail(ENGINE_OP_PROPERTY, 5, ENGINE_PROPERTY_10004);
  EXPECT_FALSE(wrapper->queryProperty10004Text(1, text));
  EXPECT_EQ(lastLogEntry(), "E:Engine: error from dispatcher");

  // static lets the answer lambda, which captures nothing, hand out an address that outlives the
  // call.
  static int target = 0;
  script().propertyAnswers[ENGINE_PROPERTY_10002] = [](const Call& call) {
    *static_cast<void**>(call.p1) = &target;
    return 0;
  };
  EXPECT_EQ(wrapper->queryProperty10002(), &target);
  script().propertyAnswers.erase(ENGINE_PROPERTY_10002);
  // With no answer registered, the query returns null and logs the dispatcher error.
  EXPECT_EQ(wrapper->queryProperty10002(), nullptr);
  EXPECT_EQ(lastLogEntry(), "E:Engine: error from dispatcher");
}

TEST_F(Extras, BlockCopyAndDirectViewCalls) {
  std::vector<uint8_t> block(kOpcode39BlockSize);
  // The byte pattern i*7, truncated to 8 bits, makes a shifted or partial copy differ from the
  // source.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> copy(kOpcode39BlockSize);
  // With no answer, the engine leaves the block pointer empty and nothing is copied.
  EXPECT_FALSE(wrapper->copyOpcode39Block(copy.data()));  // the engine answers no block
  script().opcodeAnswers[ENGINE_OP_BLOCK_39] = [&block](const Call& call) {
    *static_cast<void**>(call.p1) = block.data();
    return 0;
  };
  EXPECT_TRUE(wrapper->copyOpcode39Block(copy.data()));
  EXPECT_EQ(copy, block);

  // The view must exist before it is attached, detached or idled. Each of these makes exactly one
  // engine call, and the idle call goes to the view itself.
  ASSERT_TRUE(wrapper->ensureView());
  void* view = wrapper->engineView();
  script().calls.clear();
  EXPECT_TRUE(wrapper->attachView(view));
  EXPECT_TRUE(wrapper->detachView(view));
  wrapper->idleView();
  EXPECT_EQ(script().opcodes(),
            (std::vector<int32_t>{ENGINE_OP_ATTACH_VIEW, ENGINE_OP_DETACH_VIEW, ENGINE_OP_VIEW_IDLE}));
  EXPECT_EQ(script().calls[2].handle, view);
  // Closes and destroys the view created above before the test ends.
  wrapper->closeEditor();
}
