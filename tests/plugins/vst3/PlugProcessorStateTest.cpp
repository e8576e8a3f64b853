// The component state: the current layout round-trips through the engine, the two older
// layouts load (also from inside a host's larger stream), and malformed streams, failing
// streams and a failing engine are refused without touching the engine or the bypass flag.
#include <algorithm>
#include <cstring>

#include "Vst3Fixture.h"

using namespace vst3_test;
using namespace zelvane;
using scripted_engine::Call;
using scripted_engine::script;

namespace {

using Bytes = std::vector<uint8>;

// Writes the word in this machine's own byte order, the order the current layout's two words and
// the wrapper's bypass word are read in; the vector must already hold at least at + 4 bytes.
void putHost32(Bytes& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
// Writes the most significant byte first on any machine; for example, 40 becomes the bytes 00 00
// 00 28.
void putBig32(Bytes& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8>(value >> (24 - 8 * i));
}
// Copies the characters without their terminating zero, so a four-letter tag fills exactly four
// bytes and leaves the following field alone.
void putText(Bytes& bytes, size_t at, const char* text) { std::memcpy(bytes.data() + at, text, std::strlen(text)); }
// Takes the head by value, so the caller's vector is never changed.
Bytes join(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Cuts a state short; used to build legacy headers that end before their fixed size.
Bytes truncated(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Each byte is i * 7 + 1 (1, 8, 15, ...), so neighbouring bytes differ and a chunk handed over
// from the wrong offset does not compare equal.
Bytes chunkBytes(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8>(i * 7 + 1);
  return bytes;
}

// bypass word, chunk length, chunk
Bytes currentState(int32_t bypass, const Bytes& chunk, int64_t declared = -1) {
  // A non-negative declared value replaces the real chunk length, so a case can claim more bytes
  // than follow; a 40-byte chunk with bypass 1 gives 48 bytes: the word 1, the word 40, then the
  // chunk.
  Bytes head(8);
  putHost32(head, 0, bypass);
  putHost32(head, 4, static_cast<int32_t>(declared >= 0 ? declared : static_cast<int64_t>(chunk.size())));
  return join(head, chunk);
}

// "VstW", bypass word at 12, "CcnK" at 16, a big-endian word at 28; the chunk fills the rest.
Bytes wrapperState(int32_t bypass, uint32_t word28, const Bytes& chunk, const char* magic16 = "CcnK") {
  // The header is 176 zero bytes apart from the fields written below, so the chunk always starts
  // at offset 176; with an empty chunk the whole state is just this header.
  Bytes head(176);
  putText(head, 0, "VstW");
  putHost32(head, 12, bypass);
  putText(head, 16, magic16);
  putBig32(head, 28, word28);
  return join(head, chunk);
}

// "CcnK", the big-endian chunk length at 156.
Bytes bankState(const Bytes& chunk, int64_t declared = -1) {
  // The header is 160 bytes and the chunk starts right after it; the length at 156 is big-endian,
  // unlike the current layout's length word.
  Bytes head(160);
  putText(head, 0, "CcnK");
  putBig32(head, 156, static_cast<uint32_t>(declared >= 0 ? declared : static_cast<int64_t>(chunk.size())));
  return join(head, chunk);
}

// Answers like a memory stream until told to fail one kind of call.
class FaultyStream : public ImplementsInterfaces<IBStream> {
 public:
  // Each value makes one kind of call fail; kShortWrite instead lets writes through one byte short
  // while still returning the inner stream's answer.
  enum Fault { kNone, kSeek, kTell, kRead, kWrite, kShortWrite };
  FaultyStream(Bytes bytes, Fault fault)
      : inner_(IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream(std::move(bytes)))), fault_(fault) {}
  // A refused read leaves the inner stream's position where it was.
  tresult read(void* buffer, int32 n, int32* got) override {
    return fault_ == kRead ? kResultFalse : inner_->read(buffer, n, got);
  }
  tresult write(void* buffer, int32 n, int32* written) override {
    if (fault_ == kWrite) return kResultFalse;
    // Only writes longer than one byte are shortened, so a caller that checks the written count
    // sees one byte fewer than it asked for.
    if (fault_ == kShortWrite && n > 1) n -= 1;
    return inner_->write(buffer, n, written);
  }
  tresult seek(int64 pos, int32 mode, int64* result) override {
    return fault_ == kSeek ? kResultFalse : inner_->seek(pos, mode, result);
  }
  tresult tell(int64* pos) override { return fault_ == kTell ? kResultFalse : inner_->tell(pos); }

 private:
  // Holds the bytes and the position; every call that is not faulted goes straight through to it.
  IPtr<vst3host::MemoryStream> inner_;
  Fault fault_;
};

// Every test in this fixture starts from a plug-in that create() has built; SetUp aborts the test
// if it could not.
class State : public Vst3Fixture {
 protected:
  void SetUp() override { ASSERT_TRUE(create()); }

  // Each load reads from a fresh stream holding a copy of the bytes, positioned at offset 0.
  tresult load(const Bytes& bytes) {
    IPtr<vst3host::MemoryStream> stream = IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream(bytes));
    return plug.component()->setState(stream.get());
  }
  // The stream's bytes are copied out even when getState fails, so a test can check that nothing
  // was written.
  tresult save(Bytes& bytes) {
    IPtr<vst3host::MemoryStream> stream = IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream);
    const tresult result = plug.component()->getState(stream.get());
    bytes = stream->bytes();
    return result;
  }
  // Bypass is changed the way a host changes it, as a parameter change at sample offset 0 in a
  // process call; the assertion makes sure every case starts from the flag it names.
  void setBypass(bool on) {
    vst3host::ParameterChanges changes;
    changes.add(PlugProcessor::kBypassId, 0, on ? 1.0 : 0.0);
    plug.process(0, &changes);
    ASSERT_EQ(processor()->bypassed(), on);
  }
  // Lets the engine take any bytes, keeping each chunk it was handed.
  void acceptAnyChunk() {
    // Replaces the engine's answer to a chunk load: p1 points at the chunk and i1 is its length;
    // answering 0 makes the loads in these tests succeed.
    script().opcodeAnswers[ENGINE_OP_SET_CHUNK] = [this](const Call& call) {
      const auto* bytes = static_cast<const uint8*>(call.p1);
      loaded.emplace_back(bytes, bytes + call.i1);
      return 0;
    };
  }

  // One entry for each chunk the engine was handed; cleared before each case.
  std::vector<Bytes> loaded;
};

TEST_F(State, SavesBypassAndTheEngineChunk) {
  engineInstance()->parameters[3] = 0.5f;
  setBypass(true);
  Bytes saved;
  ASSERT_EQ(save(saved), kResultOk);
  // The expected chunk is an 8-byte head plus 4 bytes for each of 300 parameters, 1208 bytes; with
  // the bypass word and the length word in front the saved state is 1216 bytes.
  const size_t chunkSize = 8 + 4 * 300;
  ASSERT_EQ(saved.size(), 8 + chunkSize);
  int32_t words[2];
  // Read back in this machine's byte order, the order putHost32 writes.
  std::memcpy(words, saved.data(), 8);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], static_cast<int32_t>(chunkSize));
}

