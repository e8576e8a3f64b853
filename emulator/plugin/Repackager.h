#pragma once
// Delivers exactly the host-rate frames asked for, whatever the rate converter makes of
// the frames it is given.
//
// The renderer is asked for frames on a fixed schedule: by the end of host frame h it
// has rendered the converter's input need for h frames plus a lookahead, so the
// converter always has what it needs and events between two calls land at the same
// renderer frame whatever the requests. Frames are counted from the last reset.
//
// The converter runs in segments. Each begins at a renderer frame placed on a host frame,
// with the converter started again there, and the one before gives out every host frame
// up to it: past its last renderer frame it is fed silence, so that it holds nothing
// back. A segment begins where sound comes back after a silence longer than the
// converter remembers: a lookahead before it or a little earlier, on the host frame whose
// input lies nearest a whole frame, so that the sound lands where uninterrupted
// conversion puts it (to a small part of an input frame). It is placed by renderer frames
// alone, never by how the frames were asked for: any request sizes give the same
// samples.
//
// In such a silence the converter's output is zeros: it is not run, and the host frames
// are zero, until the next segment begins.
//
// Where the renderer says that its music ended, the conversion runs on unchanged: deliver
// stops at the host frame the end lands on (the first whose input lies at or after where
// the renderer places it) and says so, with where the ended sound falls, so that what
// follows can let go of what it remembers of that sound. Ends that land on one host frame
// settle on the last of them.
//
// Memory is fixed at construction: a request longer than the buffers hold is converted
// in passes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "plugin/Provider.h"
#include "plugin/SRCSubRenderer.h"

namespace zelvane {

template <typename T>
class Repackager {
 public:
  static constexpr size_t kMaxChannels = 4;

  // What deliver gave: how many frames, and whether the music ended at the frame that
  // follows them (the end's id); fallAfter host frames after that frame the ended sound
  // falls.
  struct Delivery {
    size_t frames = 0;
    bool songEnd = false;
    double fallAfter = 0.0;
    uint64_t endId = 0;
  };

  // Three buffer sets (input, continuation, output) of channels x capacity frames; the
  // provider and renderer are not owned. Control thread.
  Repackager(size_t channels, size_t capacity, Provider<T>* provider, SRCSubRenderer<T>* renderer)
      : channels_(std::min(channels, kMaxChannels)),
        capacity_(capacity),
        storage_(3 * channels_ * capacity_, T{}),
        // Starts waiting to begin lie in the held frames, one at most per frame, and one
        // may lie before them (sound back after a silence). Ends come a few frames apart
        // at the closest; should more wait, the later takes the last one's place.
        starts_(capacity_ + 2),
        ends_(capacity_ / 4 + 2),
        provider_(provider),
        renderer_(renderer) {
    for (size_t c = 0; c < channels_; ++c) {
      input_[c] = &storage_[(0 * channels_ + c) * capacity_];
      hold_[c] = &storage_[(1 * channels_ + c) * capacity_];
      output_[c] = &storage_[(2 * channels_ + c) * capacity_];
    }
    reset(provider);
  }

  // Takes the provider, restarts it and the schedule, and forgets held frames and starts.
  // Called where the rates change (control thread, or inside the block).
  void reset(Provider<T>* provider) {
    provider_ = provider;
    host_ = 0;
    rendered_ = 0;
    base_ = 0;
    held_ = 0;
    zeroRun_ = 0;
    resting_ = false;
    startFirst_ = 0;
    startCount_ = 0;
    endFirst_ = 0;
    endCount_ = 0;
    lookahead_ = 4;
    memory_ = 2;
    latency_ = 0;
    if (provider_) {
      provider_->restart();
      latency_ = static_cast<size_t>(std::max<int64_t>(provider_->inputLatency(), 0));
      lookahead_ = 2 * latency_ + 4;
      memory_ = 2 * latency_ + 2;
    }
    // A silence this long leaves the converter nothing of the sound before it, and puts
    // the segment sound begins after it past the host frames of any start before it.
    const uint64_t inputPerOutput = provider_ ? provider_->inputNeeded(1) + 1 : 1;
    silenceSpan_ = 2 * lookahead_ + 2 * inputPerOutput + 4;
  }

