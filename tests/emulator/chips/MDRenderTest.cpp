// The console's whole output pinned by a hash: a long register stream over every PSG
// type, both FM chips, both slot layouts and the three DAC modes must sound exactly the
// same whatever the block size, and exactly as the stored values say; so must the
// YM2608 at clocks of its own, slow and fast, busy or playing quiet notes between
// silences. Any change to the render code that moves a single sample fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "FmTestSupport.h"
#include "chips/MD_Emu.h"

namespace {

struct Write {
  uint64_t at;  // internal sample before which the write lands
  uint32_t reg;
  uint32_t value;
  uint64_t type;
};

// A small deterministic generator, so that the stream never depends on the library.
class Lcg {
 public:
  uint32_t next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state_ >> 33);
  }
  uint32_t below(uint32_t n) { return next() % n; }

 private:
  uint64_t state_ = 0x6B6F7276ull;
};

constexpr uint64_t kStreamSamples = 400000;  // about 0.36 s at clock index 0

// Key changes every few milliseconds, retuning, level and LFO changes, a stretch of timer
// A in CSM mode, DAC bursts, SN76489 tones and noise and AY tones, noise and envelopes.
std::vector<Write> registerStream() {
  std::vector<Write> w;
  Lcg rng;
  auto fm = [&](uint64_t at, int channel, uint32_t base, uint32_t value) {
    w.push_back({at, base + static_cast<uint32_t>(channel % 3), value,
                 channel < 3 ? MD_Emu::kWriteFmPort0 : MD_Emu::kWriteFmPort1});
  };
  auto fmOperator = [&](uint64_t at, int channel, int slot, uint32_t base, uint32_t value) {
    fm(at, channel, base + static_cast<uint32_t>(4 * slot), value);
  };
  for (uint64_t at = 1000; at < kStreamSamples; at += 2000 + rng.below(5000)) {
    const int channel = static_cast<int>(rng.below(6));
    switch (rng.below(10)) {
      case 0:
      case 1:
      case 2:
        w.push_back({at, 0x28, fm_test::keyValue(channel, (rng.below(16)) << 4), 0});
        break;
      case 3:
        fm(at, channel, 0xA4, rng.below(64));
        fm(at, channel, 0xA0, rng.below(256));
        break;
      case 4:
        fmOperator(at, channel, static_cast<int>(rng.below(4)), 0x40, rng.below(48));
        break;
      case 5:
        // LFO rate changes, and now and then the LFO stops.
        w.push_back({at, 0x22, rng.below(3) == 0 ? 0u : 8 + rng.below(8), 0});
        fm(at, channel, 0xB4, 0xC0 | rng.below(64));
        break;
      case 6:
        w.push_back({at, 0, 0x80 | rng.below(128), MD_Emu::kWritePsg});
        w.push_back({at, 0, rng.below(64), MD_Emu::kWritePsg});
        w.push_back({at, 0, 0x90 | (rng.below(3) << 5) | rng.below(16), MD_Emu::kWritePsg});
        break;
      case 7:
        w.push_back({at, 0, 0xE0 | rng.below(8), MD_Emu::kWritePsg});
        w.push_back({at, 0, 0xF0 | rng.below(16), MD_Emu::kWritePsg});
        w.push_back({at, 1, rng.below(256), MD_Emu::kWritePsg});
        break;
      case 8:
        w.push_back({at, rng.below(14), rng.below(256), MD_Emu::kWriteAY});
        w.push_back({at, 8 + rng.below(3), rng.below(32), MD_Emu::kWriteAY});
        break;
      default:
        fmOperator(at, channel, static_cast<int>(rng.below(4)), 0x90, rng.below(16));
        break;
    }
  }
  // A DAC burst: the sixth channel plays bytes every 150 samples for a while.
  w.push_back({60000, 0x2B, 0x80, 0});
  for (uint64_t at = 60000; at < 160000; at += 150) w.push_back({at, 0x2A, rng.below(256), 0});
  w.push_back({160000, 0x2B, 0x00, 0});
  // Timer A with CSM keying on the third channel.
  w.push_back({200000, 0x24, 0xF0, 0});
  w.push_back({200000, 0x25, 0x02, 0});
  w.push_back({200000, 0x27, 0x81, 0});
  w.push_back({260000, 0x27, 0x00, 0});
  std::stable_sort(w.begin(), w.end(), [](const Write& a, const Write& b) { return a.at < b.at; });
  return w;
}

