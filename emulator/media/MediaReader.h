#pragma once
// The music-file player that the chip controller owns and drives: load a file, select a
// song, play, stop, change speed, and put its timers on the controller's timer list or
// take them off. What it plays reaches the controller through MediaCallback. A reader is
// driven by one thread at a time (the render loop or a control call holding the instance
// mutex). Song and speed changes are made while the reader's timers are detached, and a
// reader is detached before it is unloaded or deleted.
#include <cstddef>
#include <cstdint>

#include "instrument/QuantumTimer.h"

namespace zelvane {
class QuantumManager;
}

class MediaReader : public zelvane::QuantumTimer {
 public:
  // The timer id of every timer a reader registers.
  static constexpr uint64_t kTimerId = 35607;
  // The most timers a reader registers at once (one per chip of a song).
  static constexpr size_t kMaxTimers = 100;
  // The room, in bytes with the terminating zero, that every front end has for a
  // failure or a notice: the engine's media message.
  static constexpr size_t kMessageRoom = 512;

  // Playback runs from the next attach on. Returns 1.
  virtual int32_t play() = 0;
  // The reader counts as stopped. Returns 1.
  virtual int32_t stop() = 0;
  // True when the file was read into a document.
  virtual bool load(const char* path) = 0;
  virtual uint64_t reservedSlot8() { return 0; }
  // True when the song can play; the reader's timers are those of the new song after it.
  virtual bool selectSong(uint64_t index) = 0;
  // 0.0 rewinds to the song's start.
  virtual void seek(double seconds) = 0;
  virtual void reservedSlot11() {}
  // Drops the document.
  virtual void unload() = 0;
  // Later delays are divided by the speed.
  virtual void setSpeed(double speed) = 0;
  // Selects the current song again.
  virtual void reselect() = 0;
  virtual void reservedSlot15() {}
  // The page of the playback display.
  virtual void setPage(int32_t page) = 0;
  // 0 without a loaded file.
  virtual uint64_t songCount() = 0;
  virtual uint64_t currentSong() = 0;
  // The selected song's title; null without a document.
  virtual const char* title() = 0;
  virtual uint64_t reservedSlot20() { return 0; }
  virtual uint64_t reservedSlot21() { return 0; }
  virtual uint64_t reservedSlot22() { return 0; }
  virtual uint64_t reservedSlot23() { return 0; }
  virtual uint64_t reservedSlot24() { return 1; }
  // True: the reader plays through timers registered with attach; false: the controller
  // paces the render loop with runFor instead.
  virtual bool usesTimerList() = 0;
  virtual uint64_t reservedSlot26() { return 0; }
  // The host transport values, or null; kept for the reader's own use.
  virtual void setOutput(float* transport) = 0;
  // Every timer of the reader leaves the list, keeping its remaining delay.
  virtual void detach(zelvane::QuantumManager* timers) = 0;
  // Every timer of the reader is registered again (kTimerId) and resumes its delay.
  virtual void attach(zelvane::QuantumManager* timers) = 0;

  // Beyond the table above, with bodies for readers that prepare nothing ahead.
  enum class SongSwitch : int32_t { kDone, kPending, kFailed };
  // Makes the song current the way selectSong does, but only from what was prepared
  // beforehand: nothing is read, parsed or allocated. kPending when the song is not
  // ready yet (ask again in a later block). Audio thread.
  virtual SongSwitch switchSong(uint64_t index) {
    return selectSong(index) ? SongSwitch::kDone : SongSwitch::kFailed;
  }
  // Brings what the playback display drew since the last call onto the canvas. Audio
  // thread, once per block; allocates nothing.
  virtual void present() {}
  // The reader is detached and plays no more: it waits only to be deleted, and may free
  // what it holds meanwhile on a thread of its own. Nothing but the destructor may be
  // called afterwards. Audio thread or control thread; allocates and frees nothing.
  virtual void release() {}
  // The song that plays first after a load. Control thread.
  virtual uint64_t firstSong() { return 0; }
  // Why the last load failed, in words for the user; empty when it did not. Control thread.
  virtual const char* failure() { return ""; }
  // What a user should know about a file that loaded (chips it has that are not
  // played); empty when nothing. Fits kMessageRoom with its terminator. Control thread.
  virtual const char* notice() { return ""; }
};
