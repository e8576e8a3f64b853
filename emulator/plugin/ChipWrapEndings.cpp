// Where a song ends (a song gives way to the next, or the music stops) with nothing else
// sounding, the output high-pass lets go of what it remembers of the song. The native
// side notes each end as it renders it: where it lies, the song's level just before it
// (where its last sound sat), what the song gives the high-pass up to its fall (a wave's
// mean, not one point of it), and the level that follows its end, from chip frames that
// the converter's schedule has rendered by the decision. The re-blocker hands the end to
// the high-pass on the host frame it lands on, which is before anything after the end
// reaches the high-pass; just before the fall the high-pass decides how much of the
// song's level falls and measures the fall's shape.
#include <algorithm>
#include <cmath>

#include "chips/MD_Emu.h"
#include "plugin/ChipWrap.h"

namespace acme {
namespace {

// Chip frames between two sounds of the FM chip's channel: its slots repeat every group.
int slotPeriod(int64_t clockPreset) { return clockPreset == static_cast<int64_t>(MD_Emu::kClockNineSlots) ? 9 : 21; }

// How much of a level falls where what follows it holds after: all of it when what
// follows is silent or of the other sign, none when it holds the level or more.
double fallFraction(double level, double after) {
  if (std::fabs(level) < 1e-9) return 0.0;
  return std::clamp(1.0 - after / level, 0.0, 1.0);
}

}  // namespace

double ChipWrap::fallDelay() {
  return decimator().delay() / static_cast<double>(decimator().factor()) + profileDelay();
}

void ChipWrap::noteSongEnds(const int32_t* const* chips, size_t chipCount, size_t first) {
  const uint64_t sliceFrame = nativeFrames_ + first;
  const auto factor = static_cast<size_t>(decimator().factor());
  const uint64_t sliceChip = sliceFrame * factor;
  std::array<double, 2> gain{};
  bool gained = false;
  // The native stages' gain at no frequency.
  auto takeGain = [this, &gain, &gained] {
    const NativeStages::Settings settings = nativeSettings();
    for (int c = 0; c < 2; ++c) gain[static_cast<size_t>(c)] = NativeStages::steadyGain(settings, c);
    gained = true;
  };
  if (sliceStartCount_ > 0) {
    const uint64_t remembered = memorySpan();
    const int period = slotPeriod(clockPreset_);
    const double delay = fallDelay();
    // Host frames before the one whose input lies at `at` hold nothing of the native
    // frame an end lies in: the converter reaches its latency ahead (and a frame more,
    // where it started again after a silence).
    const double reach = provider_ ? static_cast<double>(std::max<int64_t>(provider_->inputLatency(), 0)) + 1.0 : 1.0;
    // From where an end lands to its fall, the high-pass is given the song's last chip
    // frames of this many native frames (as the stages smooth them), less those that an
    // end noted before already gives it.
    const double readable = static_cast<double>(chipHistory_.reach() / factor);
    const auto window = static_cast<size_t>(std::clamp(std::ceil(reach + delay), 1.0, readable));
    // The converter's schedule keeps this many native frames rendered beyond a host
    // frame's input, whatever the blocks and events.
    const double lookahead = repackager_ ? static_cast<double>(repackager_->lookahead()) : 0.0;
    const double nativePerHost = provider_ ? provider_->ratio() : 1.0;
    const auto levelFrames = static_cast<int64_t>(SongEndRecords::kLevelPeriods) * period;
    takeGain();
    std::array<double, 2> decay{}, weights{};
    for (int c = 0; c < 2; ++c) {
      // How much of a native frame the high-pass still holds one native frame later.
      const double d = std::pow(std::clamp(-highPass_[c].b1, 0.0, 1.0), 1.0 / nativePerHost);
      decay[static_cast<size_t>(c)] = d;
      // The weights of the window's native frames together.
      weights[static_cast<size_t>(c)] =
          d < 1.0 ? (1.0 - std::pow(d, static_cast<double>(window))) / (1.0 - d) : static_cast<double>(window);
    }
    for (size_t i = 0; i < sliceStartCount_; ++i) {
      const SongStart start = sliceStarts_[i];
      // Only while nothing else sounds: what the high-pass lets go of would be theirs too.
      if (start.othersAtRest < remembered || !releasesEndings_ || songEndCount_ == songEnds_.size()) continue;
      const size_t chipFrame = static_cast<size_t>(std::min<uint64_t>(start.chipFrame, chipCount));
      const size_t frame = chipFrame / factor;
      const double fall = static_cast<double>(chipFrame) / static_cast<double>(factor) + delay;
      // The level after the end is read from the chip frames that follow it: when the end
      // is decided (kDecideBefore before its fall, or where it lands when that is later)
      // the schedule has rendered them, and no event after the end has reached them, at
      // any quality.
      const double decided = std::max(fall - kDecideBefore, static_cast<double>(frame) - reach);
      const double ahead =
          (std::floor(decided) + lookahead) * static_cast<double>(factor) - static_cast<double>(chipFrame);
      const auto afterFrames = static_cast<uint64_t>(std::clamp(ahead, 1.0, static_cast<double>(levelFrames)));
      SongEndRecords::Record* noted = endRecords_.add(sliceFrame + frame, sliceChip + chipFrame, afterFrames);
      if (!noted) continue;
      SongEndRecords::Record& record = *noted;
      record.ending.phase = static_cast<int>(chipFrame % factor);
      record.ending.period = period;
      const auto end = static_cast<int64_t>(chipFrame);
      const int64_t from =
          std::max(end - static_cast<int64_t>(window * factor), lastNotedEnd_ - static_cast<int64_t>(sliceChip));
      lastNotedEnd_ = static_cast<int64_t>(sliceChip) + end;
      for (int c = 0; c < 2; ++c) {
        // The song's last slot period before the end: the shape of its fall.
        auto& last = record.ending.last[static_cast<size_t>(c)];
        for (int j = 0; j < period; ++j) last[static_cast<size_t>(j)] = chipHistory_.at(c, end - period + j);
        // Its level there, weighted as the level after it is.
        double sum = 0.0, total = 0.0;
        for (int64_t j = 0; j < levelFrames; ++j) {
          const double w = SongEndRecords::weight(static_cast<uint64_t>(j), static_cast<uint64_t>(levelFrames));
          sum += w * chipHistory_.at(c, end - 1 - j);
          total += w;
        }
        record.level[static_cast<size_t>(c)] = sum / total * gain[static_cast<size_t>(c)];
        // And where it fell.
        double mass = 0.0;
        for (int j = 0; j < 2 * period; ++j)
          mass += FallShape::rampWeight(j, period) * chipHistory_.at(c, end - 2 * period + j);
        record.ending.lastMass[static_cast<size_t>(c)] = mass;
        record.ending.lastLevel[static_cast<size_t>(c)] = sum / total;
        // Each native frame weighted as the high-pass remembers it at the song's fall, and
        // evenly, for a high-pass made slower before then.
        double plain = 0.0;
        record.given[static_cast<size_t>(c)] =
            chipHistory_.decayingSum(c, from, end, factor, window, decay[static_cast<size_t>(c)], &plain) /
            (weights[static_cast<size_t>(c)] * static_cast<double>(factor)) * gain[static_cast<size_t>(c)];
        record.evenly[static_cast<size_t>(c)] =
            plain / static_cast<double>(window * factor) * gain[static_cast<size_t>(c)];
      }
      songEnds_[songEndCount_++] = {static_cast<double>(first + frame) - reach, static_cast<double>(first) + fall,
                                    record.id};
    }
    sliceStartCount_ = 0;
  }
  if (endRecords_.gathersFrom(sliceChip)) {
    if (!gained) takeGain();
    endRecords_.noteChips(sliceChip, chips, chipCount, gain);
  }
}

void ChipWrap::beginRelease(uint64_t id, double fallAfter) {
  const SongEndRecords::Record* record = endRecords_.find(id);
  SongEndRelease::Levels levels;
  if (record) levels = {record->level, record->given, record->evenly};
  const double nativePerHost = provider_ ? provider_->ratio() : 1.0;
  release_.begin(playedHighPass_.data(), id, levels, fallAfter, nativePerHost,
                 std::max(kReleaseSeconds * hostRate_, kReleaseFrames), kDecideBefore);
  // An end whose record is gone (more ends waited than the records hold): what its level
  // held is left to fade.
  if (!record) release_.decide(id, {}, false);
}

void ChipWrap::decideRelease(uint64_t id) {
  endRecords_.dropBefore(id);
  const SongEndRecords::Record* record = endRecords_.find(id);
  std::array<double, 2> fractions{};
  for (int c = 0; c < 2 && record; ++c)
    fractions[static_cast<size_t>(c)] = fallFraction(record->level[c], record->after(c));
  const bool measured = record && release_.wantsShape(id, fractions);
  if (measured)
    release_.shapeOf(id).measure(probe_, record->ending, slotPeriod(clockPreset_), nativeSettings(), fallDelay());
  release_.decide(id, fractions, measured);
}

void ChipWrap::highPassRun(float** outputs, int channels, size_t position, size_t frames) {
  size_t done = 0;
  while (done < frames && release_.active() && channels >= 2) {
    uint64_t id = 0;
    const size_t n = std::min(frames - done, release_.framesToDecision(&id));
    if (n == 0) {
      decideRelease(id);
      continue;
    }
    float* two[2] = {};
    for (int c = 0; c < 2; ++c) two[c] = outputs[c] ? outputs[c] + position + done : nullptr;
    release_.process(playedHighPass_.data(), two, n);
    done += n;
  }
  for (int c = 0; c < channels; ++c) {
    const size_t from = c < 2 ? done : 0;
    if (outputs[c] && frames > from)
      playedHighPass_[c].process(outputs[c] + position + from, static_cast<int32_t>(frames - from));
  }
}

void ChipWrap::highPassBusy(float** outputs, int channels, size_t frames) {
  const int paired = channels >= 2 ? 2 : 0;
  if (paired > 0) release_.pause(playedHighPass_.data(), outputs, frames);
  for (int c = paired; c < channels; ++c) {
    if (outputs[c] && frames > 0) playedHighPass_[c].process(outputs[c], static_cast<int32_t>(frames));
  }
}

}  // namespace acme
