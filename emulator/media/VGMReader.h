#pragma once
// The music-file player: owns the chip-music document of a loaded file, creates one
// streamer per chip of the selected song (and the playback display when there is a
// canvas), and puts the streamers on the chip controller's timer list. The controller
// calls everything here under the instance mutex, with the streamers detached for song,
// speed and document changes; the streamers themselves run in the render loop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/MediaCallback.h"
#include "media/MediaReader.h"
#include "media/VGMStreamer.h"
#include "media/VGMX.h"

class PixelCanvas;
class RegisterViewer;

namespace VGM {

class Visualizer;

class Reader : public MediaReader {
 public:
  // client: receives every notice (not owned); canvas: where the playback display
  // shows itself, or null for none; viewer: handed to the display. Control thread.
  Reader(MediaCallback* client, PixelCanvas* canvas, RegisterViewer* viewer);
  ~Reader() override;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The reader itself is never registered; its streamers are.
  int64_t fire(double /*rate*/) override { return kNever; }

  // Control thread, all of the following.
  int32_t play() override;
  int32_t stop() override;
  bool load(const char* path) override;
  bool selectSong(uint64_t index) override;
  void seek(double seconds) override;
  void unload() override;
  void setSpeed(double speed) override;
  void reselect() override;
  void setPage(int32_t page) override;
  uint64_t songCount() override;
  uint64_t currentSong() override { return 0; }
  const char* title() override;
  bool usesTimerList() override { return true; }
  void setOutput(float* transport) override { output_ = transport; }
  void detach(zelvane::QuantumManager* timers) override;
  void attach(zelvane::QuantumManager* timers) override;

  // Takes a document read elsewhere in place of load's file. Control thread.
  bool loadDocument(std::unique_ptr<VGMX> document);

  bool playing() const { return playing_; }
  double speed() const { return speed_; }
  const VGMX* document() const { return document_.get(); }
  Visualizer* display() const { return display_.get(); }
  const std::vector<std::unique_ptr<ChipStreamer>>& streamers() const { return streamers_; }
  const WriteBudget& budget() const { return budget_; }

 private:
  VGMXSong* fetchSong(uint64_t index);

  bool playing_ = false;
  double speed_ = 1.0;
  float* output_ = nullptr;
  bool songReady_ = false;
  uint64_t songIndex_ = 0;
  MediaCallback* client_;
  std::unique_ptr<VGMX> document_;
  std::unique_ptr<Visualizer> display_;
  RegisterViewer* viewer_;
  PixelCanvas* canvas_;
  std::vector<std::unique_ptr<ChipStreamer>> streamers_;
  // Shared by the streamers of every song, so that changing songs refills nothing.
  WriteBudget budget_;
  int32_t page_ = 0;
  std::string title_;
};

}  // namespace VGM