TEST_F(State, CurrentFormatRoundTrips) {
  engineInstance()->parameters[3] = 0.5f;
  engineInstance()->parameters[299] = 2.0f;
  setBypass(true);
  Bytes saved;
  ASSERT_EQ(save(saved), kResultOk);

  // Both the parameters and the flag are reset, so only the load can bring back 0.5, 2.0 and
  // bypass on.
  engineInstance()->parameters.assign(300, 0.0f);
  setBypass(false);
  ASSERT_EQ(load(saved), kResultOk);
  EXPECT_TRUE(processor()->bypassed());
  EXPECT_FLOAT_EQ(engineInstance()->parameters[3], 0.5f);
  EXPECT_FLOAT_EQ(engineInstance()->parameters[299], 2.0f);
  EXPECT_FLOAT_EQ(processor()->wrapper->cachedParameterValue(3), 0.5f) << "values are re-read after the load";
  EXPECT_EQ(logEntries().back(), "I:Processor load chunk");
}

struct LoadCase {
  const char* name;
  Bytes bytes;
  bool bypassBefore;
  tresult result;
  Bytes chunk;  // what the engine gets; empty: no engine call
  bool bypassAfter;
};

TEST_F(State, LoadsEachLayoutAndRefusesMalformedOnes) {
  const Bytes chunk = chunkBytes(40);
  // One byte over kMaxChunkSize, so every layout must refuse it by its length alone.
  const Bytes bigChunk = chunkBytes(PlugProcessor::kMaxChunkSize + 1);
  Bytes notWrapper = wrapperState(1, 1, chunk);
  putText(notWrapper, 0, "XstW");  // neither legacy header: read in the current format
  // The bank layout has no bypass word, so the flag keeps whatever it was before; a wrapper bypass
  // word of 0 or -1 turns it off. The "160 bytes in all" and "176 bytes in all" cases have exactly
  // the size of the other layouts' headers, and they must still be read by their own layout.
  const LoadCase cases[] = {
      // Layouts that load.
      {"current, bypass on", currentState(1, chunk), false, kResultOk, chunk, true},
      {"current, bypass off", currentState(0, chunk), true, kResultOk, chunk, false},
      {"current, 160 bytes in all", currentState(1, chunkBytes(152)), false, kResultOk, chunkBytes(152), true},
      {"wrapper, bypass on", wrapperState(1, 1, chunk), false, kResultOk, chunk, true},
      {"wrapper, bypass word 0", wrapperState(0, 7, chunk), true, kResultOk, chunk, false},
      {"wrapper, negative bypass word", wrapperState(-1, 7, chunk), true, kResultOk, chunk, false},
      {"bank", bankState(chunk), true, kResultOk, chunk, true},
      {"bank, bytes after the chunk", join(bankState(chunk), Bytes(9, 0xEE)), false, kResultOk, chunk, false},
      {"bank, 176 bytes in all", bankState(chunkBytes(16)), false, kResultOk, chunkBytes(16), false},
      // Truncated or oversized lengths.
      {"empty stream", {}, false, kResultFalse, {}, false},
      {"bypass word only", Bytes{1, 0, 0, 0}, false, kResultFalse, {}, false},
      {"current, empty chunk", currentState(1, {}), false, kResultFalse, {}, false},
      {"current, length past the end", currentState(1, chunk, 41), false, kResultFalse, {}, false},
      {"current, huge length", currentState(1, chunk, 0xFFFFFFFF), false, kResultFalse, {}, false},
      {"current, over the cap", currentState(1, bigChunk), false, kResultFalse, {}, false},
      {"wrapper, over the cap", wrapperState(1, 1, bigChunk), false, kResultFalse, {}, false},
      {"bank, size 0", bankState(chunk, 0), false, kResultFalse, {}, false},
      {"bank, size past the end", bankState(chunk, 41), false, kResultFalse, {}, false},
      {"bank, huge size", bankState(chunk, 0xFFFFFFFF), false, kResultFalse, {}, false},
      {"bank, over the cap", bankState(bigChunk), false, kResultFalse, {}, false},
      // Legacy headers that do not match their layout.
      {"wrapper, word 28 is 0", wrapperState(1, 0, chunk), false, kResultFalse, {}, false},
      {"wrapper, word 28 negative", wrapperState(1, 0x80000000, chunk), false, kResultFalse, {}, false},
      {"wrapper, no CcnK", wrapperState(1, 1, chunk, "Xcnk"), false, kResultFalse, {}, false},
      {"wrapper, 176 bytes in all", wrapperState(1, 1, {}), false, kResultFalse, {}, false},
      {"bank header, cut short", truncated(bankState(chunk), 100), false, kResultFalse, {}, false},
      {"wrapper header, cut short", truncated(wrapperState(1, 1, chunk), 150), false, kResultFalse, {}, false},
      // Neither header: read in the current layout, whose length word (0 here) fails.
      {"neither header", notWrapper, false, kResultFalse, {}, false},
  };
  // Installed once; the handler stays for every case below.
  acceptAnyChunk();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The list is cleared after the bypass is set, so only calls made by the load are counted.
    setBypass(c.bypassBefore);
    loaded.clear();
    EXPECT_EQ(load(c.bytes), c.result);
    // An empty expected chunk means no engine call at all, which works because no case expects an
    // empty chunk to be delivered.
    if (c.chunk.empty()) {
      EXPECT_TRUE(loaded.empty());
    } else {
      ASSERT_EQ(loaded.size(), 1u);
      EXPECT_EQ(loaded[0], c.chunk);
    }
    EXPECT_EQ(processor()->bypassed(), c.bypassAfter);
  }
}

