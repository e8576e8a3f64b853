// The engine's data blocks: their initialisation, what reaches the synth and the
// controller, and the answers for each block id and action.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RenderDoubles.h"
#include "TempDir.h"
#include "instrument/MD_ctrl.h"
#include "plugin/ChipWrap.h"
#include "synth/LayerManager.h"

namespace {

using plugin_test::RecordingSynth;
using plugin_test::ToneController;
using Log = std::vector<std::string>;

// Engine memory for one block: the size an engine allocates, filled with a pattern.
struct Block {
  // Fills the whole buffer with 0xA5 and then copies the id into the first four bytes in native
  // byte order. Any byte the engine leaves alone still reads 0xA5, so tests can tell written
  // fields from untouched ones. The default size of 524288 bytes is the size an engine allocates
  // for a block.
  explicit Block(uint32_t id, size_t size = 524288) : bytes(size, 0xA5) { std::memcpy(bytes.data(), &id, 4); }
  // The pointer points into the vector, so it stays valid only while bytes is not resized or
  // reallocated.
  OvkaDataBlock* header() { return reinterpret_cast<OvkaDataBlock*>(bytes.data()); }
  template <typename T>
  T at(size_t offset) const {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
  }
  // Reads up to the first zero byte from offset 32 by default. It needs a zero byte after the
  // offset inside the buffer, as setText or the engine's initialisation leaves.
  std::string text(size_t offset = 32) const { return std::string(reinterpret_cast<const char*>(bytes.data() + offset)); }
  // Copies t.size() + 1 bytes so the terminating zero goes in too. This lets text() read the
  // string back and lets the engine see where it ends. Nothing checks that the text fits the
  // buffer.
  void setText(const std::string& t, size_t offset = 32) {
    std::memcpy(bytes.data() + offset, t.c_str(), t.size() + 1);
  }
  // Checks the half-open range from, from + count; a count of zero answers true.
  bool allBytes(size_t from, size_t count, uint8_t value) const {
    for (size_t i = from; i < from + count; ++i) {
      if (bytes[i] != value) return false;
    }
    return true;
  }
  // The engine's memory itself: header(), at() and the dispatcher all look into this buffer.
  std::vector<uint8_t> bytes;
};

// One host callback's arguments, kept so tests can check which block was posted and with which
// operation and index.
struct HostCall {
  int32_t operation;
  int64_t index;
  void* data;
};

// host must stay the first member: the callback casts the OvkaHost* it receives back to the
// RecordingHost that holds it.
struct RecordingHost {
  OvkaHost host{&RecordingHost::callback};
  std::vector<HostCall> calls;
  // Records every call in arrival order and answers 0 to each one.
  static int64_t callback(OvkaHost* host, int32_t operation, int64_t index, void* data) {
    reinterpret_cast<RecordingHost*>(host)->calls.push_back({operation, index, data});
    return 0;
  }
};

class ChipWrapDataBlocks : public ::testing::Test {
 protected:
  void SetUp() override { build(&plugin_test::makeToneController); }
  // Replaces any earlier wrap, so a test may call build again to switch factories or start clean.
  // Calls made during activation are cleared, so each test's logs and host calls hold only what
  // the test itself caused.
  void build(InstrumentControllerFactory factory) {
    wrap_ = std::make_unique<acme::ChipWrap>(&host_.host, "MD", factory);
    wrap_->activate(folder_.path().c_str(), 0, 2123);
    // The controller's and the recording synth's mutex pointers are aimed at the wrap's mutex, so
    // their logs can note whether a call came under the instance lock ("locked" / "unlocked").
    if (auto* tone = dynamic_cast<ToneController*>(wrap_->controller())) {
      tone->mutex = &wrap_->mutex();
      tone->calls.clear();
      if (tone->recordingSynth()) {
        tone->recordingSynth()->mutex = &wrap_->mutex();
        tone->recordingSynth()->log.clear();
      }
    }
    host_.calls.clear();
  }
  // Valid only when the current factory made a ToneController; the static_cast does not check the
  // type.
  ToneController& controller() { return *static_cast<ToneController*>(wrap_->controller()); }
  // Sends one message through the entry's dispatcher, the way a host would. value starts at -99,
  // so a dispatcher that never writes an answer shows as -99 and not as a real 0 or -1.
  int32_t send(Block& block, uint64_t key, uint64_t action, int32_t extra = 0) {
    OvkaMessage message{};
    message.block = block.header();
    message.key = key;
    message.action = action;
    message.extra = extra;
    int32_t value = -99;
    OvkaEntry* entry = wrap_->entry();
    entry->dispatcher(entry, OVKA_OP_MESSAGE, &message, &value);
    return value;
  }

