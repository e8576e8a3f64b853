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
// Songs that end close together (shorter than the chain's delay) each let go of their own
// share along their own fall: an end's share is what the ends under way do not hold. So
// whatever follows, every song's share is gone soon after its end, and ends never add up.
#include <array>
#include <cstddef>
#include <cstdint>

#include "plugin/FallShape.h"
#include "plugin/Filter.h"

namespace acme {

class SongEndRelease {
 public:
  static constexpr int kChannels = 2;
  static constexpr size_t kFalls = 4;

  // A song's levels on each channel: the one its sound held at its very end, which falls
  // with it, and what it gave the filters from the frame its end lands on to its fall,
  // as a level (a wave's mean there, not one point of it), weighted as the filters
  // remember it and weighed evenly.
  struct Levels {
    std::array<double, kChannels> last{};
    std::array<double, kChannels> given{};
    std::array<double, kChannels> evenly{};
  };

  // Sizes the falls' shapes. Control thread.
  void prepare();
  // The rates the shapes are carried between, and the converter's quality. As
  // BandInterpolation::setRates.
  void setRates(double nativeRate, double hostRate, int quality) {
    interpolation_.setRates(nativeRate, hostRate, quality);
  }

  // A song's end `id` lands on the next frame: what filters hold (beyond the shares of
  // the ends under way) is the song's, and so is what the levels give them up to its
  // fall, fallAfter host frames from the next frame. fadeFrames: the fade of what no
  // level holds up; decide () comes decideBefore native frames before the fall at the
  // latest. Audio thread.
  void begin(const zelvane::HPFilter* filters, uint64_t id, const Levels& levels, double fallAfter,
             double nativePerHost, double fadeFrames, double decideBefore);
  // The filters' coefficients changed, their states kept. What the states hold of a song
  // beyond its share (where its sound was not the level it gives) a fast filter lets go
  // of within a few frames by itself; a slow one would keep it after the share is gone.
  // So it is let go of too, over a fade of its own from here: until the newest end's
  // sound falls, all that the states hold beyond the shares (nothing else sounds), with
  // what of the newest share a level held all along would not hold up; after it, what
  // they held so at the fall, as they keep it. In all, no more is taken away than a
  // filter that never lets go holds. Audio thread.
  void coefficientsChanged(const zelvane::HPFilter* filters);
  // Stops, leaving the filters as they are. Any thread the filters are not running on.
  void clear() {
    count_ = 0;
    gone_ = {};
  }
  bool active() const { return count_ > 0; }

  // The end whose decide () comes first: frames before it is due (0: now; SIZE_MAX when
  // none waits), and its id.
  size_t framesToDecision(uint64_t* id) const;
  // Whether the end's fall is worth a measured shape where fallFractions of its levels
  // fall (else it falls as a plain step, which differs from it by an inaudible ringing).
  // Audio thread.
  bool wantsShape(uint64_t id, const std::array<double, kChannels>& fallFractions) const;
  // The shape to measure that end's fall into. Audio thread.
  FallShape& shapeOf(uint64_t id);
  // How much of each channel's level falls with the song, 0 to 1 (what follows holds the
  // rest up), and whether its shape was measured (else it falls as a plain step); a
  // measured shape is carried to the host frames of the fall here, once. Audio thread,
  // with the instance mutex held.
  void decide(uint64_t id, const std::array<double, kChannels>& fallFractions, bool measured);

  // Filters count frames of both channels in place as HPFilter::process does (a null
  // channel is left as it is), taking the songs' shares away. Audio thread.
  void process(zelvane::HPFilter* filters, float* const* samples, size_t count);
  // A block that found the instance busy: the chain gave count frames of silence and did
  // not move on, so neither do the falls. Filters them as HPFilter::process does (a null
  // channel is left as it is), the shares dying away as the filters' states do. Audio
  // thread.
  void pause(zelvane::HPFilter* filters, float* const* samples, size_t count);

 private:
  struct Share {
    double level = 0.0;  // the song's level at its end
    double given = 0.0;  // what it gives the filter up to its fall, as a level
    double evenly = 0.0;  // the same, weighed evenly
    // The song's share of the filter's state, as the filter would keep it: the song's
    // sound falls, and a fast filter's state falls with it.
    double share = 0.0;
    // From the decision on, the share as the filter would keep it were the level held: the
    // part that goes along the fall goes as this falls, counted once however fast the
    // filter follows the sound.
    double steady = 0.0;
    double kept = 0.0;       // what of the share the filter's state still holds
    double alongFall = 0.0;  // the part of the share that goes along the fall; the rest fades
    // What of the song the filter held beyond its share where its coefficients changed,
    // as the filter keeps it: it goes over a fade from looseFrom (and is in kept).
    double loose = 0.0;
    // What the filter held beyond the shares at the song's fall, as the filter keeps it
    // (not in kept): the song's, let go of only where the coefficients change.
    double unmodelled = 0.0;
  };
  struct Fall {
    uint64_t id = 0;
    bool decided = false;
    bool measured = false;
    std::array<Share, kChannels> shares{};
    double frame = 0.0;  // frames since the end landed
    double fallAfter = 0.0;
    double decideAt = 0.0;
    double carriedFrom = 0.0;  // the frame the shape's host frames start at
    double looseFrom = 0.0;    // the frame the loose parts' fade starts at
    bool fell = false;         // whether its fall has come (what was unmodelled is taken)
    FallShape shape;
  };
  Fall& fall(size_t i) { return falls_[(first_ + i) % kFalls]; }
  const Fall& fall(size_t i) const { return falls_[(first_ + i) % kFalls]; }
  // A decided fall over count frames of the running channels: what it takes away from
  // each one's filter state on each frame is added to removed. Returns whether its share
  // is gone.
  bool letGo(Fall& fall, const zelvane::HPFilter* filters, const bool* running, size_t count,
             double* const* removed) const;
  // The falls not yet decided, over count frames of channels (a null one is left).
  void moveOn(const zelvane::HPFilter* filters, const float* const* samples, size_t count);
  // How much of the loose parts is left at frames since their fade began.
  double looseLeft(double since) const;
  // Frames until the newest end's sound falls, where what the filters hold beyond the
  // shares is taken as its unmodelled part; SIZE_MAX when it fell.
  size_t framesToFall() const;
  // Takes that part as the filters hold it now.
  void takeUnmodelled(const zelvane::HPFilter* filters);

  // Frames a call works through at a time.
  static constexpr size_t kChunk = 256;
  // What the falls take away from each channel's state, frame by frame of a chunk.
  std::array<std::array<double, kChunk>, kChannels> removed_{};
  BandInterpolation interpolation_;
  std::array<Fall, kFalls> falls_{};
  // What letting go has taken from each filter's state while falls are under way, as the
  // filter keeps it: a filter that never lets go would hold the state plus this.
  std::array<double, kChannels> gone_{};
  size_t first_ = 0;
  size_t count_ = 0;
  double nativePerHost_ = 1.0;
  double fade_ = 1.0;
};

}  // namespace acme
