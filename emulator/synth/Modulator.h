#pragma once
// Modulation sources: objects holding one float value that tell the routes reading them
// when the value changes. MIDI input and voice events write them; the per-voice step and
// curve runtimes are modulators too. Written and read on the thread that feeds MIDI and
// renders; no locks.
#include <cstdint>
#include <vector>

#include "ZVK/RandomSource.h"
#include "synth/Activatable.h"
#include "synth/ModListener.h"

namespace QNT {

class Modulator : public Activatable {
 public:
  // How routes read the value: unipolar 0..1, bipolar -1..1, raw between minimum and
  // maximum.
  enum Kind : uint8_t { kUnipolar = 0, kBipolar = 1, kRaw = 2 };

  Modulator() = default;
  ~Modulator() override = default;
  // Listeners hold the address of their sources, so a modulator never moves.
  Modulator(const Modulator&) = delete;
  Modulator& operator=(const Modulator&) = delete;

  virtual float value() const { return value_; }
  virtual uint8_t kind() const { return kUnipolar; }
  virtual float minimum() const { return 0.0f; }
  virtual float maximum() const { return 1.0f; }

  // The one update rule of a plain source: store, switch on, prepare every listener,
  // then apply every listener, each in registration order.
  void publish(float newValue);

  // Listeners are not owned.
  void addListener(ModListener* listener);
  bool hasListener(const ModListener* listener) const;
  // Removes the first registration of the listener.
  void removeListener(const ModListener* listener);
  // Takes the larger storage of room for the listeners, leaving the smaller in room, so
  // that listeners added up to its size allocate nothing.
  void adoptListenerRoom(std::vector<ModListener*>& room);
  const std::vector<ModListener*>& listeners() const { return listeners_; }

 protected:
  float value_ = 0.0f;
  std::vector<ModListener*> listeners_;
};

// Controller, velocity, pressure: a 7-bit MIDI value as value / 127.
class MIDI7Modulator : public Modulator {};

// A value that the caller computes (alternation, note expression).
class GenericFloatModulator : public Modulator {};

// A new random draw at every voice start, from the instance's generator.
class RandomModulator : public Modulator {
 public:
  void publishDraw(zelvane::RandomSource& random);
};

// The upper and the lower half of the pitch bend, both 0..1.
class PitchBendPosModulator : public Modulator {};
class PitchBendNegModulator : public Modulator {};

// Key number or program number as it is, 0..127.
class MIDI7ModulatorRaw : public Modulator {
 public:
  uint8_t kind() const override { return kRaw; }
  float maximum() const override { return 127.0f; }
};

// Pitch bend, -1..1.
class PitchBendModulator : public Modulator {
 public:
  uint8_t kind() const override { return kBipolar; }
  float minimum() const override { return -1.0f; }
};

// The distance of a key from a centre key, in keys.
class KeyTrackModulator : public Modulator {
 public:
  uint8_t kind() const override { return kRaw; }
  float minimum() const override { return -127.0f; }
  float maximum() const override { return 127.0f; }
  void publishKey(uint8_t key);

  uint8_t centre() const { return centre_; }
  float scale() const { return scale_; }

 private:
  uint8_t centre_ = 60;
  float scale_ = 1.0f;
};

}  // namespace QNT