  RecordingHost host_;
  testing_support::TempDir folder_;
  std::unique_ptr<acme::ChipWrap> wrap_;
};

// Besides the -1 answer, the unknown block's bytes must match the snapshot: an unknown id is not
// initialised. A message with no block and a null message both answer -1 too.
TEST_F(ChipWrapDataBlocks, UnknownIdsAndMissingBlocksAnswerMinusOne) {
  Block unknown(99);
  const std::vector<uint8_t> before = unknown.bytes;
  EXPECT_EQ(send(unknown, 0, 0), -1);
  EXPECT_EQ(unknown.bytes, before);
  OvkaMessage empty{};
  int32_t value = 0;
  OvkaEntry* entry = wrap_->entry();
  entry->dispatcher(entry, OVKA_OP_MESSAGE, &empty, &value);
  EXPECT_EQ(value, -1);
  entry->dispatcher(entry, OVKA_OP_MESSAGE, nullptr, &value);
  EXPECT_EQ(value, -1);
}

// The synthless controller has no synth, so each of these ids answers -1. The keyed text block
// with key 5 still answers 1 because it needs no synth.
TEST_F(ChipWrapDataBlocks, BlocksThatNeedTheSynthAnswerMinusOneWithoutIt) {
  build(&plugin_test::makeSynthlessController);
  for (uint32_t id : {12497u, 12499u, 22362u, 47731u, 50789u}) {
    Block block(id);
    EXPECT_EQ(send(block, 0, 0), -1) << id;
  }
  Block keyed(32391);
  EXPECT_EQ(send(keyed, 5, 0), 1);
}

// Each row holds the answer to action 0 (initialisation) and the size and flags words read back. A
// field that keeps 0xA5 bytes in its upper part shows the engine changed only some of its bits.
TEST_F(ChipWrapDataBlocks, InitialisationTable) {
  struct Case {
    uint32_t id;
    int32_t result;
    uint32_t size;
    uint32_t flags;
  };
  // The instruments block's size word is the controller's to write (this one takes
  // nothing), so it keeps the pattern.
  const Case cases[] = {
      {12497, 1, 32768, 8}, {12499, 1, 32768, 0x38}, {20824, 1, 0xA5A5A5A5, 0xA5A5A5B4},
      {22362, 0, 64, 0xA5A5A5B4}, {35607, 1, 308012, 0}, {47731, 0, 32, 0xA5A5A5B4},
  };
  for (const Case& c : cases) {
    Block block(c.id);
    EXPECT_EQ(send(block, 0, 0), c.result) << c.id;
    EXPECT_EQ(block.header()->id, c.id);
    EXPECT_EQ(block.header()->size, c.size) << c.id;
    EXPECT_EQ(block.header()->flags, c.flags) << c.id;
  }
  // Shared block: its type becomes 1000 and bytes 32 up to 12324 are zeroed.
  Block shared(12497);
  send(shared, 0, 0);
  EXPECT_EQ(shared.header()->type, 1000u);
  EXPECT_TRUE(shared.allBytes(32, 12324 - 32, 0));
  // 704 + 523584 = 524288, so the sample block is zeroed from 704 to the very end of a
  // default-size block. Byte 36 keeps the pattern, which shows the header area is not wiped whole.
  Block samples(47731);
  send(samples, 0, 0);
  EXPECT_EQ(samples.at<int32_t>(32), 0);
  EXPECT_EQ(samples.at<int32_t>(48), 0);
  EXPECT_TRUE(samples.allBytes(704, 523584, 0));
  EXPECT_EQ(samples.at<uint8_t>(36), 0xA5);
  // Step block: int16 127 at offset 34, 32 at offset 36, and 16384 zero bytes from offset 64.
  Block steps(22362);
  send(steps, 0, 0);
  EXPECT_EQ(steps.at<int16_t>(34), 127);
  EXPECT_EQ(steps.at<int16_t>(36), 32);
  EXPECT_TRUE(steps.allBytes(64, 16384, 0));
}

TEST_F(ChipWrapDataBlocks, SysexAndSampleBlocksReachTheController) {
  Block sysex(20824), samples(47731);
  // The sysex block answers 1 for actions 0 to 2 and 0 for action 3; the sample block answers 0 to
  // all four. The log shows what the controller receives for each block: 0 under action 0, 65535
  // for sysex and -1 for samples under action 1, and the extra (77) under action 2. Action 3 adds
  // no entry.
  for (uint64_t action : {0u, 1u, 2u, 3u}) {
    EXPECT_EQ(send(sysex, 4, action, 77), action < 3 ? 1 : 0);
    EXPECT_EQ(send(samples, 1, action, 77), 0);
  }
  EXPECT_EQ(controller().calls, (Log{"sysex 4 0", "samples 1 0", "sysex 4 65535", "samples 1 -1", "sysex 4 77",
                                     "samples 1 77"}));
  EXPECT_TRUE(samples.header()->flags & 0x10);
}

// Instruments C-P are records in the engine's block. A block whose size word says it is
// too short for all fourteen is refused (the instruments stay as they were), so that
// capturing into any of them and playing any of them on every FM layer and on the DAC
// layer's list never reaches past the block.
TEST_F(ChipWrapDataBlocks, TheInstrumentsBlockIsTakenOnlyWhenItHoldsEveryRecord) {
  // kFirstSelection is the host parameter index of the first FM layer's instrument choice; the
  // five layers use consecutive indices from it.
  constexpr uint8_t kAlgorithm = 3;
  constexpr int32_t kFirstSelection = 768 + 144;
  constexpr int32_t kDacLayerSelection = 768 + 149;
  const struct {
    uint32_t length;
    bool taken;
  } cases[] = {{32, false}, {4096, false}, {7199, false}, {7200, true}, {8192, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    // The controller is rebuilt for each length so a block taken by one case cannot serve the
    // next.
    build(&acme::ChipWrap::makeConsoleController);
    MD_ctrl& md = *dynamic_cast<MD_ctrl*>(wrap_->controller());
    md.writeRegister(5, 0, 0, 0xB0, kAlgorithm);  // the media console's channel 1
    // The vector is only c.length bytes long, so any reach past the block's own length would leave
    // the buffer instead of landing in pattern bytes.
    Block block(20824, c.length);
    std::memcpy(block.bytes.data() + 4, &c.length, sizeof c.length);
    EXPECT_EQ(send(block, 0, 0), 1);
    EXPECT_EQ(md.extraInstruments == reinterpret_cast<InstrumentBankBlock*>(block.header()), c.taken);
    // A taken block gets its size word rewritten to InstrumentBankBlock::kSize; a refused one
    // keeps the length the test wrote.
    EXPECT_EQ(block.header()->size, c.taken ? InstrumentBankBlock::kSize : c.length);
    // Instruments 2 to 15, fourteen in all, map to records 0 to 13.
    for (int32_t instrument = 2; instrument < 16; ++instrument) {
      SCOPED_TRACE(instrument);
      OvkaSettingsEvent capture{};
      // The settings event type adds 26 to the instrument number and sets bit 0x20000. With value
      // 16.0 it captures media channel 1 into that instrument.
      capture.type = 0x20000 | (26 + instrument);  // media channel 1 into the instrument
      capture.value = 16.0;
      OvkaEntry* entry = wrap_->entry();
      entry->dispatcher(entry, OVKA_OP_SETTINGS_EVENT, &capture, nullptr);
      for (int32_t layer = 0; layer < 5; ++layer) wrap_->setHostParameter(kFirstSelection + layer, instrument);
      // The DAC layer's choice is written as instrument + 1, one more than the FM layers' value.
      wrap_->setHostParameter(kDacLayerSelection, static_cast<float>(instrument + 1));  // DAC is third
      if (c.taken) {
        EXPECT_EQ(md.extraInstruments->records[instrument - 2].algorithm, kAlgorithm);
      }
    }
  }
  build(&acme::ChipWrap::makeConsoleController);
  MD_ctrl& md = *dynamic_cast<MD_ctrl*>(wrap_->controller());
  // A whole block is taken first. A later short block sent with action 1 still answers 1 but does
  // not replace it.
  Block whole(20824, InstrumentBankBlock::kSize), part(20824, 4096);
  std::memcpy(whole.bytes.data() + 4, &InstrumentBankBlock::kSize, 4);
  const uint32_t partLength = 4096;
  std::memcpy(part.bytes.data() + 4, &partLength, 4);
  send(whole, 0, 0);
  EXPECT_EQ(send(part, 0, 1), 1);
  EXPECT_EQ(md.extraInstruments, reinterpret_cast<InstrumentBankBlock*>(whole.header()));
}

// Steps with key 3 is sent twice (actions 0 and 1), and each send adds a list entry, giving two.
// The curve block, sent once with action 1, adds one. Only the second step entry's key and inUse
// flag are checked.
TEST_F(ChipWrapDataBlocks, StepAndCurveBlocksJoinTheSynthsLists) {
  Block steps(22362), curves(50789);
  EXPECT_EQ(send(steps, 3, 0), 0);
  EXPECT_EQ(send(steps, 3, 1), 0);
  EXPECT_EQ(send(curves, 9, 1), 0);
  QNT::SynthBase& synth = *controller().synth();
  ASSERT_EQ(synth.stepBlocks.size(), 2u);
  EXPECT_EQ(synth.stepBlocks[0].block, steps.bytes.data());
  EXPECT_EQ(synth.stepBlocks[1].key, 3u);
  EXPECT_FALSE(synth.stepBlocks[1].inUse);
  ASSERT_EQ(synth.curveBlocks.size(), 1u);
  EXPECT_EQ(synth.curveBlocks[0].key, 9u);
  EXPECT_TRUE(curves.header()->flags & 0x10);
}

// Key 5's block clears both 0x30 flag bits; key 0's sets them. Sending another block for key 0
// re-initialises the first one: its text is reset to "" while the later block's bytes stay
// untouched, and keyedBlock(0) still returns the first. Action 9 answers 0.
TEST_F(ChipWrapDataBlocks, KeyedTextFlagsAndTheFirstBlockOfAKey) {
  Block five(32391), zero(32391), later(32391);
  EXPECT_EQ(send(five, 5, 0), 1);
  EXPECT_EQ(five.header()->flags & 0x30, 0u);
  EXPECT_EQ(five.header()->size, 32288u);
  EXPECT_EQ(five.header()->type, 1818u);
  EXPECT_EQ(send(zero, 0, 0), 1);
  EXPECT_EQ(zero.header()->flags & 0x30, 0x30u);
  // A later block of key 0 re-initialises the first one.
  zero.setText("kept?");
  const std::vector<uint8_t> untouched = later.bytes;
  EXPECT_EQ(send(later, 0, 0), 1);
  EXPECT_EQ(zero.text(), "");
  EXPECT_EQ(later.bytes, untouched);
  EXPECT_EQ(wrap_->keyedBlock(0), zero.header());
  EXPECT_EQ(send(later, 0, 9), 0);
}

// Only two sends reach the controller: key 0 with action 1 and non-empty text logs "text 0 hello",
// and key 2 with action 2 and extra 5 logs "record 2 2 5". Key 0 with action 2 and empty text, and
// key 7 with action 1, log nothing but still answer 1.
TEST_F(ChipWrapDataBlocks, KeyedTextActionsReachTheController) {
  Block zero(32391), two(32391), seven(32391);
  send(zero, 0, 0);
  send(two, 2, 0);
  send(seven, 7, 0);
  zero.setText("hello");
  EXPECT_EQ(send(zero, 0, 1), 1);
  zero.setText("");
  EXPECT_EQ(send(zero, 0, 2), 1);
  EXPECT_EQ(send(two, 2, 2, 5), 1);
  EXPECT_EQ(send(seven, 7, 1), 1);
  EXPECT_EQ(controller().calls, (Log{"text 0 hello", "record 2 2 5"}));
}

// The palette planes sit 256 bytes apart (44, 300, 556), and pixels start at 556 + 256 = 812. From
// there, 640 × 480 bytes are zeroed even though the header words read 320 and 224.
TEST_F(ChipWrapDataBlocks, CanvasIsBoundUnderTheMutex) {
  Block canvas(35607);
  EXPECT_EQ(send(canvas, 0, 0), 1);
  EXPECT_EQ(controller().calls, (Log{"canvas locked"}));
  EXPECT_EQ(canvas.at<uint16_t>(40), 320);
  EXPECT_EQ(canvas.at<uint16_t>(42), 224);
  EXPECT_TRUE(canvas.allBytes(812, 640 * 480, 0));
  const PixelCanvas& record = wrap_->canvas();
  EXPECT_EQ(record.red, canvas.bytes.data() + 44);
  EXPECT_EQ(record.green, canvas.bytes.data() + 300);
  EXPECT_EQ(record.blue, canvas.bytes.data() + 556);
  EXPECT_EQ(record.pixels, canvas.bytes.data() + 812);
  EXPECT_EQ(record.listener, static_cast<PixelCanvasListener*>(wrap_.get()));
  for (uint64_t action : {1u, 2u}) EXPECT_EQ(send(canvas, 0, action), 1);
  // Action 3 answers 0 while actions 1 and 2 answer 1.
  EXPECT_EQ(send(canvas, 0, 3), 0);
  // A screen's flush posts the block.
  wrap_->canvasUpdated();
  ASSERT_EQ(host_.calls.size(), 1u);
  // A flush posts the canvas block to the host with operation 8 and index 1.
  EXPECT_EQ(host_.calls[0].operation, 8);
  EXPECT_EQ(host_.calls[0].index, 1);
  EXPECT_EQ(host_.calls[0].data, canvas.header());
}

TEST_F(ChipWrapDataBlocks, MediaBlockAnswers) {
  const std::string patch = folder_.write("voice.tfi", std::string(42, '\x01'));
  const std::string brokenSong = folder_.write("broken.vgm", "not a song at all");
  const std::string fifo = folder_.file("pipe.vgm");
  // mkfifo gives a path that exists but is not a regular file, for the "not a regular file" case.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    uint64_t key;
    uint64_t action;
    std::string path;
    bool accept;
    int32_t result;
    Log calls;
  };
  const Case cases[] = {
      {"action 0 does nothing", 1, 0, patch, true, 0, {}},
      {"key 3 does nothing", 3, 1, patch, true, 0, {}},
      {"empty path", 1, 1, "", true, -1, {}},
      {"missing file", 1, 1, folder_.file("missing.vgm"), true, -1, {}},
      {"not a regular file", 0, 1, fifo, true, -1, {}},
      {"a music file nothing loads", 1, 1, brokenSong, true, -1, {}},
      // No play setting: the refused music file left nothing to play, and none takes the lock.
      {"a patch the controller takes", 1, 1, patch, true, 0, {"import 1 unlocked"}},
      {"a patch the controller refuses", 0, 1, patch, false, -1, {"import 0 unlocked"}},
  };
  for (const Case& c : cases) {
    Block media(61715);
    // The media block's path is read from offset 544, not the usual text offset 32.
    media.setText(c.path, 544);
    controller().calls.clear();
    controller().acceptImport = c.accept;
    EXPECT_EQ(send(media, c.key, c.action), c.result) << c.name;
    EXPECT_EQ(controller().calls, c.calls) << c.name;
    // No media case, whether refused or accepted, sets either of the 0x30 flag bits.
    EXPECT_EQ(media.header()->flags & 0x30, 0u) << c.name;
  }
}

// A restored matrix and an opened patch file are parsed while blocks play: only what
// was made of them is put in under the instance lock.
TEST_F(ChipWrapDataBlocks, MatrixTextsAndPatchFilesAreParsedWithoutTheLock) {
  Block shared(12497), route(12499);
  send(shared, 0, 0);
  send(route, 0, 0);
  RecordingSynth& synth = *controller().recordingSynth();
  // Actions 1 and 2 both parse the matrix. The synth's destination lookups are logged "unlocked",
  // so the parse runs outside the instance lock while the bound text still ends up in routeText.
  for (const uint64_t action : {1u, 2u}) {
    SCOPED_TRACE(action);
    synth.log.clear();
    route.setText("SOURCE=CC1;DESTINATION=L01 AMP\nSOURCE=PB;DESTINATION=A:OP4 LEVEL");
    EXPECT_EQ(send(route, 0, action), 1);
    EXPECT_EQ(synth.log, (Log{"find L01 AMP unlocked", "find A:OP4 LEVEL unlocked"}));
    EXPECT_EQ(synth.routeText, route.text());
  }
  controller().calls.clear();
  controller().acceptImport = true;
  EXPECT_TRUE(wrap_->openFile(3, folder_.write("voice.tfi", std::string(42, '\x01')).c_str()));
  EXPECT_EQ(controller().calls, Log{"import 3 unlocked"});
}

// A restored matrix is bound by the next block while blocks come, and at once when none
// is coming (before the first block, after a suspend); the shared parameter block is
// posted once it is bound.
TEST_F(ChipWrapDataBlocks, ARestoredMatrixIsBoundByTheNextBlockOrAtOnceWhenNoneComes) {
  // Before any process() call the matrix is bound during the send. After one block, action 2's
  // matrix waits and the shared block is not posted until the next block. After suspend() binding
  // is immediate again.
  Block shared(12497), route(12499);
  send(shared, 0, 0);
  send(route, 0, 0);
  QNT::SynthBase& synth = *controller().synth();
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  auto block = [&] { wrap_->process(outputs, 256, none.list(), nullptr, nullptr); };
  auto sharedPosted = [&] {
    for (const HostCall& call : host_.calls)
      if (call.operation == 8 && call.data == shared.header()) return true;
    return false;
  };
  const std::string first = "SOURCE=CC1;DESTINATION=L01 AMP";
  route.setText(first);
  EXPECT_EQ(send(route, 0, 1), 1);
  EXPECT_EQ(synth.routeText, first) << "before the first block";

  block();
  host_.calls.clear();
  const std::string second = "SOURCE=CC2;DESTINATION=L01 AMP";
  route.setText(second);
  EXPECT_EQ(send(route, 0, 2), 1);
  EXPECT_EQ(synth.routeText, first) << "while blocks come";
  EXPECT_FALSE(sharedPosted());
  block();
  EXPECT_EQ(synth.routeText, second);
  EXPECT_TRUE(sharedPosted());

  wrap_->suspend();
  const std::string third = "SOURCE=CC3;DESTINATION=L01 AMP";
  route.setText(third);
  EXPECT_EQ(send(route, 0, 1), 1);
  EXPECT_EQ(synth.routeText, third) << "after a suspend";
}

// A matrix sent with the request to empty the shared parameter block (apply with extra)
// and replaced by another before a block binds it: the request stays until a block has
// honoured it, whatever matrix that block binds.
TEST_F(ChipWrapDataBlocks, ARequestToEmptyTheSharedBlockLastsUntilABlockHonoursIt) {
  constexpr uint64_t kPlain = 1, kEmpty = 2;
  // These bytes are the same range the shared block's initialisation zeroes. Filling them with
  // 0x11 lets the test see whether a later block emptied them.
  constexpr size_t kFirst = 32, kCount = 12324 - 32;  // route list, values, route count
  const struct {
    const char* name;
    std::vector<uint64_t> actions;
    bool emptied;
  } cases[] = {
      {"empty", {kEmpty}, true},
      {"plain", {kPlain}, false},
      {"empty, then plain, no block between", {kEmpty, kPlain}, true},
      {"plain, then empty, no block between", {kPlain, kEmpty}, true},
      {"empty, plain, plain", {kEmpty, kPlain, kPlain}, true},
  };
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build(&plugin_test::makeToneController);
    Block shared(12497), route(12499);
    send(shared, 0, 0);
    send(route, 0, 0);
    auto block = [&] { wrap_->process(outputs, 256, none.list(), nullptr, nullptr); };
    // One block is processed first so the following sends are deferred to the next block instead
    // of being bound at once.
    block();
    std::memset(shared.bytes.data() + kFirst, 0x11, kCount);
    for (size_t a = 0; a < c.actions.size(); ++a) {
      route.setText("SOURCE=CC" + std::to_string(a + 1) + ";DESTINATION=L01 AMP");
      ASSERT_EQ(send(route, 0, c.actions[a]), 1);
    }
    EXPECT_FALSE(shared.allBytes(kFirst, kCount, 0)) << "the control calls leave it to the block";
    block();
    EXPECT_EQ(controller().synth()->routeText, route.text());
    // The range is emptied exactly when any of the sends in the case was kEmpty, even when a later
    // plain send replaced that matrix.
    EXPECT_EQ(shared.allBytes(kFirst, kCount, 0), c.emptied);
    // Honoured once: a plain matrix after that block leaves the shared block as it is.
    std::memset(shared.bytes.data() + kFirst, 0x11, kCount);
    route.setText("SOURCE=CC9;DESTINATION=L01 AMP");
    ASSERT_EQ(send(route, 0, kPlain), 1);
    block();
    EXPECT_TRUE(shared.allBytes(kFirst, kCount, 0x11));
  }
}

