#pragma once
// The chip-facing half of an instrument that plays emulated chips: the render loop that
// interleaves sample-time events with chip rendering, the instance's one timer list, the
// music-file reader that plays on the media console, the transport and playback
// settings, and the tempo information that synced modulators read. The plug-in instance
// drives a synth through this base without knowing it; the concrete instrument overrides
// the virtual operations it needs. Everything counts time in chip-rate samples.
//
// The controller takes no lock: render runs on the audio thread inside the instance's
// process call, every other operation is called by the instance under its mutex or from
// that process call (activation and rate changes come before rendering starts).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "chips/ChipEmu.h"
#include "instrument/ChipControllerListener.h"
#include "instrument/QuantumManager.h"
#include "instrument/SyncProvider.h"
#include "media/MediaCallback.h"
#include "media/MediaReader.h"

class PixelCanvas;
class RegisterViewer;
namespace zelvane {
class VirtualFile;
}

class ChipController : public QNT::SyncProvider,
                       public MediaCallback,
                       public zelvane::QuantumManager {
 public:
  // Playback and transport settings (setSetting / getSetting index).
  enum Setting : int32_t {
    kTempo = 0,
    kPosition = 1,
    kPlay = 2,
    kStop = 3,
    kSelectSong = 4,
    kSpeed = 5,
    kSeek = 6,
    kPreviousSong = 7,
    kNextSong = 8,
    kRestart = 9,
    kPage = 10,
    kSetting12 = 12,
    kTransportOutput = 13,
    kBarStart = 15,
    kEject = 16,
    kSingleSong = 18,
    kStopAfterSong = 19,
    kSettingCount = 20,
  };
  static constexpr size_t kMaxChips = 16;
  static constexpr size_t kTimerRoom = 32;
  static constexpr float kFreeTempo = 125.0f;

  // chips: the instance's array of chipCount chips (not owned, entries may be null);
  // listener: may be null. Every chip starts disabled. Control thread.
  ChipController(ChipEmu* const* chips, size_t chipCount, ChipControllerListener* listener);
  ~ChipController() override;
  ChipController(const ChipController&) = delete;
  ChipController& operator=(const ChipController&) = delete;

  // Tempo information. Audio thread.
  float getFreeTempo() const override { return kFreeTempo; }
  float getTempo() const override { return transport_.tempo; }
  float getPosition() const override { return transport_.position; }
  float getBarStart() const override { return transport_.barStart; }

  // Control thread, all of the following up to setSetting.
  virtual int32_t activate(const char* dataPath, int32_t version) = 0;
  virtual int32_t resume() { return 1; }
  virtual int32_t resetVoices() { return 1; }
  // Room on the timer list for the instrument's own timers plus every timer a music-file
  // reader registers, so that the render loop never grows the list.
  void reserveTimers(size_t instrumentTimers);
  // Readies the media console before a music file is loaded.
  virtual void prepareMedia(uint64_t /*slot*/) {}
  // The chip rate changed: stores the clock and hands the rate to the timers. Returns 1.
  virtual int32_t setRate(uint64_t clockPreset, double chipRate, double clock);
  // Patch import and export; false when the file was not taken. importFile reads and
  // checks the file at once, without the instance lock, and hands what it read to
  // installImports. Control thread.
  virtual bool importFile(uint64_t /*slot*/, zelvane::VirtualFile* /*file*/) { return false; }
  // Why the last importFile refused its file when the file itself tells (an instrument
  // of another chip), in words for a musician; empty when it gives no reason of its own.
  virtual const char* importRefusal() const { return ""; }
  virtual bool exportFile(uint64_t /*slot*/, const char* /*path*/) { return false; }
  // Puts what importFile handed over into the instruments and plays it. Allocates
  // nothing. Audio thread at the start of every block, or a control thread; with the
  // instance lock held.
  virtual void installImports() {}
  // The canvas of the playback display; the instrument keeps and paints it.
  virtual void attachCanvas(PixelCanvas* /*canvas*/) {}
  // Handed to every new music-file reader for the display's miscellaneous page.
  virtual RegisterViewer* registerViewer() { return nullptr; }

  // Playback and transport settings; indices outside 0-19 are ignored (get gives 0).
  // Audio thread.
  virtual void setSetting(int32_t index, double value);
  virtual double getSetting(int32_t index);

  // Samples that may be rendered before the next due event (at most requested), after
  // running what is due now. Audio thread.
  virtual uint64_t advance(uint64_t requested);
  // Lets every enabled chip add frames chip-rate samples into the caller's cleared
  // buffers, split at every due timer; each of the channelCount pointers ends up frames
  // samples further on. Audio thread.
  virtual void render(int32_t** channels, uint64_t channelCount, int32_t frames);

  // Brings what the playback display drew in this block onto the canvas. Audio thread,
  // once per block.
  void presentDisplay() {
    if (reader_) reader_->present();
  }

  // Media notices; the instrument overrides writeRegister and the console hooks.
  void reset() override {}
  void loopReached(int32_t chipType) override;
  void streamEnded(int32_t chip, int32_t unused) override;
  void writeRegister(int32_t /*chip*/, uint32_t /*delta*/, uint8_t /*port*/, uint8_t /*reg*/,
                     uint8_t /*value*/) override {}
  int32_t reservedSlot8() override { return 0; }
  void reservedSlot10() override {}

  // Song start after every successful selection: loop counts cleared, playback reported,
  // speed and title passed on, the reader's timers attached when it plays.
  virtual void startSong();
  // The reader announces a song that starts from its beginning: a file's first song, a
  // change of song, a restart, a repeat. The start is passed on (noteSongStart).
  void selectSong(uint64_t index) override;
  // The chip that plays music files; every other chip is watched for rest, so that a
  // song's start can tell whether anything else sounds. Without one, nothing else is
  // taken to sound. Control thread.
  void setSongChip(size_t index) { songChip_ = index; }

  // Loads a music file into a new reader, replacing the previous one, and tells the
  // listener that the file has no picture; false, with no reader left, when the file is
  // not a music file this reader reads. Control thread.
  bool loadMedia(uint64_t slot, const char* path);
  // The two halves of loadMedia, so that the file is read without the instance lock:
  // readMedia reads the file into a new reader (null, with the reason, when it has
  // nothing to play; the notice says what of a played file stays silent). Control
  // thread, with or without the instance lock; it touches nothing of the controller
  // but its canvas and register viewer.
  std::unique_ptr<MediaReader> readMedia(const char* path, std::string& failure, std::string& notice);
  // The read file replaces the current one, whose reader is released and handed back so
  // that it can be deleted off the audio thread (a released reader frees its songs on
  // its own thread meanwhile); only a song the reader made ready beforehand is
  // switched to (one still on its way plays when it is ready). stopAtSongEnd: where a
  // song of this file ends (once through, and its loop once more), the music stops at
  // that very sample as a Stop stops it, instead of going on to the next song or the
  // song again; the file installed after it plays on unless it asks the same. Allocates
  // and frees nothing. Audio thread, or a control thread with the instance lock held.
  std::unique_ptr<MediaReader> installMedia(uint64_t slot, std::unique_ptr<MediaReader> reader,
                                            bool stopAtSongEnd = false);

  // State, for the instrument and tests.
  bool chipEnabled(size_t index) const { return chipEnabled_[index % kMaxChips]; }
  void setChipEnabled(size_t index, bool on) { chipEnabled_[index % kMaxChips] = on; }
  ChipEmu* chip(size_t index) const { return index < chipCount_ ? chips_[index] : nullptr; }
  size_t chipCount() const { return chipCount_; }
  ChipControllerListener* listener() const { return listener_; }
  double clock() const { return clock_; }
  uint64_t clockPreset() const { return clockPreset_; }
  MediaReader* reader() const { return reader_.get(); }
  bool songChangePending() const { return songChangePending_; }
  // Whether a song was asked for that the reader has not had ready yet.
  bool songRequestPending() const { return requestedSong_ != kNoRequest; }
  uint8_t loopCount(uint8_t chipType) const { return loopCount_[chipType]; }
  int32_t page() const { return page_; }
  int32_t setting12() const { return transport_.setting12; }
  double speed() const { return speed_; }
  bool mediaPlaying() const { return playing_; }
  uint64_t currentSong() const { return currentSong_; }
  // Songs started from their beginning so far (selectSong): a change of song, a restart,
  // a repeat.
  uint64_t songStarts() const { return songStarts_; }
  PixelCanvas* canvas() const { return canvas_; }

 protected:
  // The media console starts anew here, as before any song, or falls silent: the
  // listener hears where in the render this falls, so that the instance's output chain
  // starts anew there too.
  void noteSongStart();
  // A new, empty music-file reader with this controller as its client, canvas () and
  // registerViewer (). Control thread.
  virtual std::unique_ptr<MediaReader> newMediaReader();
  void setCanvas(PixelCanvas* canvas) { canvas_ = canvas; }

 private:
  // Transport values kept together: the reader may be handed a pointer to the first.
  struct Transport {
    float tempo = 120.0f;
    float position = 0.0f;
    float barStart = 0.0f;
    int32_t setting12 = 24;
  };

  // Drops the reader's timers from the list, if it has any.
  void detachReader();
  // The media console's sound is taken away (every chip silenced), where the music stops
  // or another song is asked for.
  void silenceSongs();
  // Every enabled chip adds count samples; the chips other than the song chip are
  // watched for rest first.
  void renderChips(int32_t** channels, uint64_t count);
  // The direction a song change moves in, which a song that cannot be played is passed
  // over in.
  static constexpr int32_t kForward = 1;
  static constexpr int32_t kBackward = -1;
  // Song index is asked for: the reader's streamers leave the timer list and the
  // switch happens as soon as the reader has the song ready (at once when it was
  // prepared ahead). andPlay: playback starts with it, otherwise it sounds only when
  // playback was already on.
  void requestSong(uint64_t index, bool andPlay, int32_t step = kForward);
  // Switches to the requested song when it is ready. Audio thread.
  void completeSongRequest();
  // The requested song cannot be played: the next one in the direction of the move is
  // requested in its place. False once every song was tried, or for a song number
  // beyond the file's.
  bool passOver();
  // Previous, next and restart: silence, then the song is requested and played.
  void changeSong(uint64_t index, int32_t step = kForward);
  void play();
  // A song ended: the music stops (stopAtSongEnd_) or the next song starts, at once or,
  // after a song that had no time, after a pause.
  void goOnAfterSong();
  // The pause every stream keeps at its end, after which the song setting then (kRestart:
  // the song again, kNextSong) is carried out, started anew as a song is (the streams
  // wait off the list): with "stop after song" on, a song that ended is heard again so.
  void holdRepeat(int32_t then);
  void cancelRepeat();

  // The pause before a song is repeated, or followed: armed, it fires once at its end.
  struct RepeatPause : zelvane::QuantumTimer {
    int64_t fire(double rate) override;
    bool waiting = false;  // on the timer list, the pause running
    bool due = false;      // the pause is over: then is carried out
    int32_t then = kRestart;
  };

  ChipEmu* const* chips_;
  size_t chipCount_;
  ChipControllerListener* listener_;
  double clock_ = 1000000.0;
  uint64_t clockPreset_ = 0;
  bool chipEnabled_[kMaxChips] = {};
  uint8_t loopCount_[256] = {};
  bool autoAdvance_ = true;
  // The file installed asked to stop where its song ends (installMedia).
  bool stopAtSongEnd_ = false;
  bool songChangePending_ = false;  // a song ended: the next starts, or the music stops
  bool repeatPending_ = false;  // the song ended with "stop after song" on
  RepeatPause repeat_;
  // Where a song start falls: chip frames rendered in the current render call.
  bool rendering_ = false;
  uint64_t renderedInCall_ = 0;
  static constexpr size_t kNoSongChip = SIZE_MAX;
  size_t songChip_ = kNoSongChip;
  // Chip frames up to now in which every chip other than the song chip was at rest.
  uint64_t othersAtRest_ = UINT64_MAX;
  int32_t page_ = 0;
  std::unique_ptr<MediaReader> reader_;
  // The reader's interface keeps neither of these, so the controller does.
  bool songReady_ = false;
  bool playing_ = false;
  uint64_t currentSong_ = 0;
  uint64_t songStarts_ = 0;
  // The sample where the song that plays started, as its reader announced it.
  static constexpr uint64_t kNoStart = UINT64_MAX;
  uint64_t songStartedAt_ = kNoStart;
  static constexpr uint64_t kNoRequest = UINT64_MAX;
  uint64_t requestedSong_ = kNoRequest;
  int32_t requestStep_ = kForward;
  uint64_t requestTries_ = 0;  // songs passed over on the way to the requested one
  bool playRequested_ = false;
  Transport transport_;
  PixelCanvas* canvas_ = nullptr;
  double speed_ = 1.0;
};
