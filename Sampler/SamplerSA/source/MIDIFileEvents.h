#pragma once
// The events of a MIDI file document on its time axis in quarter notes, and the track
// that holds them ordered by time.
#include <cstdint>
#include <map>

namespace zelvane {

class Pmds_midiEvent {
 public:
  virtual ~Pmds_midiEvent() = default;
  // The event's three MIDI bytes; data bytes always fit in 7 bits. Any thread.
  virtual void toBytes(uint8_t& status, uint8_t& data1, uint8_t& data2) const = 0;
};

// A note-on or a note-off; notes are not paired.
class Pmds_note : public Pmds_midiEvent {
 public:
  Pmds_note(int32_t channel, int32_t key, int32_t velocity, double time, bool on);
  void toBytes(uint8_t& status, uint8_t& data1, uint8_t& data2) const override;

  int32_t channel;
  int32_t key;
  double velocity;  // MIDI velocity / 127
  double time;
  bool on;
};

// Any other channel message: poly pressure, controller, program, channel pressure,
// pitch bend.
class Pmds_simple : public Pmds_midiEvent {
 public:
  Pmds_simple(int32_t channel, int32_t type, int32_t data1, int32_t data2)
      : channel(channel), type(type), data1(data1), data2(data2) {}
  void toBytes(uint8_t& status, uint8_t& first, uint8_t& second) const override;

  int32_t channel;
  int32_t type;  // 0xA0, 0xB0, 0xC0, 0xD0 or 0xE0
  int32_t data1;
  int32_t data2;  // 0 for 0xC0 and 0xD0
};

// Events by time; equal times keep the order of insertion. Does not own the events.
class Pmds_track {
 public:
  virtual ~Pmds_track() = default;

  double _endTime = 0.0;  // time of the end-of-track meta event, 0 without one
  std::multimap<double, Pmds_midiEvent*> _events;
};

}  // namespace zelvane