  // The capacity that converts `frames` fresh frames per pass with a converter whose input
  // latency is at most `latency`: the lookahead it keeps and the margin come on top.
  static size_t capacityFor(size_t frames, size_t latency) { return frames + 2 * latency + 4 + kMargin; }

  // Writes up to frames host-rate frames into each non-null channel pointer: fewer only
  // where the music ended, at the frame after them. Audio thread.
  Delivery deliver(T** channels, size_t frames) {
    std::array<T*, kMaxChannels> out{};
    for (size_t c = 0; c < channels_; ++c) out[c] = channels[c];
    size_t done = 0;
    bool stalled = false;
    size_t emptyPasses = 0;
    while (done < frames) {
      if (!provider_ || !renderer_ || capacity_ <= lookahead_ + kMargin) break;
      if (endDue()) {
        const End end = popEnd();
        return {done, true, fallAfter(end), end.id};
      }
      if (startDue()) {
        beginSegment(popStart());
        continue;
      }
      size_t want = std::min(frames - done, capacity_);
      renderFresh(freshFor(want, stalled));
      if (endDue() || startDue()) continue;
      if (startCount_ > 0) want = static_cast<size_t>(std::min<uint64_t>(want, frontStart().host - host_));
      if (endCount_ > 0) want = static_cast<size_t>(std::min<uint64_t>(want, frontEnd().host - host_));
      const Pass pass = resting_ ? rest(want) : convertSegment(want);
      copyOut(out, pass.produced);
      host_ += pass.produced;
      done += pass.produced;
      // Silence long enough that the converter holds only zeros, with no segment to
      // finish: it rests.
      if (!resting_ && skipping_ && startCount_ == 0 && zeroRun_ >= std::max<uint64_t>(silenceSpan_, held_ + memory_))
        rest(0);
      // A converter that neither takes nor gives, or takes without ever giving, would
      // keep this loop going forever.
      if (pass.produced == 0) {
        if ((pass.consumed == 0 && stalled) || ++emptyPasses > capacity_) break;
      } else {
        emptyPasses = 0;
      }
      stalled = pass.produced < want;
    }
    // Only reached when no conversion could run: the rest stays silent.
    for (size_t c = 0; c < channels_; ++c) {
      if (out[c]) std::fill(out[c], out[c] + (frames - done), T{});
    }
    return {frames, false, 0.0, 0};
  }

  // Writes frames host-rate frames into each non-null channel pointer. Audio thread.
  void process(T** channels, size_t frames) {
    std::array<T*, kMaxChannels> at{};
    for (size_t c = 0; c < channels_; ++c) at[c] = channels[c];
    for (size_t done = 0; done < frames;) {
      const Delivery delivery = deliver(at.data(), frames - done);
      for (size_t c = 0; c < channels_; ++c) {
        if (at[c]) at[c] += delivery.frames;
      }
      done += delivery.frames;
    }
  }

  // Whether silence is skipped (the default); off, the converter runs on silence too,
  // which gives the same samples. Control thread.
  void setSkipping(bool on) { skipping_ = on; }

  size_t channelCount() const { return channels_; }
  size_t capacity() const { return capacity_; }
  // Renderer frames taken but not yet converted.
  size_t pendingCount() const { return held_; }
  bool resting() const { return resting_; }
  // Segments begun where sound came back after a silence.
  uint64_t restarts() const { return restarts_; }
  uint64_t extraFrames() const { return extraFrames_; }
  // Renderer frames the schedule asks for by the end of host frame hostFrames.
  uint64_t scheduled(uint64_t hostFrames) const { return need(hostFrames) + lookahead_; }
  // Renderer frames the schedule keeps rendered beyond a host frame's input.
  size_t lookahead() const { return lookahead_; }

