// The controller's reports as the instance passes them to the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "RenderDoubles.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "plugin/ChipWrap.h"

namespace {

// Holds one recorded host callback: the operation, the index and the data pointer exactly as
// passed.
struct HostCall {
  int32_t operation;
  int64_t index;
  void* data;
  std::vector<int64_t> values;  // the two int64 of a parameter range
};

// The callback casts the OvkaHost pointer back to the recorder, which relies on host being the
// first member. Every call is answered with 0.
struct RecordingHost {
  OvkaHost host{&RecordingHost::callback};
  std::vector<HostCall> calls;
  static int64_t callback(OvkaHost* host, int32_t operation, int64_t index, void* data) {
    HostCall call{operation, index, data, {}};
    // For operation 10 the two int64 values are copied during the call, so the test can still
    // check them after the call has returned.
    if (operation == 10) {
      int64_t range[2];
      std::memcpy(range, data, sizeof(range));
      call.values = {range[0], range[1]};
    }
    reinterpret_cast<RecordingHost*>(host)->calls.push_back(call);
    return 0;
  }
};

// A 64 KiB zeroed buffer whose first four bytes carry the id. at() and text() read through memcpy
// and a string copy, so any byte offset can be read.
struct Block {
  explicit Block(uint32_t id) : bytes(65536, 0) { std::memcpy(bytes.data(), &id, 4); }
  OvkaDataBlock* header() { return reinterpret_cast<OvkaDataBlock*>(bytes.data()); }
  template <typename T>
  T at(size_t offset) const {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
  }
  // Stored text starts after the 32-byte header, which is why the header size reads as text length
  // plus 32.
  std::string text(size_t offset = 32) const { return std::string(reinterpret_cast<const char*>(bytes.data() + offset)); }
  std::vector<uint8_t> bytes;
};

// A recording host is passed, so every post the instance makes is captured in host_.calls.
class ChipWrapReports : public ::testing::Test {
 protected:
  void SetUp() override {
    wrap_ = std::make_unique<acme::ChipWrap>(&host_.host, "MD", &plugin_test::makeToneController);
    wrap_->activate(folder_.path().c_str(), 0, 2123);
  }
  // Builds a message carrying the block, key and action, and returns the instance's answer to it.
  int32_t send(Block& block, uint64_t key, uint64_t action) {
    OvkaMessage message{};
    message.block = block.header();
    message.key = key;
    message.action = action;
    return wrap_->handleMessage(&message, nullptr);
  }
  // Both blocks are registered with key 0 and action 0. The calls are then cleared so that tests
  // count only later posts.
  void attachSharedAndRoute() {
    send(shared_, 0, 0);
    send(route_, 0, 0);
    host_.calls.clear();
  }
  // The number of listed destinations sits at byte 12320 of the shared block. Values sit at 4128 +
  // 4 * index, so index 771 is at byte 7212.
  uint32_t listed() const { return shared_.at<uint32_t>(12320); }
  float sharedValue(uint32_t h) const { return shared_.at<float>(4128 + 4 * h); }

