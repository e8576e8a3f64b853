#include "chips/ChipProfileBank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ChunkBytes.h"
#include "LogCapture.h"
#include "TempDir.h"
#include "chips/DCSG_Emu.h"

namespace {

using testing_support::chunk;
using testing_support::ChunkStyle;
using testing_support::floatBytes;
using testing_support::group;
using testing_support::kIffStyle;
using testing_support::kRiffStyle;
using testing_support::TempDir;

const int kL[16] = {43110, 32777, 26305, 20481, 15411, 11766, 9311, 7144,
                    5210,  3830,  2902,  2053,  1295,  755,   399,  0};

TEST(ChipProfileDefaults, DefaultProfileAndBuiltInCurves) {
  ChipProfile profile;
  EXPECT_EQ(profile.dacCurve[0], 0);
  EXPECT_EQ(profile.dacCurve[511], 0);
  EXPECT_EQ(profile.outputFilter[0], 1.0f);
  EXPECT_EQ(profile.outputFilter[1], 1.0f);
  EXPECT_EQ(profile.outputFilter[2], 0.0f);
  const int expected[16] = {21555, 16389, 13153, 10241, 7706, 5883, 4656, 3572,
                            2605,  1915,  1451,  1027,  648,  378,  200,  0};
  for (int i = 0; i < 64; ++i) EXPECT_EQ(profile.psgLevels[i], expected[i % 16]) << i;
  EXPECT_TRUE(profile.name.empty());

  const auto& stored = storedDefaultDacCurve();
  EXPECT_EQ(stored[0], -16320);
  EXPECT_EQ(stored[7], -15900);
  EXPECT_EQ(stored[8], -15820);
  EXPECT_EQ(stored[255], -400);
  EXPECT_EQ(stored[256], 0);
  EXPECT_EQ(stored[263], 428);
  EXPECT_EQ(stored[511], 15928);
  const auto& linear = linearDacCurve();
  EXPECT_EQ(linear[0], -16384);
  EXPECT_EQ(linear[256], 0);
  EXPECT_EQ(linear[511], 16320);
}

// Every entry of the stored default curve: groups of 8 entries rising by 500, with their
// own steps inside a group in each half.
TEST(ChipProfileDefaults, WholeStoredDefaultCurve) {
  const int lowSteps[8] = {0, 70, 140, 210, 280, 350, 420, 420};
  const int highSteps[8] = {0, 68, 118, 175, 242, 292, 360, 428};
  const auto& stored = storedDefaultDacCurve();
  for (int i = 0; i < 512; ++i) {
    const int expected = i < 256 ? -16320 + 500 * (i / 8) + lowSteps[i % 8]
                                 : 500 * ((i - 256) / 8) + highSteps[(i - 256) % 8];
    EXPECT_EQ(stored[static_cast<size_t>(i)], expected) << "entry " << i;
  }
}

TEST(ChipProfileDefaults, PreparedBankHoldsOneProfileWithTheStoredCurve) {
  ChipProfileBank bank;
  prepareDefaultBank(bank);
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].dacCurve, storedDefaultDacCurve());

  bank.resize(3);
  bank[0].name = "kept";
  bank[0].dacCurve.fill(7);
  prepareDefaultBank(bank);
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].name, "kept");  // only the curve is replaced
  EXPECT_EQ(bank[0].dacCurve, storedDefaultDacCurve());
}

// A DAC transfer table: entry 0 at -0.5, entry 256 (the middle) at 0.5, entry 32 so
// that the curve rises by `rise` from entry 0 to 32, and one entry far above range.
std::vector<float> mdacValues(float rise) {
  std::vector<float> m(512, 0.5f);
  m[0] = -0.5f;
  m[32] = -0.5f + rise / 16384.0f;
  m[511] = 9.0f;
  return m;
}

std::string dgvl(float scale, float level) {
  std::vector<float> d(65, level);
  d[0] = scale;
  return floatBytes(d);
}

