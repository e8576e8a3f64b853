#pragma once
// The stages of the instance's chain that run at the chips' native rate and hold what
// came before: the reduction from the chip rate, the chip profile's tap filter, and the
// render low-pass with its inverse.
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/Decimator.h"
#include "plugin/Filter.h"
#include "plugin/ProfileTapFilter.h"

namespace acme {

class NativeStages {
 public:
  static constexpr int kChannels = 2;

  // What every set runs with: the channel gains, the profile's coefficients (null for
  // none) and the low-pass and inverse settings, one per channel.
  struct Settings {
    const float* gains = nullptr;
    const float* coefficients = nullptr;
    const zelvane::LPFilter* lowPass = nullptr;
    const zelvane::LPFilterInverse* inverse = nullptr;
  };

  // Sizes the reduction for up to maxOutput native frames per call. Control thread.
  void prepare(size_t maxOutput) { decimator_.prepare(maxOutput); }
  // Switches the reduction to chip groups of groupFrames (21 or 9) and forgets
  // everything. Control thread, or the audio thread inside a block.
  void select(int groupFrames);
  // Forgets everything, the profile filter's place in its ring too. As select.
  void clear();

  // Native frames from nativeFrames x factor () chip frames per channel, written to
  // native. Audio thread.
  void process(const int32_t* const* chip, size_t nativeFrames, float* const* native, const Settings& settings);
  // The stages after the reduction, over native frames in place. Audio thread.
  void finish(float* const* native, size_t nativeFrames, const Settings& settings);
  // The same for native frames that come after silence and leave nothing for later (a
  // probe's): the stages that give them back unchanged are left out, a profile of one
  // tap and a low-pass that its inverse undoes. Audio thread.
  void finishAlone(float* const* native, size_t nativeFrames, const Settings& settings);

  // What the stages give out for a level held on a channel: their gain at no frequency.
  static double steadyGain(const Settings& settings, int channel);

  // Whether the low-pass holds nothing a float sample would show.
  bool lowPassSpent() const;
  void clearLowPass();

  const Decimator& decimator() const { return decimator_; }
  Decimator& decimator() { return decimator_; }
  const ProfileTapFilter& profile() const { return profile_; }

 private:
  static void applyGains(float* const* native, size_t nativeFrames, const Settings& settings);
  void runLowPass(int c, float* samples, size_t nativeFrames, const Settings& settings);

  Decimator decimator_;
  ProfileTapFilter profile_;
  std::array<zelvane::LPFilter, kChannels> lowPass_;
  std::array<zelvane::LPFilterInverse, kChannels> inverse_;
};

}  // namespace acme
