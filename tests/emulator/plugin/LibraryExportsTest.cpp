// The instrument library as the engine sees it: loaded with dlopen, reached only
// through its four versioned exports.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/OvkaRecords.h"

namespace {

// Loads the library as the engine does and looks up each of the four exports under
// kOvkaVersionNode with dlvsym; a missing export fails setup, so every test can call all four.
class InstrumentLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    handle_ = dlopen(KORVIX_INSTRUMENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    count_ = reinterpret_cast<OvkaGetNumPluginsFn>(dlvsym(handle_, "getNumOvkaPlugins", kOvkaVersionNode));
    fill_ = reinterpret_cast<OvkaFillPluginInfoFn>(dlvsym(handle_, "fillOvkaPluginInfo", kOvkaVersionNode));
    create_ = reinterpret_cast<OvkaNewInstanceFn>(dlvsym(handle_, "newInstance", kOvkaVersionNode));
    delete_ = reinterpret_cast<OvkaDeleteInstanceFn>(dlvsym(handle_, "deleteInstance", kOvkaVersionNode));
    ASSERT_TRUE(count_ && fill_ && create_ && delete_);
  }
  // The handle is closed only if loading worked, because SetUp stops at its first failed
  // assertion.
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  void* handle_ = nullptr;
  OvkaGetNumPluginsFn count_ = nullptr;
  OvkaFillPluginInfoFn fill_ = nullptr;
  OvkaNewInstanceFn create_ = nullptr;
  OvkaDeleteInstanceFn delete_ = nullptr;
};

// Copies the bytes of value to offset, to build the expected image of the info record.
template <typename T>
void putAt(std::vector<uint8_t>& bytes, size_t offset, const T& value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}
// Copies the text together with its terminator.
void putText(std::vector<uint8_t>& bytes, size_t offset, const char* text) {
  std::memcpy(bytes.data() + offset, text, std::strlen(text) + 1);
}

TEST_F(InstrumentLibrary, OffersOneInstrument) { EXPECT_EQ(count_(), 1); }

TEST_F(InstrumentLibrary, InfoWritesExactlyTheListedFields) {
  // Every expected byte is 0xAA except the fields the library should fill; the 64 bytes past the
  // record's end show that nothing is written beyond it.
  std::vector<uint8_t> expected(sizeof(OvkaPluginInfo) + 64, 0xAA);
  putText(expected, 0, "com.Zelvane.Emulator.MD");
  putAt(expected, 256, int32_t{0});
  putAt(expected, 260, int32_t{4});
  putAt(expected, 448, int32_t{1});
  putAt(expected, 460, int32_t{2123});
  const int32_t ids[8] = {35607, 61715, 22362, 50789, 32391, 12497, 12499, 47731};
  putAt(expected, 472, ids);
  putAt(expected, 504, int32_t{8});
  putAt(expected, 508, int32_t{1});
  putText(expected, 512, "MD");
  putText(expected, 1024, "Emulator\tMD");
  putAt(expected, 1280, int32_t{20824});
  putAt(expected, 1408, int32_t{1});
  putAt(expected, 1536, int32_t{2});
  const int32_t first[4] = {1, 3, 15, 4};
  const int32_t second[4] = {2, 1, 1, 1};
  putAt(expected, 1540, first);
  putAt(expected, 1556, second);

  std::vector<uint8_t> written(expected.size(), 0xAA);
  EXPECT_EQ(fill_(0, reinterpret_cast<OvkaPluginInfo*>(written.data())), 0);
  // Comparing byte by byte makes a failure name the first offset that differs.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(written[i], expected[i]) << "byte " << i;
}

TEST_F(InstrumentLibrary, InfoOfAnotherIndexWritesNothing) {
  // Any index other than 0, negative ones included, returns 1 and leaves every byte as it was.
  for (int64_t index : {int64_t{1}, int64_t{-1}, int64_t{7}}) {
    std::vector<uint8_t> written(sizeof(OvkaPluginInfo), 0xAA);
    EXPECT_EQ(fill_(index, reinterpret_cast<OvkaPluginInfo*>(written.data())), 1);
    EXPECT_EQ(written, std::vector<uint8_t>(sizeof(OvkaPluginInfo), 0xAA));
  }
}

TEST_F(InstrumentLibrary, NewInstanceNeedsTheExactPrefixAndTheConsoleName) {
  struct Case {
    const char* id;
    bool created;
  };
  // Only the exact identifier creates an instance: the match is case-sensitive, starts at the
  // first character and needs the console name after the prefix.
  const Case cases[] = {
      {"com.Zelvane.Emulator.MD", true}, {"com.Zelvane.Emulator", false}, {"com.zelvane.Emulator.MD", false},
      {"", false}, {"com.Zelvane.Emulator.", false}, {"com.Zelvane.Emulator.DUMMY", false},
      {"xcom.Zelvane.Emulator.MD", false},
  };
  OvkaHost host{};
  for (const Case& c : cases) {
    OvkaEntry* entry = create_(c.id, &host);
    EXPECT_EQ(entry != nullptr, c.created) << c.id;
    if (!entry) continue;
    EXPECT_EQ(+entry->version, 2123);
    void* instance = nullptr;
    // The instance pointer is read from the entry's raw bytes at offset 28, not through a named
    // field.
    std::memcpy(&instance, reinterpret_cast<uint8_t*>(entry) + 28, sizeof(instance));
    EXPECT_NE(instance, nullptr);
    delete_(entry);
  }
  // A null identifier also gives no entry.
  EXPECT_EQ(create_(nullptr, &host), nullptr);
}

TEST_F(InstrumentLibrary, DeleteIgnoresMissingInstances) {
  // deleteInstance must accept both a null entry and an entry whose fields are all zero.
  delete_(nullptr);
  OvkaEntry empty{};
  delete_(&empty);
}

TEST_F(InstrumentLibrary, AnInstanceAnswersThroughItsEntry) {
  OvkaHost host{};
  OvkaEntry* entry = create_("com.Zelvane.Emulator.MD", &host);
  ASSERT_NE(entry, nullptr);
  int32_t outputs = -1;
  entry->dispatcher(entry, OVKA_OP_OUTPUT_CHANNELS, nullptr, &outputs);
  EXPECT_EQ(+outputs, 2);
  int32_t count = -1;
  void* table = nullptr;
  // This operation writes the table's address through the first pointer and its length through the
  // second.
  entry->dispatcher(entry, OVKA_OP_PARAMETER_TABLE, &table, &count);
  EXPECT_EQ(count, 1792);
  EXPECT_NE(table, nullptr);
  delete_(entry);
}

}  // namespace
