#pragma once
// Delivers exactly the host-rate frames asked for, whatever the rate converter makes of
// the frames it is given. The renderer is asked for frames on a fixed schedule: by the
// end of host frame h it has rendered the converter's input need for h frames plus a
// lookahead, so the converter always has what it needs and events between two calls
// land at the same chip time whatever the converter did. Frames the converter did not
// take are offered again first.
//
// When the renderer has been quiet for longer than the converter remembers, the
// converter's output is silence: it is no longer run, and the host frames are zero.
// When sound comes back the converter restarts, lined up with the schedule, so that the
// sound lands where uninterrupted conversion puts it (to a fraction of an input frame).
//
// When the renderer starts anew at one of its frames (takeRestart), the converter takes
// the frames before it, then starts again at that frame with the schedule counted from
// it, as after reset: what comes from that frame on is converted as by a chain newly
// made, and the host frame where it begins is kept as a cut for the filters that follow.
//
// Memory is fixed at construction: a request longer than the buffers hold is converted
// in passes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "plugin/Provider.h"
#include "plugin/SRCSubRenderer.h"

namespace zelvane {

template <typename T>
class Repackager {
 public:
  static constexpr size_t kMaxChannels = 4;
  // Cuts kept per process call; beyond that the last one stands for the later ones.
  static constexpr size_t kMaxCuts = 8;

  // Three buffer sets (input, pending, output) of channels x capacity frames; the
  // provider and renderer are not owned. Control thread.
  Repackager(size_t channels, size_t capacity, Provider<T>* provider, SRCSubRenderer<T>* renderer)
      : channels_(std::min(channels, kMaxChannels)),
        capacity_(capacity),
        storage_(3 * channels_ * capacity_, T{}),
        provider_(provider),
        renderer_(renderer) {
    for (size_t c = 0; c < channels_; ++c) {
      input_[c] = &storage_[(0 * channels_ + c) * capacity_];
      pending_[c] = &storage_[(1 * channels_ + c) * capacity_];
      output_[c] = &storage_[(2 * channels_ + c) * capacity_];
    }
    reset(provider);
  }

  // Takes the provider, restarts it and the schedule, and forgets pending frames.
  // Called where the rates change (control thread, or inside the block).
  void reset(Provider<T>* provider) {
    provider_ = provider;
    pendingCount_ = 0;
    hostFrames_ = 0;
    rendered_ = 0;
    zeroRun_ = 0;
    resting_ = false;
    restartPending_ = false;
    cutCount_ = 0;
    lookahead_ = 4;
    memory_ = 2;
    if (provider_) {
      provider_->restart();
      const auto latency = static_cast<size_t>(std::max<int64_t>(provider_->inputLatency(), 0));
      lookahead_ = 2 * latency + 4;
      memory_ = 2 * latency + 2;
    }
  }

