#pragma once
// Lets the output high-pass go of what it remembers of a song that ended. The high-pass
// subtracts a slow average of what it was given: after a song that held a level, that
// average stays behind the song as a pulse of the opposite sign, which the next song does
// not have alone. From the frame a song's end lands on (nothing after the end has reached
// the filter yet) the filter runs on as ever, and the song's share of its state is taken
// away without a step:
// - the part of it that the song's level held up goes with that level as it falls, along
//   the fall's own shape (so a level the filter had taken away leaves nothing at all),
//   unless what follows holds the level up;
// - the rest goes over a short fade from the fall on.
// Another end while one is under way starts again from the filter's state as it is then:
// ends never add up.
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/FallShape.h"
#include "plugin/Filter.h"

namespace acme {

class SongEndRelease {
 public:
  static constexpr int kChannels = 2;

  // Starts at the frame a song's end lands on: filters' states are the song's. levels:
  // the song's level just before its end; fallAfter: host frames from this frame to its
  // fall; fadeFrames: the fade of what no level holds up; decide () comes decideBefore
  // native frames before the fall at the latest. Audio thread.
  void begin(const zelvane::HPFilter* filters, const std::array<double, kChannels>& levels, double fallAfter,
             double nativePerHost, double fadeFrames, double decideBefore);
  // Stops, leaving the filters as they are. Any thread the filters are not running on.
  void clear() { active_ = false; }
  bool active() const { return active_; }
  // Frames before decide () is due (0: now); SIZE_MAX once decided.
  size_t framesToDecision() const;
  // How much of each channel's level falls with the song, 0 to 1 (what follows holds the
  // rest up), and the fall's shape (null: a plain step). Audio thread.
  void decide(const std::array<double, kChannels>& fallFractions, const FallShape* shape);

  // Filters count frames of both channels in place as HPFilter::process does (a null
  // channel is left as it is), taking the song's share away. Audio thread.
  void process(zelvane::HPFilter* filters, float* const* samples, size_t count);

 private:
  struct Share {
    double level = 0.0;    // the song's level before its fall
    double held = 0.0;     // the share its level holds up, as the level would keep it
    double rest = 0.0;     // the share nothing holds up, as it decays
    double kept = 0.0;     // what of both the filter's state still holds
    double falling = 0.0;  // how much of the level falls with the song
  };

  bool active_ = false;
  bool decided_ = false;
  const FallShape* shape_ = nullptr;
  std::array<Share, kChannels> shares_{};
  double frame_ = 0.0;  // frames since the end landed
  double fallAfter_ = 0.0;
  double decideAt_ = 0.0;
  double nativePerHost_ = 1.0;
  double fade_ = 1.0;
};

}  // namespace acme