// Three profiles: everything, a name alone, nothing at all (a group without chunks).
std::string bankFile(const std::string& form, const std::string& container,
                     const ChunkStyle& style) {
  std::vector<float> filter(32, 0.0f);
  for (int i = 0; i < 32; ++i) filter[static_cast<size_t>(i)] = 0.25f * static_cast<float>(i);
  std::string full = chunk("Name", std::string("Bright\0", 7), style) +
                     chunk("Flpf", floatBytes(filter), style) +
                     chunk("Mdac", floatBytes(mdacValues(500.0f)), style) +
                     chunk("Dgvl", dgvl(5000.0f, 1000.0f), style);
  std::string profiles =
      group(container, "PROF", full, style) +
      group(container, "PROF", chunk("Name", std::string("Plain\0", 6), style), style) +
      group(container, "PROF", "", style);
  return group(form, "BANK", profiles, style);
}

struct BankForm {
  const char* what;
  std::string bytes;
};

class ChipProfileBankFile : public testing::TestWithParam<int> {
 protected:
  static BankForm form(int which) {
    if (which == 0) return {"FORM", bankFile("FORM", "FORM", kIffStyle)};
    return {"RIFF", bankFile("RIFF", "LIST", kRiffStyle)};
  }
};

TEST_P(ChipProfileBankFile, ProfilesReadIntoCurvesFiltersAndLevels) {
  BankForm f = form(GetParam());
  SCOPED_TRACE(f.what);
  TempDir dir;
  std::string path = dir.write("profiles.bank", f.bytes);
  ChipProfileBank bank(5);  // whatever the bank held before
  ASSERT_TRUE(loadChipProfileBank(path.c_str(), bank));
  ASSERT_EQ(bank.size(), 3u);

  const ChipProfile& full = bank[0];
  EXPECT_EQ(full.name, "Bright");
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(full.outputFilter[static_cast<size_t>(i)], 0.25f * static_cast<float>(i));
  EXPECT_EQ(full.dacCurve[0], -16384);   // (-0.5 - 0.5) x 16384
  EXPECT_EQ(full.dacCurve[32], -15884);  // 500 above entry 0
  EXPECT_EQ(full.dacCurve[256], 0);      // the middle entry is the zero point
  EXPECT_EQ(full.dacCurve[511], 32767);  // clipped
  // level x rise x 2 / 21 / scale = 1000 x 500 x 2 / 21 / 5000 = 9.52...
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(full.psgLevels[static_cast<size_t>(i)], i % 16 == 15 ? 0 : 10) << i;

  const ChipProfile& plain = bank[1];
  EXPECT_EQ(plain.name, "Plain");
  for (float tap : plain.outputFilter) EXPECT_EQ(tap, 0.0f);  // no "Flpf": all zero
  for (int16_t v : plain.dacCurve) EXPECT_EQ(v, 0);           // no "Mdac": silent curve
  for (int16_t v : plain.psgLevels) EXPECT_EQ(v, 0);          // ... and so silent PSG levels

  EXPECT_TRUE(bank[2].name.empty());
}

INSTANTIATE_TEST_SUITE_P(BothForms, ChipProfileBankFile, testing::Values(0, 1));

std::string oneProfile(const std::string& chunks) {
  return group("FORM", "BANK", group("FORM", "PROF", chunks));
}

ChipProfile loadOne(const std::string& chunks) {
  TempDir dir;
  ChipProfileBank bank;
  EXPECT_TRUE(loadChipProfileBank(dir.write("one.bank", oneProfile(chunks)).c_str(), bank));
  return bank.empty() ? ChipProfile() : bank[0];
}

TEST(ChipProfileChunks, DefaultLevelScaleFollowsTheDacRise) {
  // Scale 10000 and L[0] = 43110 with a rise of 500: floor(43110 x 1000 / 21 / 10000 + 0.5).
  ChipProfile p = loadOne(chunk("Mdac", floatBytes(mdacValues(500.0f))));
  EXPECT_EQ(p.psgLevels[0], 205);
  EXPECT_EQ(p.psgLevels[16], 205);
  EXPECT_EQ(p.psgLevels[1],
            static_cast<int16_t>(std::floor(kL[1] * (500.0f * 2 / 21 / 10000) + 0.5f)));
  EXPECT_EQ(p.psgLevels[15], 0);
}

