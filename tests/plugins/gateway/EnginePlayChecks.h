#pragma once
// What every plug-in format must do when played end to end with the stand-in engine and
// the console instrument: sound every note of a chord, keep its sound through a reset to
// defaults, and tell the user why a music file is not played.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GatewaySandbox.h"
#include "ToneEnergy.h"
#include "UnplayableSongs.h"
#include "ZVK/Dialogs.h"

namespace gateway_test {

// C, E and G, and the note ids hosts give them: some hosts give every note id 0.
inline constexpr int16_t kChordKeys[3] = {60, 64, 67};
inline constexpr double kChordHz[3] = {261.626, 329.628, 391.995};
struct ChordIds {
  const char* name;
  int32_t ids[3];
};
inline constexpr ChordIds kChordIdCases[] = {{"all 0", {0, 0, 0}}, {"distinct", {11, 12, 13}}, {"none", {-1, -1, -1}}};

// Once settled, every note of the chord is at least a tenth as strong as the loudest.
inline void expectEveryChordNoteSounds(const std::vector<float>& chord, double rate) {
  const size_t settled = static_cast<size_t>(rate / 10);
  double energies[3];
  for (int i = 0; i < 3; ++i) energies[i] = testing_support::energyAt(chord, kChordHz[i], rate, settled);
  const double loudest = std::max({energies[0], energies[1], energies[2]});
  ASSERT_GT(loudest, 1e-6);
  for (int i = 0; i < 3; ++i) EXPECT_GT(energies[i], 0.1 * loudest) << "key " << kChordKeys[i];
}

// A4 played by playA4 (samples of the note held, then released to silence) sounds as
// loud after resetToDefaults, a host setting every parameter to its declared default, as
// on the fresh instance.
template <typename PlayA4, typename ResetToDefaults>
void expectResetToDefaultsKeepsTheSound(PlayA4 playA4, ResetToDefaults resetToDefaults, double rate) {
  const auto settled = static_cast<size_t>(rate / 10);
  const auto held = static_cast<size_t>(rate / 2);
  const double fresh = testing_support::rmsOf(playA4(), settled, held);
  ASSERT_GT(fresh, 0.01);
  resetToDefaults();
  EXPECT_NEAR(testing_support::rmsOf(playA4(), settled, held), fresh, 0.1 * fresh);
}

// Opens every unplayable song through open (a path; whether the file plays): the engine
// calls the plug-in back with the reason, which goes to the module log of the host kind
// and to the user in a box titled with the file (a refusal stays until dismissed).
template <typename Open>
void expectTheUserIsToldWhyFilesAreNotPlayed(const GatewaySandbox& sandbox, int32_t hostKind, Open open) {
  for (const testing_support::UnplayableSong& song : testing_support::unplayableSongs()) {
    SCOPED_TRACE(song.fileName);
    zelvane::g_messageBoxProcess.reset();
    EXPECT_EQ(open(sandbox.dir().write(song.fileName, song.bytes)), song.kind != 2);
    ASSERT_TRUE(zelvane::g_messageBoxProcess);
    EXPECT_EQ(zelvane::g_messageBoxProcess->title, song.title);
    EXPECT_EQ(zelvane::g_messageBoxProcess->text, song.text);
    EXPECT_EQ(zelvane::g_messageBoxProcess->timeout, song.kind != 2);
    EXPECT_TRUE(logHolds(sandbox.logEntries(hostKind), engineMessageLines(song.kind, song.title, song.text)));
  }
}

}  // namespace gateway_test