 private:
  // Room kept free in the input set beyond the lookahead: the silence a segment may begin
  // with, a frame more than the converter asked for.
  static constexpr size_t kMargin = 16;
  // Beyond any host frame a stream reaches; the searches for host frames stop there.
  static constexpr uint64_t kLastHost = uint64_t{1} << 62;

  struct Start {
    uint64_t frame = 0;  // renderer frame where the segment begins
    uint64_t host = 0;   // host frame its first output goes to
  };
  struct End {
    uint64_t host = 0;  // host frame it lands on
    double fall = 0.0;  // renderer position where the ended sound falls
    uint64_t id = 0;
  };
  struct Pass {
    uint64_t consumed = 0;
    size_t produced = 0;
  };

  uint64_t need(uint64_t hostFrames) const {
    return hostFrames == 0 || !provider_ ? 0 : provider_->inputNeeded(hostFrames);
  }

  // The first host frame whose input lies at or after renderer position `position` (for
  // a converter whose input never gets there, the last host frame there is).
  uint64_t hostAt(double position) const {
    auto reaches = [this, position](uint64_t host) {
      return host == kLastHost || (host > 0 && provider_->inputPosition(host) >= position);
    };
    if (position <= 0.0) return 0;
    uint64_t low = 1, high = 1;
    while (!reaches(high)) high = high < kLastHost / 2 ? high * 2 : kLastHost;
    while (low < high) {
      const uint64_t middle = low + (high - low) / 2;
      if (reaches(middle))
        high = middle;
      else
        low = middle + 1;
    }
    return low;
  }

  // The last host frame whose scheduled frames (need and lookahead) end at or before
  // renderer frame `frame`.
  uint64_t lastHostBefore(uint64_t frame) const {
    if (scheduled(1) > frame) return 0;
    uint64_t low = 1, high = 2;
    while (scheduled(high) <= frame) {
      if (high == kLastHost) return kLastHost;
      high = high < kLastHost / 2 ? high * 2 : kLastHost;
    }
    while (high - low > 1) {
      const uint64_t middle = low + (high - low) / 2;
      if (scheduled(middle) <= frame)
        low = middle;
      else
        high = middle;
    }
    return low;
  }

  // Fresh frames the schedule asks for by host frame host_ + want; want shrinks while
  // they would not fit.
  size_t freshFor(size_t& want, bool stalled) {
    auto missing = [this](size_t n) {
      const uint64_t target = scheduled(host_ + n);
      return target > rendered_ ? static_cast<size_t>(target - rendered_) : size_t{0};
    };
    size_t fresh = missing(want);
    while (held_ + fresh + lookahead_ + kMargin > capacity_ && want > 1) {
      want /= 2;
      fresh = missing(want);
    }
    // A converter that asked for more than the schedule gives gets one frame more.
    if (fresh == 0 && stalled) {
      fresh = 1;
      ++extraFrames_;
    }
    return std::min(fresh, capacity_ - std::max(held_, lookahead_ + kMargin));
  }

  // Renders fresh frames behind the held ones and takes note of where the renderer's
  // music ends and where sound comes back.
  void renderFresh(size_t fresh) {
    if (fresh == 0) return;
    std::array<T*, kMaxChannels> at{};
    for (size_t c = 0; c < channels_; ++c) at[c] = input_[c] + held_;
    renderer_->render(at.data(), fresh);
    const uint64_t first = rendered_;
    const size_t offset = held_;
    rendered_ += fresh;
    held_ += fresh;
    for (const SongEnd& songEnd : renderer_->songEnds()) {
      End end;
      end.host = std::max(hostAt(static_cast<double>(first) + songEnd.at), host_);
      end.fall = static_cast<double>(first) + songEnd.fall;
      end.id = songEnd.id;
      pushEnd(end);
    }
    watch(first, offset, 0, fresh, renderer_->quiet());
  }