// Without a "Dgvl" chunk every one of the 64 levels comes from the default scale 10000 and
// the default levels: a DAC rise of 2100 gives level x 0.02.
TEST(ChipProfileChunks, DefaultDgvlScaleAndLevels) {
  const int16_t expected[16] = {862, 656, 526, 410, 308, 235, 186, 143,
                                104, 77,  58,  41,  26,  15,  8,   0};
  ChipProfile p = loadOne(chunk("Mdac", floatBytes(mdacValues(2100.0f))));
  ASSERT_EQ(p.dacCurve[32] - p.dacCurve[0], 2100);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p.psgLevels[static_cast<size_t>(i)], expected[i % 16]) << i;
  // A chunk holding only a scale keeps the default levels: scale 5000 doubles them.
  ChipProfile scaled = loadOne(chunk("Mdac", floatBytes(mdacValues(2100.0f))) +
                               chunk("Dgvl", floatBytes({5000.0f})));
  EXPECT_EQ(scaled.psgLevels[0], 1724);
  EXPECT_EQ(scaled.psgLevels[17], 1311);
}

TEST(ChipProfileChunks, ShortAndLongChunksFillTheirPartOnly) {
  ChipProfile p =
      loadOne(chunk("Flpf", floatBytes({2.0f, 3.0f})) + chunk("Mdac", floatBytes({-1.0f})) +
              chunk("Dgvl", floatBytes({20000.0f})));
  EXPECT_EQ(p.outputFilter[0], 2.0f);
  EXPECT_EQ(p.outputFilter[1], 3.0f);
  EXPECT_EQ(p.outputFilter[2], 0.0f);
  EXPECT_EQ(p.dacCurve[0], -16384);  // m[256] is 0 when the chunk stops short
  EXPECT_EQ(p.dacCurve[1], 0);
  // A rise of 16384 from entry 0 to 32, the file's scale 20000, the default levels:
  // floor(43110 x 16384 x 2 / 21 / 20000 + 0.5).
  EXPECT_EQ(p.psgLevels[0], 3363);

  std::vector<float> longFilter(40, 1.5f);
  ChipProfile q = loadOne(chunk("Flpf", floatBytes(longFilter)));
  for (float tap : q.outputFilter) EXPECT_EQ(tap, 1.5f);  // cut at 32 taps
}

TEST(ChipProfileChunks, NameChunkSizes) {
  EXPECT_EQ(loadOne(chunk("Name", std::string(1, '\0'))).name, "");
  EXPECT_EQ(loadOne(chunk("Name", std::string("ab\0", 3))).name, "ab");  // odd: padded, still "ab"
  EXPECT_EQ(loadOne(chunk("Name", "abcd")).name, "abc");  // the last byte is taken as the NUL
}

TEST(ChipProfileChunks, FirstOfRepeatedChunksCounts) {
  ChipProfile p =
      loadOne(chunk("Name", std::string("one\0", 4)) + chunk("Name", std::string("two\0", 4)));
  EXPECT_EQ(p.name, "one");
}

TEST(ChipProfileChunks, NotANumberInTheFileGivesZero) {
  std::vector<float> m(512, 0.0f);
  m[3] = std::numeric_limits<float>::quiet_NaN();
  ChipProfile p = loadOne(chunk("Mdac", floatBytes(m)) + chunk("Dgvl", dgvl(0.0f, 100.0f)));
  EXPECT_EQ(p.dacCurve[3], 0);
  for (int16_t v : p.psgLevels) EXPECT_EQ(v, 0);  // a zero rise over a zero scale
}

TEST(ChipProfileSelections, OutOfBankSelectionsAreCorrected) {
  ChipProfileBank two(2);
  struct Case {
    int32_t dac, param, expectedDac, expectedParam;
  };
  const Case cases[] = {{5, 5, 0, -1}, {1, 1, 1, 1}, {-3, -1, 0, -1}, {0, 0, 0, 0}, {2, 2, 0, -1}};
  for (const Case& c : cases) {
    int32_t dac = c.dac, param = c.param;
    clampProfileSelections(two, dac, param);
    EXPECT_EQ(dac, c.expectedDac);
    EXPECT_EQ(param, c.expectedParam);
  }
}