  RecordingHost host_;
  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
  Block shared_{12497}, route_{12499};
};

// Each report of kind 0 queues a 0xB0 event at its host index. Instance setting 3 becomes 259,
// chip 2 parameter 5 becomes 1024 + 32 + 5 = 1061, layer 1 parameter 2 becomes 512 + 16 + 2 = 530,
// and step 2 parameter 1 becomes 1280 + 32 + 1 = 1313.
TEST_F(ChipWrapReports, KindZeroQueuesAtTheHostIndex) {
  // Draining the activation's rate report first leaves the queue holding only the reports made
  // below.
  wrap_->process(nullptr, 0, nullptr, nullptr, nullptr);  // the activation's rate report
  wrap_->instanceSettingChanged(3, 0.5f);
  wrap_->chipParameterChanged(2, 5, 0, 0.5f);
  wrap_->layerParameterChanged(1, 2, 0, 0.5f);
  wrap_->parameterChanged(3, 0, 0.5f);
  wrap_->controllerSettingChanged(4, 0, 0.5f);
  wrap_->stepParameterChanged(2, 1, 0, 0.5f);
  wrap_->parameterChanged(4, 7, 0.5f);  // kinds above 2 report nothing
  std::vector<int32_t> indices;
  for (const OvkaEvent& e : wrap_->pendingOutputEvents()) {
    EXPECT_EQ(e.kind, 0xB0u);
    EXPECT_EQ(e.value, 0.5f);
    indices.push_back(e.index);
  }
  EXPECT_EQ(indices, (std::vector<int32_t>{259, 1061, 530, 771, 388, 1313}));
  EXPECT_TRUE(host_.calls.empty());
}

// Kind 1 stores the value in the shared block and posts it. Repeating an equal value posts
// nothing, while each NaN posts again.
TEST_F(ChipWrapReports, KindOneStoresChangedValuesInTheSharedBlock) {
  wrap_->parameterChanged(3, 1, 0.5f);  // no shared block yet
  EXPECT_TRUE(host_.calls.empty());
  attachSharedAndRoute();
  struct Case {
    float value;
    size_t posts;
  };
  for (const Case& c : {Case{0.5f, 1}, Case{0.5f, 1}, Case{0.25f, 2}, Case{NAN, 3}, Case{NAN, 4}}) {
    wrap_->parameterChanged(3, 1, c.value);
    EXPECT_EQ(host_.calls.size(), c.posts) << c.value;
  }
  EXPECT_TRUE(std::isnan(sharedValue(771)));
  // The post is operation 8 with index 2, pointing at the shared block.
  EXPECT_EQ(host_.calls[0].operation, 8);
  EXPECT_EQ(host_.calls[0].index, 2);
  EXPECT_EQ(host_.calls[0].data, shared_.header());
}

// Kind 2 lists a host index, as a uint16 from byte 32 on, only once. Parameter 3 becomes 771 and
// layer 0 parameter 1 becomes 513.
TEST_F(ChipWrapReports, KindTwoListsARouteDestinationOnce) {
  attachSharedAndRoute();
  wrap_->parameterChanged(3, 2, 0.1f);
  wrap_->parameterChanged(3, 2, 0.2f);
  wrap_->layerParameterChanged(0, 1, 2, 0.2f);
  EXPECT_EQ(listed(), 2u);
  EXPECT_EQ(shared_.at<uint16_t>(32), 771);
  EXPECT_EQ(shared_.at<uint16_t>(34), 513);
  EXPECT_EQ(sharedValue(771), 8388608.0f);
  // Indices beyond the shared block's slots are not written.
  wrap_->chipParameterChanged(100, 0, 2, 0.0f);
  EXPECT_EQ(listed(), 2u);
}

// Route text is cut at 32255 bytes and terminated with a zero. The route block is posted first and
// then the cleared shared block.
TEST_F(ChipWrapReports, LongRouteTextIsStoredCutWithItsSize) {
  attachSharedAndRoute();
  wrap_->parameterChanged(3, 2, 0.1f);
  const std::string text(40000, 'x');
  const char* texts[] = {text.c_str()};
  wrap_->setRouteText(texts);
  EXPECT_EQ(route_.text().size(), 32255u);
  EXPECT_EQ(route_.bytes[32 + 32255], 0);
  EXPECT_EQ(route_.header()->size, 32255u + 32u);
  EXPECT_EQ(route_.header()->type, 2068u);
  EXPECT_EQ(route_.header()->flags & 0x38, 0x38u);
  EXPECT_EQ(listed(), 0u);  // the shared block was reset
  ASSERT_EQ(host_.calls.size(), 2u);
  EXPECT_EQ(host_.calls[0].data, route_.header());
  EXPECT_EQ(host_.calls[1].data, shared_.header());

  // A short text gives header size 42, and the same text reaches the synth's routeText.
  const char* shortText[] = {"ENV1 > VOL"};
  wrap_->setRouteText(shortText);
  EXPECT_EQ(route_.text(), "ENV1 > VOL");
  EXPECT_EQ(route_.header()->size, 32u + 10u);
  EXPECT_EQ(wrap_->controller()->synth()->routeText, "ENV1 > VOL");
}

TEST_F(ChipWrapReports, TextAndTitleFillTheirKeyedBlocks) {
  // setText posts nothing until a block is registered for key 0. After registration, key 0 holds
  // the text and key 1 the title, while setTitle(nullptr) posts nothing.
  wrap_->setText("nobody listens");  // no block for key 0 yet
  EXPECT_TRUE(host_.calls.empty());
  Block text(32391), title(32391);
  send(text, 0, 0);
  send(title, 1, 0);
  host_.calls.clear();
  wrap_->setText("Song text");
  wrap_->setTitle("A title");
  wrap_->setTitle(nullptr);
  EXPECT_EQ(text.text(), "Song text");
  EXPECT_EQ(title.text(), "A title");
  ASSERT_EQ(host_.calls.size(), 2u);
  EXPECT_EQ(host_.calls[1].data, title.header());

  // A title longer than the room ends between characters, at every alignment of its
  // three-byte characters against the room's end.
  for (const std::string lead : {"", "a", "ab"}) {
    // Leading with zero, one or two ASCII bytes shifts where the three-byte characters fall
    // relative to the 32255-byte limit. In every case the stored length lies between 32253 and
    // 32255.
    std::string longTitle = lead;
    while (longTitle.size() < 33000) longTitle += "\xE6\x9B\xB2";
    wrap_->setTitle(longTitle.c_str());
    const std::string stored = title.text();
    EXPECT_LE(stored.size(), 32255u);
    EXPECT_GT(stored.size(), 32252u);
    EXPECT_EQ(longTitle.compare(0, stored.size(), stored), 0);
    EXPECT_EQ((stored.size() - lead.size()) % 3, 0u) << "no character is split";
  }
}

std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The open descriptors of this process that hold a picture of an instance.
int pictureDescriptors() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // Reading through an error_code skips descriptors whose link cannot be read, instead of
    // throwing.
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
    if (!error && target.find("zvn-picture") != std::string::npos) ++count;
  }
  return count;
}