// A matrix waiting for a block when the channel mode changes is bound first: the mode's
// rebuild binds it per layer at once.
TEST_F(ChipWrapDataBlocks, AWaitingMatrixIsBoundBeforeTheChannelModeChanges) {
  // The console controller is needed here because the layer manager's destination lookup is
  // checked below.
  build(&acme::ChipWrap::makeConsoleController);
  Block shared(12497), route(12499);
  send(shared, 0, 0);
  send(route, 0, 0);
  std::vector<float> left(256), right(256);
  float* outputs[2] = {left.data(), right.data()};
  OvkaEventBuffer<1> none{};
  // After this block, the route send below is deferred, so it is still waiting when the mode
  // changes.
  wrap_->process(outputs, 256, none.list(), nullptr, nullptr);
  const std::string text = "SOURCE=CC1;DESTINATION=L02 DETUNE";
  route.setText(text);
  EXPECT_EQ(send(route, 0, 1), 1);
  OvkaSettingsEvent layers{};
  // Settings event type 7 with payload 3 is the channel mode change; it must bind the waiting
  // matrix before the rebuild.
  layers.type = 7;
  layers.payload = 3;
  wrap_->settingsEvent(&layers);
  QNT::SynthBase& synth = *wrap_->controller()->synth();
  EXPECT_EQ(synth.routeText, text);
  int64_t layer = -1;
  const std::span<QNT::ParameterAction> actions = synth.layerManager()->findLayerDestination("L02 DETUNE", layer);
  ASSERT_FALSE(actions.empty());
  ASSERT_EQ(actions[0].routes().size(), 1u);
  // The L02 destination's single route uses source block 1, which matches the binding being done
  // per layer during the rebuild.
  EXPECT_EQ(actions[0].routes()[0].block, 1u) << "the second layer's own source block";
}

TEST_F(ChipWrapDataBlocks, RouteTextReachesTheSynth) {
  Block shared(12497), route(12499);
  send(shared, 0, 0);
  EXPECT_EQ(send(route, 0, 0), 1);
  // The two initialisations post two blocks, the shared one first and the route one second.
  ASSERT_EQ(host_.calls.size(), 2u);
  EXPECT_EQ(host_.calls[0].data, shared.header());
  EXPECT_EQ(host_.calls[1].data, route.header());
  QNT::SynthBase& synth = *controller().synth();
  route.setText("LFO1 > NOWHERE");
  EXPECT_EQ(send(route, 0, 2), 1);
  EXPECT_EQ(synth.routeText, "LFO1 > NOWHERE");
  EXPECT_EQ(synth.routeTextType, 2068u);
  // The size word becomes the 32-byte header plus the text length. "LFO1 > NOWHERE" is 14
  // characters, giving 46.
  EXPECT_EQ(route.header()->size, 32u + 14u);
  EXPECT_EQ(route.header()->flags & 0x30, 0x30u);
  // An unknown action such as 5 answers 0.
  EXPECT_EQ(send(route, 0, 5), 0);
}

}  // namespace
