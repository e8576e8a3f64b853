// The process call must not allocate: every allocation that the processing thread makes
// is counted while its flag is up, and so is every C realloc (which is how the resampler
// library grows its tables when its rate or quality changes).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "ArchiveBytes.h"
#include "EngineDataBlocks.h"
#include "MediaBlock.h"
#include "ParameterEvent.h"
#include "RenderDoubles.h"
#include "TempDir.h"
#include "TfiImage.h"
#include "TimedSong.h"
#include "ZVK/StableSort.h"
#include "instrument/MD_ctrl.h"
#include "instrument/SampleDataBlock.h"
#include "plugin/ChipWrap.h"
#include "synth/StepDataBlocks.h"
#include "synth/SynthBase.h"

namespace {
// Only the thread that processes counts: a worker that prepares songs meanwhile may
// allocate.
thread_local bool counting = false;
std::atomic<uint64_t> allocations{0};
std::atomic<uint64_t> frees{0};

// Out of line, so that the compiler does not pair these malloc and free calls with the
// operators that use them.
[[gnu::noinline]] void* acquire(std::size_t size) {
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void release(void* p) noexcept {
  if (counting && p) frees.fetch_add(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return acquire(size); }
void* operator new[](std::size_t size) { return acquire(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return acquire(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

// Not under ThreadSanitizer: the C library calls realloc while it sets up a new thread,
// before the checker knows the thread, and checked code there crashes the program.
#if !defined(__SANITIZE_THREAD__)
extern "C" void* realloc(void* p, std::size_t size) {
  using Realloc = void* (*)(void*, std::size_t);
  static const auto next = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  if (counting) allocations.fetch_add(1, std::memory_order_relaxed);
  return next(p, size);
}
#endif

namespace {

using plugin_test::parameterEvent;
using testing_support::engineBlock;
using testing_support::sendBlock;

// An instance of the tone controller activated at a rate and block size, with the
// engine's event lists and output buffers for its blocks. Its doubles record nothing,
// since their logs allocate.
struct ToneInstance {
  ToneInstance(double rate, int32_t frames)
      : wrap(nullptr, "MD", &plugin_test::makeToneController),
        left(static_cast<size_t>(frames)),
        right(static_cast<size_t>(frames)) {
    const OvkaAudioConfig config = makeOvkaAudioConfig(rate, frames);
    wrap.setAudioConfig(&config);
    wrap.activate(folder.path().c_str(), 0, 2123);
    auto& controller = *static_cast<plugin_test::ToneController*>(wrap.controller());
    controller.recording = false;
    controller.recordingSynth()->recording = false;
  }

  // Processes a block of frames with the events in the input list.
  void process(int32_t frames, const OvkaTransport* transport) {
    wrap.process(outputs, frames, input->list(), output->list(), transport);
  }

  testing_support::TempDir folder;
  acme::ChipWrap wrap;
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> input = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> output = std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>();
  std::vector<float> left, right;
  float* outputs[2] = {left.data(), right.data()};
};

TEST(ChipWrapAllocation, ProcessAllocatesNothingAfterActivation) {
  ToneInstance tone(48000, 256);
  OvkaEventBuffer<kOvkaMaxEvents>& input = *tone.input;
  OvkaTransport transport{};
  transport.tempo = 120.0;

  counting = true;
  for (int block = 0; block < 300; ++block) {
    input.count = 0;
    const int32_t index = block % 2 ? 128 : 768 + 1;  // pitch bend, an instrument parameter
    input.events[input.count++] = parameterEvent(index, 0.25f, static_cast<uint32_t>(block % 256));
    OvkaEvent& midi = input.events[input.count++];
    midi = OvkaEvent{};
    midi.kind = 0xB0;
    midi.flags = 1;
    midi.midi[0] = 0xB0;
    midi.midi[1] = 7;
    midi.midi[2] = 100;
    midi.frameOffset = 255;
    tone.process(block % 7 == 0 ? 0 : 256, &transport);
  }
  // A block with as many events as the engine sends at most.
  input.count = kOvkaMaxEvents;
  for (uint32_t i = 0; i < kOvkaMaxEvents; ++i) input.events[i] = parameterEvent(300, 0.0f, i / 8);
  tone.process(256, &transport);
  counting = false;
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(+tone.output->count, kOvkaMaxEvents);
}

// The engine's side of one instance: the blocks it hands over and what it takes back.
class EngineBlocks {
 public:
  static constexpr int32_t kFrames = 256;

  EngineBlocks()
      : input_(std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>()),
        output_(std::make_unique<OvkaEventBuffer<kOvkaMaxEvents>>()),
        left_(kFrames),
        right_(kFrames) {
    transport_.tempo = 120.0;
  }

  void midi(uint8_t status, uint8_t data1, uint8_t data2, uint32_t frame) {
    OvkaEvent& e = next(frame);
    e.kind = status;
    e.flags = 1;
    e.midi[0] = status;
    e.midi[1] = data1;
    e.midi[2] = data2;
  }
  void hostNote(bool on, uint16_t channel, uint32_t id, int32_t key, uint32_t frame) {
    OvkaEvent& e = next(frame);
    e.kind = on ? OVKA_EVENT_NOTE_ON : OVKA_EVENT_NOTE_OFF;
    e.channel = channel;
    e.noteId = id;
    e.index = key;
    e.value = 0.8f;
  }
  void parameter(int32_t index, float value, uint32_t frame) {
    OvkaEvent& e = next(frame);
    e.kind = OVKA_EVENT_PARAMETER;
    e.index = index;
    e.value = value;
    e.tuning = kOvkaNoRawMidi;
  }

  // Processes one block with the events given since the last one, in time order as the
  // engine hands them over; the peak it played.
  float process(acme::ChipWrap& wrap, int32_t frames = kFrames) {
    zelvane::stableSortByKey(input_->events, input_->events + input_->count,
                             [](const OvkaEvent& e) { return e.frameOffset; });
    float* outputs[2] = {left_.data(), right_.data()};
    wrap.process(outputs, frames, input_->list(), output_->list(), &transport_);
    input_->count = 0;
    float peak = 0.0f;
    for (float sample : left_) peak = std::max(peak, std::fabs(sample));
    return peak;
  }

 private:
  OvkaEvent& next(uint32_t frame) {
    OvkaEvent& e = input_->events[input_->count++];
    e = OvkaEvent{};
    e.frameOffset = frame;
    return e;
  }

  std::unique_ptr<OvkaEventBuffer<kOvkaMaxEvents>> input_, output_;
  std::vector<float> left_, right_;
  OvkaTransport transport_{};
};

// Quarter-second FM and PSG notes from the first pitch on, looping from the first note.
std::string loopingSong(int noteCount, int firstPitch = 0) {
  using testing_support::vgmBytes;
  std::string setup, notes;
  const auto fm = [](std::string& to, int reg, int value) { to += vgmBytes({0x52, reg, value}); };
  for (int slot = 0; slot < 4; ++slot) {  // channel 1: a sine on its last operator
    fm(setup, 0x30 + slot * 4, 0x01);
    fm(setup, 0x40 + slot * 4, slot == 3 ? 0 : 127);
    fm(setup, 0x50 + slot * 4, 0x1F);
    fm(setup, 0x80 + slot * 4, 0x0F);
  }
  fm(setup, 0xB0, 0x07);
  fm(setup, 0xB4, 0xC0);
  uint32_t samples = 0;
  for (int note = 0; note < noteCount; ++note) {
    fm(notes, 0xA4, 0x22);
    fm(notes, 0xA0, 0x40 + ((firstPitch + note) % 4) * 0x20);
    fm(notes, 0x28, 0xF0);
    notes += vgmBytes({0x50, 0x90, 0x50, 0x80 + ((firstPitch + note) % 4) * 4, 0x50, 0x08});  // PSG tone 1, level 0
    notes += vgmBytes({0x61, 11025 & 0xFF, 11025 >> 8});
    fm(notes, 0x28, 0x00);
    samples += 11025;
  }
  testing_support::VGMBuilder song(0x171);
  song.set32(0x0C, testing_support::TimedSong::kPSGClock).set32(0x2C, testing_support::TimedSong::kFMClock);
  song.totalSamples(samples).commands(setup).loopHere(samples).commands(notes + vgmBytes({0x66}));
  return song.bytes();
}

constexpr int32_t kPitchBendParameter = 128;
constexpr int32_t kPlaybackSettings = 384;
constexpr int32_t kLayerParameters = 512;  // 16 a layer, 0 its switch
constexpr int32_t kInstrumentParameters = 768;
constexpr int32_t kSixthLayerInstrument = 149;  // 2: the DAC
constexpr int32_t kDacJitterMode = 183;         // 2: random
constexpr int32_t kDacJitterAmount = 184;

// A bank of one region of a sine, as the engine attaches it for the DAC voices.
std::unique_ptr<SampleDataBlock> sineBank() {
  auto bank = std::make_unique<SampleDataBlock>();
  std::memset(bank.get(), 0, sizeof(SampleDataBlock));
  bank->header.id = SampleDataBlock::kId;
  bank->sampleCount = 2000;
  bank->sampleRate = 16000;
  bank->keyMarker[0] = SampleDataBlock::kRegionStart;  // one region, repeated up the keys
  for (uint32_t i = 0; i < bank->sampleCount; ++i)
    bank->samples[i] = static_cast<int16_t>(20000.0 * std::sin(0.2 * static_cast<double>(i)));
  return bank;
}

// The real console instrument, as a musician plays it: every layer switched on by the
// host, chords from MIDI and notes from a host with note ids, the sixth layer on the DAC
// with random jitter, the step modulator, random sources, controllers, pressure and bends
// that the matrix routes to the layers, instrument parameters, and a music file playing
// on the seventh console, and patch files opened meanwhile. From the first block after
// activation on, nothing allocates.
TEST(ChipWrapAllocation, TheConsoleInstrumentPlaysAllocatingNothingAfterActivation) {
  testing_support::TempDir folder;
  std::vector<uint8_t> media = plugin_test::mediaBlock(folder.write("song.vgm", loopingSong(12)));
  const std::string patch = folder.write("voice.tfi", testing_support::tfiImage());
  acme::ChipWrap wrap(nullptr, "MD");
  ASSERT_NE(wrap.controller(), nullptr);
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, EngineBlocks::kFrames);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  QNT::SynthBase* synth = wrap.controller()->synth();
  ASSERT_NE(synth, nullptr);
  // A step sequence as the engine attaches it, for the step modulator of slot 0.
  std::vector<uint8_t> steps(QNT::StepBlock::kSize);
  QNT::writeStepDefaults(steps.data());
  for (size_t i = 0; i < 16; ++i) steps[QNT::StepBlock::kStepsOffset + i] = static_cast<uint8_t>(i * 8);
  synth->stepBlocks.push_back({steps.data(), 0, false});
  synth->setModulationMatrix(
      "source=STEP0;destination=L01 AMP\n"
      "source=cc1;destination=LFO Rate\n"
      "source=POLYRAND;destination=L01 AMP\n"
      "source=MONORAND;destination=L07 DETUNE\n"
      "source=POLYVEL;destination=L02 DETUNE\n"
      "source=PB;destination=L01 TRANSPOSE\n"
      "source=CP;destination=L03 AMP\n"
      "source=MONOKT;destination=L10 AMP",
      7);
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);
  ASSERT_TRUE(wrap.controller()->mediaPlaying());
  const std::unique_ptr<SampleDataBlock> bank = sineBank();
  wrap.controller()->onDataBlockAttached(reinterpret_cast<uint8_t*>(bank.get()), 1, -1);
  const OPN2_DAC_sub& dac = *static_cast<MD_ctrl*>(wrap.controller())->dacSubs[0];
  EngineBlocks engine;

  allocations = 0;
  counting = true;
  float loudest = 0.0f;
  for (int layer = 0; layer < 10; ++layer) engine.parameter(kLayerParameters + layer * 16, 1.0f, 0);
  engine.parameter(kInstrumentParameters + kSixthLayerInstrument, 2.0f, 0);
  engine.parameter(kInstrumentParameters + kDacJitterMode, 2.0f, 0);
  engine.parameter(kInstrumentParameters + kDacJitterAmount, 1.0f, 0);
  for (int block = 0; block < 400; ++block) {
    const auto key = static_cast<uint8_t>(48 + block % 24);
    const auto frame = static_cast<uint32_t>((block * 37) % EngineBlocks::kFrames);
    // Chords on the first MIDI channel, released two blocks later.
    for (uint8_t k : {key, uint8_t(key + 4), uint8_t(key + 7)}) engine.midi(0x90, k, 100, frame);
    if (block >= 2) {
      const auto old = static_cast<uint8_t>(48 + (block - 2) % 24);
      for (uint8_t k : {old, uint8_t(old + 4), uint8_t(old + 7)}) engine.midi(0x80, k, 0, 0);
    }
    engine.midi(0xB0, 1, static_cast<uint8_t>(block % 128), frame);
    engine.midi(0xE0, 0, static_cast<uint8_t>(block % 128), EngineBlocks::kFrames - 1);
    engine.midi(0xD0, static_cast<uint8_t>((block * 5) % 128), 0, frame / 2);
    // Host notes with ids, taken back a block later.
    engine.hostNote(true, 0, static_cast<uint32_t>(block), 60 + block % 12, frame);
    if (block > 0) engine.hostNote(false, 0, static_cast<uint32_t>(block - 1), 60 + (block - 1) % 12, 0);
    engine.parameter(kPitchBendParameter, 0.25f * static_cast<float>(block % 5) - 0.5f, frame);
    engine.parameter(kInstrumentParameters + 1, static_cast<float>(block % 8) / 8.0f, frame);
    if (block % 100 == 50) engine.parameter(kPlaybackSettings + ChipController::kPage, 1.0f, frame);
    // A host's reset: the next block silences every voice and empties the chain.
    if (block % 100 == 75) wrap.suspend();
    // A patch file opened on a control thread: the next block puts it in.
    if (block % 100 == 25) {
      counting = false;
      ASSERT_TRUE(wrap.openFile(0, patch.c_str())) << wrap.fileMessage();
      counting = true;
    }
    loudest = std::max(loudest, engine.process(wrap));
  }
  // A block with no frames, as some hosts send to deliver events alone.
  engine.midi(0xB0, 123, 0, 0);
  engine.process(wrap, 0);
  counting = false;

  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_GT(loudest, 0.01f) << "the notes and the song were heard";
  EXPECT_TRUE(synth->blocks[0].stepActions[0]) << "the step modulator ran";
  EXPECT_EQ(dac.jitterMode(), OPN2_DAC_sub::kJitterRandom);
  EXPECT_NE(dac.lastNote(), OPN2_DAC_sub::kNoNote) << "the DAC voice played";
}

// States restored while the console instrument plays, their matrices differing each
// time, in every channel mode: the control call prepares each matrix, and the block that
// binds it allocates and frees nothing. The matrices name every kind of source (new and
// known controllers, block-wide and per-voice sources, MPE members, note expressions, a
// step sequence, control sources) and every kind of destination.
TEST(ChipWrapAllocation, BlocksBindRestoredMatricesAllocatingAndFreeingNothing) {
  testing_support::TempDir folder;
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, EngineBlocks::kFrames);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> shared = engineBlock(OVKA_BLOCK_SHARED_PARAMETERS, 32768);
  std::vector<uint8_t> route = engineBlock(OVKA_BLOCK_ROUTE_TEXT, 32768);
  std::vector<uint8_t> steps = engineBlock(QNT::StepBlock::kId, QNT::StepBlock::kSize);
  ASSERT_EQ(sendBlock(wrap, shared, OVKA_BLOCK_INIT), 1);
  ASSERT_EQ(sendBlock(wrap, route, OVKA_BLOCK_INIT), 1);
  ASSERT_EQ(sendBlock(wrap, steps, OVKA_BLOCK_INIT), 0);
  for (size_t i = 0; i < 16; ++i) steps[QNT::StepBlock::kStepsOffset + i] = static_cast<uint8_t>(i * 8);
  const char* matrices[] = {
      "source=cc1;destination=LFO Rate\n"
      "source=STEP0;destination=L01 AMP\n"
      "source=POLYVEL;destination=L02 DETUNE;control=cc7\n"
      "source=PB;destination=L01 TRANSPOSE\n"
      "source=MPE_CP;destination=L03 AMP\n"
      "source=cc20;destination=STEP0 SPEED\n"
      "source=MONOKT;destination=VOICE DETUNE\n"
      "source=POLYRAND;destination=A:OP4 LEVEL;math=ACCUM",
      "source=cc2;destination=LFO Rate;amount=0.5\n"
      "source=STEP0;destination=L03 AMP\n"
      "source=CP;destination=L01 AMP;control=cc1\n"
      "source=cc1;destination=L02 DETUNE\n"
      "source=POLYAFT;destination=L02 AMP\n"
      "source=EXP_PAN;destination=L01 DETUNE\n"
      "source=cc30;destination=A:OP1 LEVEL",
  };
  EngineBlocks engine;
  engine.parameter(kLayerParameters, 1.0f, 0);
  engine.parameter(kLayerParameters + 16, 1.0f, 0);
  engine.parameter(1280, 1.0f, 0);  // step modulator slot 0 on
  engine.process(wrap);

  allocations = 0;
  frees = 0;
  float loudest = 0.0f;
  const int32_t modes[] = {1, 3, 5, 1};
  for (int round = 0; round < 16; ++round) {
    if (round % 4 == 0) {
      OvkaSettingsEvent mode{};
      mode.type = 7;
      mode.payload = modes[round / 4];
      wrap.settingsEvent(&mode);
    }
    const char* text = matrices[round % 2];
    std::memset(route.data() + kOvkaBlockTextOffset, 0, kOvkaBlockTextCapacity);
    std::memcpy(route.data() + kOvkaBlockTextOffset, text, std::strlen(text));
    ASSERT_EQ(sendBlock(wrap, route, round % 3 == 0 ? OVKA_BLOCK_APPLY_EXTRA : OVKA_BLOCK_APPLY), 1);
    ASSERT_NE(wrap.controller()->synth()->routeText, text) << "the block binds it, not the control call";
    counting = true;
    for (int block = 0; block < 3; ++block) {
      const auto key = static_cast<uint8_t>(48 + (round * 3 + block) % 24);
      engine.midi(0x90, key, 100, 0);
      engine.midi(0xB0, 1, static_cast<uint8_t>(round * 8), 16);
      engine.midi(0xD0, 64, 0, 32);
      engine.hostNote(true, 0, static_cast<uint32_t>(round * 3 + block), 60 + block, 48);
      loudest = std::max(loudest, engine.process(wrap));
      engine.midi(0x80, key, 0, 0);
    }
    counting = false;
    ASSERT_EQ(wrap.controller()->synth()->routeText, text) << "round " << round;
  }

  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  EXPECT_GT(loudest, 0.01f);
  EXPECT_TRUE(wrap.controller()->synth()->blocks[0].stepActions[0]) << "the step modulator ran";
}

// A song whose DAC samples come in a data block, played from it at 8 kHz.
std::string sampledSong(uint32_t samples) {
  using testing_support::vgmBytes;
  std::string pcm(samples, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(128 + (i % 40 < 20 ? 60 : -60));
  std::string commands = vgmBytes({0x67, 0x66, 0x00}) + testing_support::le32(samples) + pcm;
  commands += vgmBytes({0x52, 0x2B, 0x80, 0xE0, 0, 0, 0, 0});
  for (uint32_t i = 0; i < samples; ++i) commands += vgmBytes({0x85});  // a sample, then 5 ticks
  testing_support::VGMBuilder song(0x171);
  song.set32(0x2C, testing_support::TimedSong::kFMClock).totalSamples(samples * 5);
  return song.commands(commands + vgmBytes({0x66})).bytes();
}

// Music files opened while blocks play, a song, a pack and a song with DAC samples in
// turn, the instance with a canvas and a sample bank as the engine gives them, so that
// each file gets its display and the bank the song's samples: the control call reads and
// builds everything, and the block that puts the file in allocates and frees nothing (the
// reader it replaces is freed by a later control call).
TEST(ChipWrapAllocation, BlocksPutInOpenedMusicFilesAllocatingAndFreeingNothing) {
  constexpr uint32_t kSamples = 4000;
  testing_support::TempDir folder;
  const std::string pack =
      testing_support::zipBytes({{"one.vgm", loopingSong(2, 0)}, {"two.vgm", loopingSong(2, 1)}});
  std::vector<uint8_t> files[] = {plugin_test::mediaBlock(folder.write("song.vgm", loopingSong(4))),
                                  plugin_test::mediaBlock(folder.write("pack.zip", pack)),
                                  plugin_test::mediaBlock(folder.write("drums.vgm", sampledSong(kSamples)))};
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, EngineBlocks::kFrames);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> canvas = engineBlock(OVKA_BLOCK_CANVAS, 812 + 640 * 480);
  std::vector<uint8_t> bank = engineBlock(OVKA_BLOCK_SAMPLE_DATA, sizeof(SampleDataBlock));
  ASSERT_EQ(sendBlock(wrap, canvas, OVKA_BLOCK_INIT), 1);
  ASSERT_EQ(sendBlock(wrap, bank, OVKA_BLOCK_INIT), 0);
  const auto& samples = *reinterpret_cast<const SampleDataBlock*>(bank.data());
  EngineBlocks engine;
  engine.process(wrap);

  allocations = 0;
  frees = 0;
  float loudest = 0.0f;
  for (int open = 0; open < 6; ++open) {
    const MediaReader* before = wrap.controller()->reader();
    ASSERT_EQ(plugin_test::applyMediaBlock(wrap, files[open % 3]), 0);
    ASSERT_EQ(wrap.controller()->reader(), before) << "the block puts it in, not the control call";
    counting = true;
    for (int block = 0; block < 4; ++block) loudest = std::max(loudest, engine.process(wrap));
    counting = false;
    ASSERT_NE(wrap.controller()->reader(), before) << "open " << open;
    ASSERT_TRUE(wrap.controller()->mediaPlaying()) << "open " << open;
    if (open % 3 == 2) {
      EXPECT_EQ(samples.sampleCount, kSamples) << "the bank holds the song's samples";
    }
  }

  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  EXPECT_GT(loudest, 0.01f) << "the songs were heard";
}

// A twentieth of a second of the PSG's first tone, without a loop.
std::string shortPsgSong() {
  using testing_support::vgmBytes;
  testing_support::VGMBuilder song(0x171);
  song.set32(0x0C, testing_support::TimedSong::kPSGClock).totalSamples(2205);
  return song.commands(vgmBytes({0x50, 0x8E, 0x50, 0x0F, 0x50, 0x90, 0x61, 2205 & 0xFF, 2205 >> 8, 0x66})).bytes();
}

// A twentieth of a second of an OKIM6258 stream and nothing else: the song ends with the
// stream's commands.
std::string streamOnlySong() {
  using testing_support::vgmBytes;
  const std::string adpcm(200, '\x17');
  std::string commands = vgmBytes({0x67, 0x66, 0x04}) + testing_support::le32(uint32_t(adpcm.size())) + adpcm;
  commands += vgmBytes({0x90, 0x00, 0x17, 0x00, 0x01, 0x91, 0x00, 0x04, 0x01, 0x00, 0x92, 0x00}) +
              testing_support::le32(4000);
  commands += vgmBytes({0x95, 0x00, 0x00, 0x00, 0x00, 0x61, 2205 & 0xFF, 2205 >> 8, 0x66});
  testing_support::VGMBuilder song(0x171);
  song.set32(0x90, 4000000).totalSamples(2205);
  return song.commands(commands).bytes();
}

// The songs of an archive follow one another as blocks play: a member that cannot be
// played is passed over, a song of a DAC stream alone ends with its commands, and every
// song starts on a media console brought back to where it stood before any song. None of
// it allocates or frees.
TEST(ChipWrapAllocation, SongChangesPassingOverAMemberAllocateAndFreeNothing) {
  testing_support::TempDir folder;
  const std::string pack = testing_support::zipBytes(
      {{"a.vgm", shortPsgSong()}, {"broken.vgm", "Vgm but nothing more"}, {"c.vgm", streamOnlySong()}});
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, EngineBlocks::kFrames);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  std::vector<uint8_t> media = plugin_test::mediaBlock(folder.write("pack.zip", pack));
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);
  EngineBlocks engine;
  engine.process(wrap);
  ASSERT_TRUE(wrap.controller()->mediaPlaying());

  allocations = 0;
  frees = 0;
  std::array<int, 3> blocksOfSong{};
  counting = true;
  for (int block = 0; block < 200; ++block) {
    engine.process(wrap);
    ++blocksOfSong[wrap.controller()->currentSong() % 3];
  }
  counting = false;

  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_EQ(frees.load(), 0u);
  EXPECT_GT(blocksOfSong[0], 20) << "the first song came again and again";
  EXPECT_EQ(blocksOfSong[1], 0) << "the damaged member was passed over";
  EXPECT_GT(blocksOfSong[2], 20) << "the stream's song came after each first song";
}

TEST(ChipWrapAllocation, RateChangesBusyBlocksDisorderAndRestsAllocateNothing) {
  ToneInstance tone(44100, 512);
  acme::ChipWrap& wrap = tone.wrap;
  OvkaEventBuffer<kOvkaMaxEvents>& input = *tone.input;
  // The console's PSG starts loud on a constant level: quiet it, so that only the FM
  // tone decides whether the chain can rest.
  for (uint32_t off : {0x9Fu, 0xBFu, 0xDFu, 0xFFu}) wrap.chip(0)->writeRegister(MD_Emu::kPsgData, off, MD_Emu::kWritePsg);
  auto block = [&](std::initializer_list<OvkaEvent> events) {
    input.count = 0;
    for (const OvkaEvent& e : events) input.events[input.count++] = e;
    tone.process(512, nullptr);
  };

  counting = true;
  // Clock presets (the fourth reduces by 7, not 21), pitch offsets and every converter
  // quality, sent inside blocks.
  for (int preset : {3, 1, 0, 3, 2}) block({parameterEvent(256, static_cast<float>(preset), 100)});
  for (float cents : {1200.0f, -2400.0f, 1e6f, -1e6f, 0.0f}) block({parameterEvent(259, cents, 8)});
  for (int quality = 10; quality >= 0; --quality) block({parameterEvent(261, static_cast<float>(quality), 0)});
  // Events out of order and beyond the block, and a full block's worth found busy.
  block({parameterEvent(768 + 1, 0.5f, 400), parameterEvent(768 + 2, 0.5f, 10), parameterEvent(768 + 3, 0.5f, 9000)});
  ASSERT_TRUE(wrap.mutex().lock());
  input.count = kOvkaMaxEvents;
  for (uint32_t i = 0; i < kOvkaMaxEvents; ++i) input.events[i] = parameterEvent(768 + 1, 0.25f, kOvkaMaxEvents - i);
  for (int busy = 0; busy < 3; ++busy) tone.process(512, nullptr);
  wrap.mutex().unlock();
  tone.process(512, nullptr);
  // The tone stops: the chain comes to rest; then it sounds again.
  wrap.chip(0)->writeRegister(0x28, 0x00, MD_Emu::kWriteFmPort0);
  for (int quiet = 0; quiet < 200; ++quiet) block({});
  const bool rested = wrap.atRest() && wrap.repackager()->resting();
  wrap.chip(0)->writeRegister(0x28, 0xF0, MD_Emu::kWriteFmPort0);
  for (int loud = 0; loud < 4; ++loud) block({});
  counting = false;
  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_TRUE(rested);
  EXPECT_GE(wrap.repackager()->restarts(), 1u);
}

// Track changes in a pack, as a musician asks for them and as a song ends: the instance
// only switches to songs that were prepared off the audio thread, so no block allocates,
// whichever song comes. The blocks come at about the pace of real time, since the songs
// are prepared meanwhile.
TEST(ChipWrapAllocation, TrackChangesInAPackAllocateNothing) {
  testing_support::TempDir folder;
  const std::string pack = testing_support::zipBytes(
      {{"one.vgm", loopingSong(1, 0)}, {"two.vgm", loopingSong(1, 1)}, {"three.vgm", loopingSong(1, 2)}});
  std::vector<uint8_t> media = plugin_test::mediaBlock(folder.write("pack.zip", pack));
  acme::ChipWrap wrap(nullptr, "MD");
  const OvkaAudioConfig config = makeOvkaAudioConfig(48000, EngineBlocks::kFrames);
  wrap.setAudioConfig(&config);
  wrap.activate(folder.path().c_str(), 0, kOvkaInterfaceVersion);
  ASSERT_EQ(plugin_test::applyMediaBlock(wrap, media), 0);
  ChipController& controller = *wrap.controller();
  ASSERT_TRUE(controller.mediaPlaying());
  EngineBlocks engine;

  // Each request and the song it leads to; none (kSettingCount) waits for the song to
  // end and the next one to follow by itself.
  struct Request {
    ChipController::Setting setting;
    float value;
    uint64_t song;
  };
  const Request requests[] = {
      {ChipController::kNextSong, 1.0f, 1},   {ChipController::kPreviousSong, 1.0f, 0},
      {ChipController::kSelectSong, 2.0f, 2}, {ChipController::kNextSong, 1.0f, 0},
      {ChipController::kSettingCount, 0.0f, 1},
  };
  std::array<uint64_t, std::size(requests)> reached{};
  float loudest = 0.0f;
  allocations = 0;
  counting = true;
  for (size_t r = 0; r < std::size(requests); ++r) {
    if (requests[r].setting != ChipController::kSettingCount)
      engine.parameter(kPlaybackSettings + requests[r].setting, requests[r].value, 17);
    // A few blocks at least, then until the song came or five seconds passed.
    for (int block = 0; block < 1000; ++block) {
      loudest = std::max(loudest, engine.process(wrap));
      if (block >= 8 && controller.currentSong() == requests[r].song) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reached[r] = controller.currentSong();
  }
  counting = false;

  EXPECT_EQ(allocations.load(), 0u);
  EXPECT_GT(loudest, 0.01f);
  for (size_t r = 0; r < std::size(requests); ++r) EXPECT_EQ(reached[r], requests[r].song) << "request " << r;
}

}  // namespace