// The picture of a music file is kept in memory: the engine reads it through the path in
// the image block while the instance holds it, and no file is left in the temporary
// folder, not even by a host that is killed.
TEST_F(ChipWrapReports, ThePictureStaysInMemoryWhileTheInstanceHoldsIt) {
  // TMPDIR points at an empty folder, so any file written there would make is_empty fail.
  testing_support::TempDir tmp;
  testing_support::ScopedEnv env("TMPDIR", tmp.path().c_str());
  wrap_->setImage("PNG!", 4);  // no image block: nothing kept
  EXPECT_EQ(pictureDescriptors(), 0);
  Block image(61715);
  // The image block is registered with key 2 and action 1.
  EXPECT_EQ(send(image, 2, 1), 0);

  struct Picture {
    const char* bytes;
    size_t size;
  };
  // Each picture, including the empty one passed as a null pointer, yields one descriptor, a path
  // stored at byte 544 and exactly one post to the image block.
  for (const Picture& picture : {Picture{"PNG!", 4}, Picture{"second", 6}, Picture{"", 0}}) {
    host_.calls.clear();
    wrap_->setImage(picture.size ? picture.bytes : nullptr, picture.size);
    const std::string path = image.text(544);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path, wrap_->imagePath());
    EXPECT_EQ(fileBytes(path), std::string(picture.bytes, picture.size));
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
    EXPECT_EQ(pictureDescriptors(), 1);
    ASSERT_EQ(host_.calls.size(), 1u);
    EXPECT_EQ(host_.calls[0].data, image.header());
  }
  // Destroying the instance closes the descriptor that held the picture.
  wrap_.reset();
  EXPECT_EQ(pictureDescriptors(), 0);
}

TEST_F(ChipWrapReports, HostOperations) {
  uint8_t keys[128];
  // The keys are reversed so that a copy in order can be told apart from the identity map.
  for (int i = 0; i < 128; ++i) keys[i] = static_cast<uint8_t>(127 - i);
  wrap_->postKeyMap(keys);
  Block any(1);
  wrap_->postDataBlock(any.header(), 3, 1);
  int area = 0;
  wrap_->postCanvasArea(&area, 5, 6);
  wrap_->parameterRangeChanged(0, 5, 9);
  ASSERT_EQ(host_.calls.size(), 4u);
  // The key map is posted as operation 11 with index 33028 and carries the version the instance
  // was activated with.
  EXPECT_EQ(host_.calls[0].operation, 11);
  EXPECT_EQ(host_.calls[0].index, 33028);
  OvkaKeyMap map;
  std::memcpy(&map, host_.calls[0].data, sizeof(map));
  EXPECT_EQ(map.version, 2123);
  EXPECT_EQ(std::memcmp(map.keys, keys, 128), 0);
  EXPECT_EQ(host_.calls[1].operation, 8);
  // postDataBlock puts its second argument in the low 32 bits of the index and its third argument
  // in the high 32 bits.
  EXPECT_EQ(host_.calls[1].index, 3 + (int64_t{1} << 32));
  EXPECT_EQ(host_.calls[1].data, any.header());
  EXPECT_EQ(host_.calls[2].operation, 12);
  EXPECT_EQ(host_.calls[2].index, 44);
  EXPECT_EQ(host_.calls[2].data, &area);
  EXPECT_EQ(host_.calls[3].operation, 10);
  // The range values come back as 768 + 5 and 768 + 9.
  EXPECT_EQ(host_.calls[3].values, (std::vector<int64_t>{773, 777}));
}

TEST_F(ChipWrapReports, OutputStageSettings) {
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, 256);
  wrap_->setAudioConfig(&config);
  wrap_->setChannelGain(1, 3);
  EXPECT_EQ(wrap_->channelGain(1), 0.25f);
  // A cutoff of -1 gives 24000, which is half the configured rate of 48000.
  wrap_->setRenderLowPass(0, -1.0);
  EXPECT_EQ(wrap_->renderLowPass(0).cutoff, 24000.0);
  wrap_->setRenderLowPass(1, 5000.0);
  EXPECT_EQ(wrap_->renderLowPass(1).cutoff, 5000.0);
  wrap_->setOutputHighPass(1, 30.0);
  wrap_->setOutputHighPass(1, -2.0);
  // -2 replaces the earlier 30 with 7.5.
  EXPECT_EQ(wrap_->outputHighPass(1).cutoff, 7.5);
  // Channels beyond the four are ignored.
  wrap_->setChannelGain(4, 3);
  wrap_->setRenderLowPass(9, 1.0);
}

}  // namespace
