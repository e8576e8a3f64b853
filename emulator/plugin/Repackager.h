#pragma once
// Delivers exactly the host-rate frames asked for, whatever the rate converter makes of
// the chip-rate frames it is given: converted frames beyond the request are kept for the
// next call, chip frames the converter did not take are offered again first.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "plugin/Provider.h"
#include "plugin/SRCSubRenderer.h"

namespace zelvane {

template <typename T>
class Repackager {
 public:
  static constexpr size_t kMaxChannels = 4;

  // Four buffer sets of channels x budget frames; the provider and renderer are not
  // owned. Control thread.
  Repackager(size_t channels, size_t budget, Provider<T>* provider, SRCSubRenderer<T>* renderer)
      : channels_(std::min(channels, kMaxChannels)),
        budget_(budget),
        storage_(4 * channels_ * budget_, T{}),
        provider_(provider),
        renderer_(renderer) {
    for (size_t c = 0; c < channels_; ++c) {
      input_[c] = &storage_[(0 * channels_ + c) * budget_];
      output_[c] = &storage_[(1 * channels_ + c) * budget_];
      leftover_[c] = &storage_[(2 * channels_ + c) * budget_];
      pending_[c] = &storage_[(3 * channels_ + c) * budget_];
    }
  }

  // Forgets leftover and pending frames, zeroes the buffers and takes the provider.
  // Called where the rates change (control thread, or inside the block).
  void reset(Provider<T>* provider) {
    provider_ = provider;
    leftoverCount_ = 0;
    pendingCount_ = 0;
    std::fill(storage_.begin(), storage_.end(), T{});
  }

  // Writes frames host-rate frames into each non-null channel pointer. Audio thread.
  void process(T** channels, size_t frames) {
    std::array<T*, kMaxChannels> out{};
    for (size_t c = 0; c < channels_; ++c) out[c] = channels[c];
    size_t n = frames;
    if (leftoverCount_ > 0) {
      const size_t delivered = std::min(leftoverCount_, n);
      copyOut(out, leftover_, 0, delivered);
      if (leftoverCount_ > n) {
        for (size_t c = 0; c < channels_; ++c)
          std::memmove(leftover_[c], leftover_[c] + n, (leftoverCount_ - n) * sizeof(T));
        leftoverCount_ -= n;
        return;
      }
      leftoverCount_ = 0;
      n -= delivered;
    }
    while (n > 0) {
      if (!provider_ || !renderer_ || budget_ == 0) break;
      // A request the buffers cannot hold (a chip rate far above the one they were
      // sized for) is converted in smaller passes.
      size_t want = std::min(n, budget_);
      size_t need = static_cast<size_t>(provider_->inputNeeded(want));
      while (pendingCount_ + need > budget_ && want > 1) {
        want /= 2;
        need = static_cast<size_t>(provider_->inputNeeded(want));
      }
      need = std::min(need, budget_ - pendingCount_);
      for (size_t c = 0; c < channels_; ++c) {
        if (pendingCount_ > 0) std::memcpy(input_[c], pending_[c], pendingCount_ * sizeof(T));
        fresh_[c] = input_[c] + pendingCount_;
      }
      if (need > 0) renderer_->render(fresh_.data(), need);
      const uint64_t offered = pendingCount_ + need;
      uint64_t consumed = offered;
      uint64_t produced = want;
      provider_->process(input_.data(), output_.data(), &consumed, &produced);
      consumed = std::min(consumed, offered);
      produced = std::min<uint64_t>(produced, want);
      pendingCount_ = static_cast<size_t>(offered - consumed);
      for (size_t c = 0; c < channels_ && pendingCount_ > 0; ++c)
        std::memmove(pending_[c], input_[c] + consumed, pendingCount_ * sizeof(T));
      if (produced == 0) {
        // A converter that neither takes nor gives would keep this loop going forever.
        if (consumed == 0) break;
        continue;
      }
      if (produced < n) {
        copyOut(out, output_, 0, produced);
        n -= produced;
        continue;
      }
      copyOut(out, output_, 0, n);
      leftoverCount_ = static_cast<size_t>(produced - n);
      for (size_t c = 0; c < channels_ && leftoverCount_ > 0; ++c)
        std::memcpy(leftover_[c], output_[c] + n, leftoverCount_ * sizeof(T));
      return;
    }
    // Only reached when no conversion could run: the rest stays silent.
    for (size_t c = 0; c < channels_; ++c) {
      if (out[c]) std::fill(out[c], out[c] + n, T{});
    }
  }

  size_t channelCount() const { return channels_; }
  size_t budget() const { return budget_; }
  size_t leftoverCount() const { return leftoverCount_; }
  size_t pendingCount() const { return pendingCount_; }

 private:
  // Copies count frames from the set (from offset on) and advances the channel pointers.
  void copyOut(std::array<T*, kMaxChannels>& out, const std::array<T*, kMaxChannels>& set, size_t offset,
               size_t count) {
    for (size_t c = 0; c < channels_; ++c) {
      if (!out[c]) continue;
      std::memcpy(out[c], set[c] + offset, count * sizeof(T));
      out[c] += count;
    }
  }

  size_t channels_;
  size_t budget_;
  std::vector<T> storage_;
  std::array<T*, kMaxChannels> input_{};
  std::array<T*, kMaxChannels> output_{};
  std::array<T*, kMaxChannels> leftover_{};
  std::array<T*, kMaxChannels> pending_{};
  std::array<T*, kMaxChannels> fresh_{};
  size_t leftoverCount_ = 0;
  size_t pendingCount_ = 0;
  Provider<T>* provider_;
  SRCSubRenderer<T>* renderer_;
};

}  // namespace zelvane