void startingPatch(MD_Emu& md) {
  fm_test::busyPatch(md);
  for (uint32_t b : {0x8E, 0x0F, 0x90, 0xA3, 0x0B, 0xB2, 0xC9, 0x07, 0xD4, 0xE4, 0xF3})
    md.writeRegister(0, b, MD_Emu::kWritePsg);
  const uint32_t ay[][2] = {{0, 0xFE}, {1, 0}, {2, 0x7A}, {3, 1}, {4, 0x40}, {5, 2},
                            {6, 9},    {7, 0x30}, {8, 15}, {9, 12}, {10, 0x10}, {11, 0x80},
                            {13, 0x0E}};
  for (const auto& a : ay) md.writeRegister(a[0], a[1], MD_Emu::kWriteAY);
}

// Quiet notes on one side or both, now and then a loud one, each channel released into
// silences that last many FM samples: what the positions leave over of a quiet sample
// is carried through the silences into the next note.
std::vector<Write> quietStream() {
  std::vector<Write> w;
  Lcg rng;
  for (uint64_t at = 1000; at < kStreamSamples; at += 1000 + rng.below(30000)) {
    const int channel = static_cast<int>(rng.below(6));
    const uint64_t port = channel < 3 ? MD_Emu::kWriteFmPort0 : MD_Emu::kWriteFmPort1;
    const auto c = static_cast<uint32_t>(channel % 3);
    switch (rng.below(5)) {
      case 0:
      case 1: {
        const uint32_t level = rng.below(5) == 0 ? 10 + rng.below(20) : 70 + rng.below(45);
        w.push_back({at, 0xB4 + c, (1 + rng.below(3)) << 6, port});
        w.push_back({at, 0x4C + c, level, port});
        w.push_back({at, 0x28, fm_test::keyValue(channel), 0});
        break;
      }
      case 2:
        for (int off = 0; off < 6; ++off) w.push_back({at, 0x28, fm_test::keyValue(off, 0), 0});
        break;
      case 3:
        w.push_back({at, 0x28, fm_test::keyValue(channel, 0), 0});
        break;
      default:
        w.push_back({at, 0xA4 + c, 0x10 | rng.below(8), port});
        w.push_back({at, 0xA0 + c, rng.below(256), port});
        break;
    }
  }
  return w;
}

// Every channel a sine, silent until a note sets its level.
void quietPatch(MD_Emu& md) {
  for (int c = 0; c < 6; ++c) {
    fm_test::sinePatch(md, c, 3 + c % 3, 0x200 + 53 * c);
    fm_test::writeOperator(md, c, 3, 0x40, 127);
  }
}

struct ConsoleSetup {
  int psgType;
  int useOPNA;
  uint64_t clock;
  float dacParameter;  // parameter 7: 0 the profile's curve, -1 linear, -2 full resolution
  uint64_t expected;
};

// Renders the writes in calls of at most block samples, split where writes land; the
// console is sized for exactly that block.
uint64_t hashOfRender(MD_Emu& md, const std::vector<Write>& writes, uint64_t block) {
  std::vector<int32_t> left(block), right(block);
  int32_t* outputs[2] = {left.data(), right.data()};
  uint64_t hash = fm_test::kHashStart;
  uint64_t pos = 0;
  size_t next = 0;
  while (pos < kStreamSamples) {
    while (next < writes.size() && writes[next].at <= pos) {
      const Write& w = writes[next++];
      md.writeRegister(w.reg, w.value, w.type);
    }
    uint64_t end = std::min(kStreamSamples, pos + block);
    if (next < writes.size()) end = std::min(end, writes[next].at);
    const uint64_t n = end - pos;
    std::fill_n(left.data(), n, 0);
    std::fill_n(right.data(), n, 0);
    md.render(outputs, n);
    fm_test::hashPairs(hash, left.data(), right.data(), n);
    pos = end;
  }
  return hash;
}