TEST(ChipProfileSelections, ProfileLevelsReachThePsg) {
  ChipProfile p = loadOne(chunk("Mdac", floatBytes(mdacValues(500.0f))));
  DCSG_Emu psg(1, 5);
  ASSERT_EQ(psg.init(8), 1);
  psg.loadVolumeTable(p.psgLevels.data());
  std::vector<int32_t> out(8, 0);
  int32_t* outputs[] = {out.data()};
  psg.render(outputs, 8);
  EXPECT_EQ(out[0], 205);  // a fresh PSG plays the noise at attenuation 0
}

// Bad bank files: the load fails and the bank that was there stays untouched.
TEST(ChipProfileMalformed, BadFilesKeepTheDefaultBank) {
  std::string manyProfiles;
  for (int i = 0; i < 1100; ++i) manyProfiles += chunk("abcd", "");
  const std::string valid = oneProfile(chunk("Name", std::string("x\0", 2)));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"wrong magic", std::string("MZ\x90\x00 not a bank", 14)},
      {"truncated", valid.substr(0, valid.size() - 5)},
      {"bank size past the end", chunk("FORM", "BANK", kIffStyle, 4000)},
      {"profile size past the bank's end",
       chunk("FORM", "BANK" + chunk("FORM", "PROF", kIffStyle, 64))},
      {"no top-level chunk", std::string("NSFE", 4)},
      {"bank without profiles", group("FORM", "BANK", "")},
      {"first top-level chunk is no container", chunk("Name", "x") + valid},
      {"far too many profiles", group("FORM", "BANK", manyProfiles)},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChipProfileBank bank;
    prepareDefaultBank(bank);
    bank[0].name = "default";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadChipProfileBank(dir.write("bad.bank", c.bytes).c_str(), bank));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "hosts read standard output";
    ASSERT_EQ(bank.size(), 1u);
    EXPECT_EQ(bank[0].name, "default");
    EXPECT_EQ(bank[0].dacCurve, storedDefaultDacCurve());
  }
}

TEST(ChipProfileMalformed, MissingFileKeepsTheDefaultBank) {
  TempDir dir;
  ChipProfileBank bank;
  prepareDefaultBank(bank);
  // A FIFO or a folder in the bank's place is refused at once, without waiting for data.
  const std::string fifo = dir.file("fifo.bank");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {dir.file("absent.bank"), fifo, dir.path().string(), std::string()}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadChipProfileBank(path.empty() ? nullptr : path.c_str(), bank));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "hosts read standard output";
  }
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].dacCurve, storedDefaultDacCurve());
}

// Every activation looks for the bank again: its absence is logged once per path, and
// again after a bank was found in between.
TEST(ChipProfileMalformed, AMissingBankIsLoggedOncePerPath) {
  TempDir dir;
  testing_support::LogCapture log;
  const std::string absent = dir.file("absent.bank");
  const std::string other = dir.file("other.bank");
  const std::string notice = "I:No chip-profile bank at \"" + absent + "\": the default profile plays";
  ChipProfileBank bank;
  prepareDefaultBank(bank);
  for (int activation = 0; activation < 3; ++activation) EXPECT_FALSE(loadChipProfileBank(absent.c_str(), bank));
  EXPECT_EQ(log.entries(), std::vector<std::string>{notice});

  EXPECT_FALSE(loadChipProfileBank(other.c_str(), bank));
  EXPECT_FALSE(loadChipProfileBank(absent.c_str(), bank));
  ASSERT_EQ(log.entries().size(), 3u);
  EXPECT_EQ(log.entries()[2], notice);

  const std::string found = dir.write("found.bank", oneProfile(chunk("Name", std::string("x\0", 2))));
  EXPECT_TRUE(loadChipProfileBank(found.c_str(), bank));
  EXPECT_FALSE(loadChipProfileBank(absent.c_str(), bank));
  EXPECT_EQ(log.entries().size(), 4u);

  // A bank that is there but broken says why, with its path, at every try.
  const std::string broken = dir.write("broken.bank", chunk("FORM", "BANK", kIffStyle, 4000));
  EXPECT_FALSE(loadChipProfileBank(broken.c_str(), bank));
  ASSERT_EQ(log.entries().size(), 5u);
  EXPECT_EQ(log.entries()[4], "W:Not enough space in real file for new chunks!!: " + broken);
}

}  // namespace