  // Frames from..to of the fresh ones (input frames offset + from ...): where sound comes
  // back after a long enough silence, a segment begins a lookahead before it. Only the
  // edges of silences are looked at closely: inside sound, a silence long enough must
  // cover every span-th frame.
  void watch(uint64_t first, size_t offset, size_t from, size_t to, bool quiet) {
    auto silent = [this, offset](size_t i) {
      for (size_t c = 0; c < channels_; ++c) {
        if (input_[c][offset + i] != T{}) return false;
      }
      return true;
    };
    size_t end = to;
    if (quiet) end = from;
    while (end > from && silent(end - 1)) --end;
    if (end == from) {
      zeroRun_ += to - from;
      return;
    }
    // Sound lies in from..end; the last frame before end sounds.
    const auto span = static_cast<size_t>(std::min<uint64_t>(silenceSpan_, SIZE_MAX));
    if (zeroRun_ + (end - from) > span) {
      size_t i = from;
      while (silent(i)) ++i;
      if (zeroRun_ + (i - from) >= span) soundBack(first + i);
      // Silences of span frames or more between i and end, each ended by sound.
      for (size_t runStart = i + 1; runStart + span < end;) {
        size_t probe = runStart + span - 1;
        if (!silent(probe)) {
          runStart = probe + 1;
          continue;
        }
        while (probe > runStart && silent(probe - 1)) --probe;
        if (probe > runStart) {
          runStart = probe;
          continue;
        }
        size_t sound = runStart + span;
        while (silent(sound)) ++sound;
        soundBack(first + sound);
        runStart = sound + 1;
      }
    }
    zeroRun_ = to - end;
  }

  // Sound comes back at renderer frame `frame` after a silence: its segment begins a
  // lookahead before it or a little earlier, still in the silence.
  void soundBack(uint64_t frame) {
    Start start;
    start.host = lastHostBefore(frame);
    start.frame = need(start.host);
    if (start.host > 0 && start.host < kLastHost) alignToWholeFrame(start);
    pushStart(start);
  }

  // The converter starts on a whole input frame, and the host frame of a segment's first
  // output stands for a part of one: of the host frames up to a converter latency before
  // the segment's (none of them on or before a start waiting to begin), the one whose
  // input lies nearest a whole frame lands the sound where uninterrupted conversion
  // puts it.
  void alignToWholeFrame(Start& start) const {
    constexpr int kMostHosts = 256;
    const double last = provider_->inputPosition(start.host);
    const uint64_t floor = startCount_ > 0 ? starts_[(startFirst_ + startCount_ - 1) % starts_.size()].host : 0;
    double best = 1.0;
    for (uint64_t host = start.host; host > floor && start.host - host < kMostHosts; --host) {
      const double position = provider_->inputPosition(host);
      if (last - position > static_cast<double>(latency_)) break;
      const double off = std::fabs(position - std::round(position));
      if (off < best) {
        best = off;
        start.host = host;
        start.frame = static_cast<uint64_t>(std::llround(position));
      }
    }
  }

  bool startDue() const { return startCount_ > 0 && frontStart().host <= host_; }
  const Start& frontStart() const { return starts_[startFirst_]; }

  void pushStart(const Start& start) {
    if (startCount_ > 0) {
      const Start& back = starts_[(startFirst_ + startCount_ - 1) % starts_.size()];
      // On the host frame of the one before, or no room: the segment before would give
      // nothing; the earlier start stands.
      if (back.host >= start.host || startCount_ == starts_.size()) return;
    }
    starts_[(startFirst_ + startCount_) % starts_.size()] = start;
    ++startCount_;
  }

