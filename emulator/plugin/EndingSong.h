#pragma once
// A song that has ended, running on beside the next one through native stages of its
// own until its last frames are out of them: where one song gives way to another, the
// next starts in stages that hold nothing while the frames of the one before that are
// still inside the filters come out, added to it. It is fed its last group of chip
// frames over and over: the FM chip sounds each channel in places of its own within a
// group, so a sound it held goes on as held, and taking it away later makes no step.
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/NativeStages.h"

namespace acme {

class EndingSong {
 public:
  // Chip frames per native frame at most.
  static constexpr size_t kLargestFactor = 21;

  // Sizes its stages. Control thread.
  void prepare() { stages_.prepare(kPass); }
  // Chip groups of groupFrames (21 or 9); stops. Control thread, or the audio thread
  // inside a block.
  void select(int groupFrames);
  // Stops and forgets everything. As select.
  void clear();

  // A song starts at chip frame chipFrame of chips (whole native frames of factor chip
  // frames): what the native stages hold, and the chip frames before the start in its
  // native frame, become the ending song's (added to one still ending); the native
  // stages then hold nothing, and those chip frames are zero. Audio thread.
  void begin(NativeStages& native, int32_t* const* chips, size_t chipFrame, size_t factor);
  // What ends where nothing runs: silence. Audio thread.
  void beginSilent() { group_ = {}; }
  // The ending song's sound stops; it runs no more. Audio thread.
  void stop() { running_ = false; }
  // Its next frames native frames, added to the outputs. Audio thread.
  void run(float* const* outputs, size_t frames, size_t factor, const NativeStages::Settings& settings);
  // Remembers the last native frame of a slice's chip frames (all zero when silent),
  // for a start at the very start of the next. Audio thread.
  void noteSliceEnd(const int32_t* const* chips, size_t chipCount, size_t factor, bool silent);

  bool running() const { return running_; }
  // How many chip frames before a start at chipFrame the centre of the ending song's
  // last group of sound lies: its sound stops half a group after that.
  double soundBefore(size_t chipFrame, size_t factor) const;

 private:
  static constexpr size_t kPass = 16;  // native frames per pass of its stages
  using Group = std::array<int32_t, kLargestFactor>;

  NativeStages stages_;
  bool running_ = false;
  // What its stages are fed in every native frame, by place in a native frame.
  std::array<Group, 2> group_{};
  std::array<Group, 2> lastGroup_{};  // of the slice before, unless it was silent
  bool lastSilent_ = true;
  std::array<std::array<int32_t, kPass * kLargestFactor>, 2> chips_{};
  std::array<std::array<float, kPass>, 2> output_{};
};

}  // namespace acme