// A host may hand the state over inside a stream of its own, standing where the state
// begins: every layout is read from there, as the controller reads its bypass word.
TEST_F(State, LoadsFromWhereTheHostsStreamStands) {
  const Bytes chunk = chunkBytes(40);
  // Sixteen bytes of the host's own data come before the state, and the stream is left standing at
  // offset 16, so every header and length must be found relative to where the stream stands rather
  // than at offset 0.
  const Bytes hostBytes(16, 0xEE);
  const LoadCase cases[] = {
      {"current", currentState(1, chunk), false, kResultOk, chunk, true},
      {"wrapper", wrapperState(1, 1, chunk), false, kResultOk, chunk, true},
      {"bank", bankState(chunk), true, kResultOk, chunk, true},
  };
  acceptAnyChunk();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    setBypass(c.bypassBefore);
    loaded.clear();
    IPtr<vst3host::MemoryStream> stream =
        IPtr<vst3host::MemoryStream>::adopt(new vst3host::MemoryStream(join(hostBytes, c.bytes)));
    ASSERT_EQ(stream->seek(static_cast<int64>(hostBytes.size()), IBStream::kIBSeekSet, nullptr), kResultOk);
    EXPECT_EQ(plug.component()->setState(stream.get()), c.result);
    // Every case here loads, so exactly one chunk must reach the engine.
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], c.chunk);
    EXPECT_EQ(processor()->bypassed(), c.bypassAfter);
  }
}