  Start popStart() {
    const Start start = starts_[startFirst_];
    startFirst_ = (startFirst_ + 1) % starts_.size();
    --startCount_;
    return start;
  }

  bool endDue() const { return endCount_ > 0 && frontEnd().host <= host_; }
  const End& frontEnd() const { return ends_[endFirst_]; }

  void pushEnd(const End& end) {
    if (endCount_ > 0) {
      End& back = ends_[(endFirst_ + endCount_ - 1) % ends_.size()];
      // On the host frame of the one before, or no room: the later end takes its place.
      if (back.host >= end.host || endCount_ == ends_.size()) {
        back.fall = end.fall;
        back.id = end.id;
        return;
      }
    }
    ends_[(endFirst_ + endCount_) % ends_.size()] = end;
    ++endCount_;
  }

  End popEnd() {
    const End end = ends_[endFirst_];
    endFirst_ = (endFirst_ + 1) % ends_.size();
    --endCount_;
    return end;
  }

  // Host frames from an end's host frame to where its sound falls.
  double fallAfter(const End& end) const {
    const double input = provider_->inputPosition(end.host);
    const double step = provider_->inputPosition(end.host + 1) - input;
    return step > 0.0 ? (end.fall - input) / step : 0.0;
  }

  // Held frames before renderer frame `frame`.
  size_t heldBefore(uint64_t frame) const {
    return frame > base_ ? static_cast<size_t>(std::min<uint64_t>(frame - base_, held_)) : 0;
  }

  void dropInput(size_t count) {
    count = std::min(count, held_);
    held_ -= count;
    base_ += count;
    for (size_t c = 0; c < channels_ && held_ > 0 && count > 0; ++c)
      std::memmove(input_[c], input_[c] + count, held_ * sizeof(T));
  }

  // The segment that ends is done: the converter starts again at the start's frame, the
  // frames before it forgotten (or silence put before the held ones, for a segment that
  // begins before them).
  void beginSegment(const Start& start) {
    if (start.frame >= base_) {
      dropInput(heldBefore(start.frame));
    } else {
      const size_t silent = static_cast<size_t>(std::min<uint64_t>(base_ - start.frame, capacity_ - held_));
      for (size_t c = 0; c < channels_; ++c) {
        std::memmove(input_[c] + silent, input_[c], held_ * sizeof(T));
        std::fill(input_[c], input_[c] + silent, T{});
      }
      held_ += silent;
      base_ -= silent;
    }
    provider_->restart();
    resting_ = false;
    ++restarts_;
    // Placed on a host frame already given out (silence, as its own first frames are):
    // its frames up to the current one are dropped.
    if (start.host < host_) skipOutput(static_cast<size_t>(host_ - start.host));
  }

  void skipOutput(size_t count) {
    uint64_t taken = startCount_ > 0 ? heldBefore(frontStart().frame) : held_;
    uint64_t given = std::min(count, capacity_);
    convert(input_, 0, &taken, 0, &given);
    dropInput(static_cast<size_t>(taken));
  }

  // Silence: nothing converted, zeros given. The frames of a segment to come are kept.
  Pass rest(size_t want) {
    resting_ = true;
    dropInput(startCount_ > 0 ? heldBefore(frontStart().frame) : held_);
    for (size_t c = 0; c < channels_; ++c) std::fill(output_[c], output_[c] + want, T{});
    return {0, want};
  }

  // Converts the current segment's held frames into at most want host frames; when a
  // segment follows and the converter wants frames beyond this one's last, it is fed
  // silence until every host frame before the next segment is out.
  Pass convertSegment(size_t want) {
    const bool ending = startCount_ > 0;
    uint64_t taken = ending ? heldBefore(frontStart().frame) : held_;
    uint64_t given = want;
    convert(input_, 0, &taken, 0, &given);
    dropInput(static_cast<size_t>(taken));
    Pass pass{taken, static_cast<size_t>(given)};
    if (ending && pass.produced < want) pass.produced += finishSegment(pass.produced, want - pass.produced);
    return pass;
  }