  // Writes frames host-rate frames into each non-null channel pointer. Audio thread.
  void process(T** channels, size_t frames) {
    std::array<T*, kMaxChannels> out{};
    for (size_t c = 0; c < channels_; ++c) out[c] = channels[c];
    size_t n = frames;
    bool stalled = false;
    size_t emptyPasses = 0;
    cutCount_ = 0;
    while (n > 0) {
      if (!provider_ || !renderer_ || capacity_ <= lookahead_ + kMargin) break;
      size_t want = std::min(n, capacity_);
      size_t fresh = freshFor(want);
      while (pendingCount_ + fresh + lookahead_ + kMargin > capacity_ && want > 1) {
        want /= 2;
        fresh = freshFor(want);
      }
      // A converter that asked for more than the schedule gives gets one frame more.
      if (fresh == 0 && stalled) {
        fresh = 1;
        ++extraFrames_;
      }
      fresh = std::min(fresh, capacity_ - std::max(pendingCount_, lookahead_ + kMargin));
      const bool quiet = renderFresh(fresh);
      if (resting_ && quiet && skipping_) {
        // The converter's memory holds only silence and the frames are silent: so is
        // its output. Nothing is kept; the schedule goes on. A start anew here needs
        // nothing of the converter, only the cut.
        if (restartPending_) addCut(frames - n);
        restartPending_ = false;
        pendingCount_ = 0;
        for (size_t c = 0; c < channels_; ++c) {
          if (out[c]) std::fill(out[c], out[c] + want, T{});
          if (out[c]) out[c] += want;
        }
        hostFrames_ += want;
        n -= want;
        stalled = false;
        continue;
      }
      if (resting_ && !quiet) restartFor(fresh);
      const uint64_t offered = pendingCount_ + fresh;
      uint64_t consumed = 0;
      uint64_t produced = 0;
      bool restarted = false;
      if (restartPending_) {
        restartAt_ = std::min<uint64_t>(restartAt_, offered);
        // The frames before the start are converted first; once all of them are taken,
        // the converter starts again at it.
        consumed = restartAt_;
        produced = want;
        convert(0, &consumed, 0, &produced);
        if (consumed == restartAt_) {
          restartConversion(offered, frames - n + static_cast<size_t>(produced));
          restarted = true;
        }
      }
      const uint64_t beforeCut = produced;
      if (restarted || !restartPending_) {
        uint64_t taken = offered - consumed;
        uint64_t given = want - produced;
        convert(consumed, &taken, produced, &given);
        consumed += taken;
        produced += given;
      }
      if (restartPending_) restartAt_ -= consumed;
      pendingCount_ = static_cast<size_t>(offered - consumed);
      for (size_t c = 0; c < channels_ && pendingCount_ > 0; ++c)
        std::memmove(pending_[c], input_[c] + consumed, pendingCount_ * sizeof(T));
      if (!resting_ && quiet && zeroRun_ >= pendingCount_ + memory_) resting_ = true;
      copyOut(out, output_, static_cast<size_t>(produced));
      // After a start anew the schedule counts the host frames from it.
      hostFrames_ = restarted ? produced - beforeCut : hostFrames_ + produced;
      n -= static_cast<size_t>(produced);
      // A converter that neither takes nor gives, or takes without ever giving, would
      // keep this loop going forever.
      if (produced == 0) {
        if ((consumed == 0 && stalled) || ++emptyPasses > capacity_) break;
      } else {
        emptyPasses = 0;
      }
      stalled = produced < want;
    }
    // Only reached when no conversion could run: the rest stays silent.
    for (size_t c = 0; c < channels_; ++c) {
      if (out[c]) std::fill(out[c], out[c] + n, T{});
    }
  }

  // Whether silence is skipped (the default); off, the converter runs on silence too,
  // which gives the same samples. Control thread.
  void setSkipping(bool on) { skipping_ = on; }

  // Host frames, counted from the start of the last process call, at which the
  // converter started again for the renderer (at most kMaxCuts).
  const size_t* cuts() const { return cuts_.data(); }
  size_t cutCount() const { return cutCount_; }

  size_t channelCount() const { return channels_; }
  size_t capacity() const { return capacity_; }
  size_t pendingCount() const { return pendingCount_; }
  bool resting() const { return resting_; }
  uint64_t restarts() const { return restarts_; }
  uint64_t extraFrames() const { return extraFrames_; }
  // Renderer frames the schedule asks for by the end of host frame hostFrames.
  uint64_t scheduled(uint64_t hostFrames) const {
    return (hostFrames == 0 || !provider_ ? 0 : provider_->inputNeeded(hostFrames)) + lookahead_;
  }

 private:
  static constexpr size_t kMargin = 8;

  size_t freshFor(size_t want) const {
    const uint64_t target = scheduled(hostFrames_ + want);
    return target > rendered_ ? static_cast<size_t>(target - rendered_) : 0;
  }

  // Moves the pending frames to the front of the input set and renders fresh frames
  // behind them; returns whether they are quiet (no frames count as quiet).
  bool renderFresh(size_t fresh) {
    for (size_t c = 0; c < channels_; ++c) {
      if (pendingCount_ > 0) std::memcpy(input_[c], pending_[c], pendingCount_ * sizeof(T));
      fresh_[c] = input_[c] + pendingCount_;
    }
    if (fresh == 0) return true;
    renderer_->render(fresh_.data(), fresh);
    rendered_ += fresh;
    size_t start = 0;
    if (renderer_->takeRestart(start)) {
      restartPending_ = true;
      restartAt_ = pendingCount_ + std::min(start, fresh);
    }
    const bool quiet = renderer_->quiet();
    zeroRun_ = quiet ? zeroRun_ + fresh : 0;
    return quiet;
  }