uint64_t hashOfStream(const ConsoleSetup& s, uint64_t block) {
  MD_Emu md;
  const int ready = md.init(block, nullptr, 0);
  EXPECT_EQ(ready, 1);
  md.selectClock(s.clock);
  md.setParameter(MD_Emu::kParamPsgType, static_cast<float>(s.psgType));
  md.setParameter(MD_Emu::kParamUseOPNA, static_cast<float>(s.useOPNA));
  md.setParameter(MD_Emu::kParamDacProfile, s.dacParameter);
  startingPatch(md);
  return hashOfRender(md, registerStream(), block);
}

class StreamHash : public testing::TestWithParam<uint64_t> {};

TEST_P(StreamHash, EverySampleAsStored) {
  const ConsoleSetup setups[] = {
      {0, 0, 0, 0.0f, 0x6826546a6b6a89bdull},  {1, 0, 0, -1.0f, 0xd22fbd22269fb8a0ull},
      {2, 0, 3, -2.0f, 0x70c96722dfcf6f95ull}, {3, 0, 3, 0.0f, 0x2d98efd174695499ull},
      {4, 0, 0, -2.0f, 0x932ae6efe19cf2c1ull}, {7, 0, 3, -1.0f, 0x4921667ae9322809ull},
      {0, 1, 0, 0.0f, 0xc24022462ca4a1e9ull},  {1, 1, 3, 0.0f, 0x9013e2a9d70d4623ull},
      {3, 1, 0, 0.0f, 0xb0318338a69cba65ull},
  };
  const uint64_t block = GetParam();
  for (const ConsoleSetup& s : setups) {
    const uint64_t hash = hashOfStream(s, block);
    EXPECT_EQ(hash, s.expected) << "psgType " << s.psgType << " OPNA " << s.useOPNA
                                << " clock " << s.clock << " DAC " << s.dacParameter
                                << " block " << block << std::hex << " hash 0x" << hash;
  }
}

// The YM2608 at a clock of its own (a YM2203's is half its clock): slower than a third
// of the division its samples' runs are added one by one, else laid out in lanes.
struct OwnClockSetup {
  bool quiet;  // quietStream, else registerStream
  uint64_t clock;
  float opnaClock;
  uint64_t expected;
};

TEST_P(StreamHash, EverySampleAsStoredAtTheFmChipsOwnClocks) {
  const OwnClockSetup setups[] = {
      {true, 0, 2000000.0f, 0x0346bc5e4ae92731ull},  {true, 0, 1000000.0f, 0x3577dc2bc8647d29ull},
      {true, 3, 1000000.0f, 0x8e6b1de55bdbc083ull},  {true, 0, 3000000.0f, 0xb58bc6f9afd063fdull},
      {true, 0, 7987200.0f, 0xe42b1bb4ea5dc44aull},  {false, 0, 2000000.0f, 0x0c8a4d5d75c64a59ull},
      {false, 0, 7987200.0f, 0xef94c56c0ea8dd65ull}, {false, 3, 8000000.0f, 0x4cf0cac8963baa9dull},
  };
  const uint64_t block = GetParam();
  for (const OwnClockSetup& s : setups) {
    MD_Emu md;
    ASSERT_EQ(md.init(block, nullptr, 0), 1);
    md.selectClock(s.clock);
    md.setParameter(MD_Emu::kParamUseOPNA, 1.0f);
    md.setParameter(MD_Emu::kParamOpnaClock, s.opnaClock);
    if (s.quiet)
      quietPatch(md);
    else
      startingPatch(md);
    const uint64_t hash = hashOfRender(md, s.quiet ? quietStream() : registerStream(), block);
    EXPECT_EQ(hash, s.expected) << (s.quiet ? "quiet" : "busy") << " clock " << s.clock << " YM2608 at "
                                << s.opnaClock << " Hz block " << block << std::hex << " hash 0x" << hash;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, StreamHash, testing::Values(64, 1000, 4096, 204816));

}  // namespace