  // The segment's last frames, then silence, into output frames at.. of the set; returns
  // count.
  size_t finishSegment(size_t at, size_t count) {
    const Start& next = frontStart();
    size_t given = 0;
    for (size_t pass = 0; given < count && pass < kMaxFinishingPasses; ++pass) {
      const size_t tail = heldBefore(next.frame);
      const uint64_t wanted = provider_->inputNeeded(count - given) + lookahead_ + kMargin;
      const size_t silence = static_cast<size_t>(std::min<uint64_t>(capacity_ - tail, wanted));
      for (size_t c = 0; c < channels_; ++c) {
        std::memcpy(hold_[c], input_[c], tail * sizeof(T));
        std::fill(hold_[c] + tail, hold_[c] + tail + silence, T{});
      }
      uint64_t taken = tail + silence;
      uint64_t made = count - given;
      convert(hold_, 0, &taken, at + given, &made);
      dropInput(static_cast<size_t>(std::min<uint64_t>(taken, tail)));
      given += static_cast<size_t>(made);
      if (made == 0) break;
    }
    // A converter that will not give them: the segment ends in silence.
    for (size_t c = 0; c < channels_; ++c) std::fill(output_[c] + at + given, output_[c] + at + count, T{});
    return count;
  }

  // Converts *inputCount frames of the set from frame `from` into at most *outputCount
  // output frames from output frame `at`; the counts come back as taken and given.
  void convert(const std::array<T*, kMaxChannels>& set, size_t from, uint64_t* inputCount, size_t at,
               uint64_t* outputCount) {
    const uint64_t offered = *inputCount;
    const uint64_t room = *outputCount;
    std::array<T*, kMaxChannels> input{}, output{};
    for (size_t c = 0; c < channels_; ++c) {
      input[c] = set[c] + from;
      output[c] = output_[c] + at;
    }
    provider_->process(input.data(), output.data(), inputCount, outputCount);
    *inputCount = std::min(*inputCount, offered);
    *outputCount = std::min(*outputCount, room);
  }

  // Copies count frames from the output set and advances the channel pointers.
  void copyOut(std::array<T*, kMaxChannels>& out, size_t count) {
    for (size_t c = 0; c < channels_; ++c) {
      if (!out[c]) continue;
      std::memcpy(out[c], output_[c], count * sizeof(T));
      out[c] += count;
    }
  }

  static constexpr size_t kMaxFinishingPasses = 64;

  size_t channels_;
  size_t capacity_;
  std::vector<T> storage_;
  std::array<T*, kMaxChannels> input_{};   // renderer frames base_ .. base_ + held_
  std::array<T*, kMaxChannels> hold_{};    // a segment's last frames and silence
  std::array<T*, kMaxChannels> output_{};
  std::vector<Start> starts_;              // a ring, in renderer-frame order
  size_t startFirst_ = 0;
  size_t startCount_ = 0;
  std::vector<End> ends_;                  // a ring, in host-frame order
  size_t endFirst_ = 0;
  size_t endCount_ = 0;
  uint64_t host_ = 0;      // host frames given since the reset
  uint64_t rendered_ = 0;  // renderer frames since the reset
  uint64_t base_ = 0;      // renderer frame of the first held one
  size_t held_ = 0;
  uint64_t zeroRun_ = 0;   // zero frames in a row up to the last rendered
  uint64_t silenceSpan_ = 0;
  size_t lookahead_ = 4;
  size_t memory_ = 2;
  size_t latency_ = 0;  // the converter's, in renderer frames
  bool resting_ = false;
  bool skipping_ = true;
  uint64_t restarts_ = 0;
  uint64_t extraFrames_ = 0;
  Provider<T>* provider_;
  SRCSubRenderer<T>* renderer_;
};

}  // namespace zelvane