TEST_F(State, NullStreamIsRefused) {
  // Both directions must answer kResultFalse rather than read or write through a null pointer.
  EXPECT_EQ(plug.component()->setState(nullptr), kResultFalse);
  EXPECT_EQ(plug.component()->getState(nullptr), kResultFalse);
}

TEST_F(State, ChunkTheEngineRefusesKeepsTheBypassFlag) {
  setBypass(false);
  // The scripted engine takes only its own chunk layout.
  EXPECT_EQ(load(currentState(1, chunkBytes(40))), kResultFalse);
  // The state asks for bypass on, yet the flag stays off: the bypass word takes effect only once
  // the engine has accepted the chunk.
  EXPECT_FALSE(processor()->bypassed());
  // Exactly one engine call, so a refused chunk is not tried a second time.
  EXPECT_EQ(script().callsOf(ENGINE_OP_SET_CHUNK).size(), 1u);
  EXPECT_EQ(logEntries().back(), "E:Processor load chunk: the engine refused the chunk");
}

TEST_F(State, EngineWithoutAChunkSavesNothing) {
  script().fail(ENGINE_OP_GET_CHUNK, 3);
  Bytes saved;
  EXPECT_EQ(save(saved), kResultFalse);
  // Nothing at all is written when the engine gives no chunk, not even the bypass word.
  EXPECT_TRUE(saved.empty());
  const auto log = logEntries();
  EXPECT_NE(std::find(log.begin(), log.end(), "E:Processor save chunk: the engine gave no chunk"), log.end());
}

TEST_F(State, FailingStreamsAreFailures) {
  Bytes good;
  // The state that is loaded is a real saved state, so only the injected fault can make a load
  // fail.
  ASSERT_EQ(save(good), kResultOk);
  const FaultyStream::Fault loadFaults[] = {FaultyStream::kSeek, FaultyStream::kTell, FaultyStream::kRead};
  for (FaultyStream::Fault fault : loadFaults) {
    SCOPED_TRACE(fault);
    // Cleared for each fault, so the check below sees only the attempt made with that fault.
    script().calls.clear();
    IPtr<FaultyStream> stream = IPtr<FaultyStream>::adopt(new FaultyStream(good, fault));
    EXPECT_EQ(plug.component()->setState(stream.get()), kResultFalse);
    // A stream that fails in any of these ways is refused before any chunk reaches the engine.
    EXPECT_TRUE(script().callsOf(ENGINE_OP_SET_CHUNK).empty());
  }
  for (FaultyStream::Fault fault : {FaultyStream::kWrite, FaultyStream::kShortWrite}) {
    SCOPED_TRACE(fault);
    // Write faults start from an empty stream; with kShortWrite, getState must notice from the
    // written count that bytes went missing.
    IPtr<FaultyStream> stream = IPtr<FaultyStream>::adopt(new FaultyStream({}, fault));
    EXPECT_EQ(plug.component()->getState(stream.get()), kResultFalse);
  }
}

}  // namespace