  // Sound after rest: the converter starts again with the frame that the schedule puts
  // at the current host frame, the silent frames before the fresh ones restored.
  void restartFor(size_t fresh) {
    provider_->restart();
    const uint64_t start = hostFrames_ == 0 ? 0 : provider_->inputNeeded(hostFrames_);
    const uint64_t firstFresh = rendered_ - fresh;
    const size_t silent = firstFresh > start ? static_cast<size_t>(std::min<uint64_t>(firstFresh - start, lookahead_)) : 0;
    for (size_t c = 0; c < channels_; ++c) {
      std::memmove(input_[c] + silent, input_[c] + pendingCount_, fresh * sizeof(T));
      std::fill(input_[c], input_[c] + silent, T{});
    }
    // A start anew among the fresh frames moves with them; one among the silent frames
    // before them is where they begin.
    if (restartPending_) restartAt_ = silent + (restartAt_ > pendingCount_ ? restartAt_ - pendingCount_ : 0);
    pendingCount_ = silent;
    // The schedule counts from the restart on.
    hostFrames_ = 0;
    rendered_ = silent + fresh;
    resting_ = false;
    ++restarts_;
  }

  // Converts *inputCount frames from input frame `from` into at most *outputCount output
  // frames from output frame `at`; the counts come back as taken and given.
  void convert(uint64_t from, uint64_t* inputCount, uint64_t at, uint64_t* outputCount) {
    const uint64_t offered = *inputCount;
    const uint64_t room = *outputCount;
    std::array<T*, kMaxChannels> input{}, output{};
    for (size_t c = 0; c < channels_; ++c) {
      input[c] = input_[c] + from;
      output[c] = output_[c] + at;
    }
    provider_->process(input.data(), output.data(), inputCount, outputCount);
    *inputCount = std::min(*inputCount, offered);
    *outputCount = std::min(*outputCount, room);
  }

  // Every frame before the start was taken: the converter and the schedule start again
  // at it, keeping the frames rendered from it on (the set's frames from restartAt_ to
  // offered). `cut` is the host frame, from the start of the process call, where the
  // converter's new output begins.
  void restartConversion(uint64_t offered, size_t cut) {
    provider_->restart();
    restartPending_ = false;
    rendered_ = offered - restartAt_;
    zeroRun_ = 0;
    addCut(cut);
  }

  void addCut(size_t hostFrame) {
    if (cutCount_ == kMaxCuts) --cutCount_;
    cuts_[cutCount_++] = hostFrame;
  }

  // Copies count frames from the set and advances the channel pointers.
  void copyOut(std::array<T*, kMaxChannels>& out, const std::array<T*, kMaxChannels>& set, size_t count) {
    for (size_t c = 0; c < channels_; ++c) {
      if (!out[c]) continue;
      std::memcpy(out[c], set[c], count * sizeof(T));
      out[c] += count;
    }
  }

  size_t channels_;
  size_t capacity_;
  std::vector<T> storage_;
  std::array<T*, kMaxChannels> input_{};
  std::array<T*, kMaxChannels> pending_{};
  std::array<T*, kMaxChannels> output_{};
  std::array<T*, kMaxChannels> fresh_{};
  size_t pendingCount_ = 0;
  uint64_t hostFrames_ = 0;  // since the last restart
  uint64_t rendered_ = 0;    // renderer frames since the last restart
  uint64_t zeroRun_ = 0;     // quiet renderer frames in a row
  size_t lookahead_ = 4;
  size_t memory_ = 2;
  bool resting_ = false;
  bool skipping_ = true;
  // The renderer started anew at input frame restartAt_ of the set, not yet converted.
  bool restartPending_ = false;
  uint64_t restartAt_ = 0;
  std::array<size_t, kMaxCuts> cuts_{};
  size_t cutCount_ = 0;
  uint64_t restarts_ = 0;
  uint64_t extraFrames_ = 0;
  Provider<T>* provider_;
  SRCSubRenderer<T>* renderer_;
};

}  // namespace zelvane
