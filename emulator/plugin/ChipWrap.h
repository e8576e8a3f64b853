#pragma once
// The instrument instance the engine creates: it owns the consoles and the controller
// that plays them, sizes its buffers at activation, follows the clock preset, pitch
// offset and host rate, holds the 1792-entry host parameter space and the output filters,
// processes the engine's blocks through the render chain and handles its data blocks.
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "ZVK/ParameterInfo.h"
#include "ZVK/Threads.h"
#include "chips/ChipEmu.h"
#include "instrument/ChipControllerListener.h"
#include "plugin/ChipFrameHistory.h"
#include "plugin/Decimator.h"
#include "plugin/EnginePlugin.h"
#include "plugin/FallProbe.h"
#include "plugin/FallShape.h"
#include "plugin/Filter.h"
#include "plugin/HandOverBox.h"
#include "plugin/InstrumentController.h"
#include "plugin/MatrixMailbox.h"
#include "plugin/NativeStages.h"
#include "plugin/PixelCanvas.h"
#include "plugin/ProfileTapFilter.h"
#include "plugin/RenderSegments.h"
#include "plugin/Repackager.h"
#include "plugin/SongEndRecords.h"
#include "plugin/SongEndRelease.h"
#include "plugin/SpeexProvider.h"

namespace QNT {
class LayerManager;
class MasterSettingsListener;
class SynthController;
}  // namespace QNT

namespace acme {

// A music file read on a control thread, for the next block to put in; given back holding
// the reader it replaced.
struct MediaHandOver {
  std::unique_ptr<MediaReader> reader;
  uint64_t slot = 0;
  bool stopAtSongEnd = false;  // the music stops where the file's song ends
  MediaHandOver* next = nullptr;  // in the list of given-back ones
};

class ChipWrap : public zelvane::EnginePluginSDK::InstrumentPlugin,
                 public zelvane::SRCSubRenderer<float>,
                 public ChipControllerListener,
                 public PixelCanvasListener {
  using LPFilter = zelvane::LPFilter;
  using HPFilter = zelvane::HPFilter;
  using LPFilterInverse = zelvane::LPFilterInverse;
  using SpeexProvider = zelvane::SpeexProvider;

 public:
  static constexpr int kMaxChannels = 4;
  static constexpr int kConsoleCount = 7;
  // The highest chip rate a pitch offset can reach.
  static constexpr double kMaxChipRate = 4800000.0;
  // The host rates an instance can be activated at.
  static constexpr double kMinHostRate = 8000.0;
  static constexpr double kMaxHostRate = 384000.0;
  // Native frames per chip render: the chip buffers hold this many groups, whatever the
  // host's rate and block size.
  static constexpr size_t kNativeSlice = 256;
  // Chip frames per native frame at most.
  static constexpr size_t kLargestFactor = 21;
  // Fresh frames the rate converter works through per pass; the buffers hold this many
  // beyond what the slowest conversion any setting asks for keeps ahead.
  static constexpr size_t kConversionFrames = 4096;
  // The lowest converter quality that keeps the output flat and clean.
  static constexpr int32_t kDefaultResamplerQuality = 2;
  static constexpr double kDefaultHighPass = 7.5;
  static constexpr double kDefaultLowPass = 100.0;
  // Where the music ended with nothing else sounding, the high-pass lets go of what no
  // level holds up over this long after the sound's fall, and no fewer frames.
  static constexpr double kReleaseSeconds = 0.001;
  static constexpr double kReleaseFrames = 16.0;
  // Native frames before a song's fall at which the high-pass decides how it lets go
  // (the frames after the end that it reads are rendered by then at any quality).
  static constexpr double kDecideBefore = 8.0;
  // Events and render runs of one block.
  static constexpr uint32_t kEventAlignment = 4;
  static constexpr uint64_t kMaxRun = 256;
  // A block's events: those held while the instance was busy, then its own.
  static constexpr size_t kEventCapacity = 2 * kOvkaMaxEvents;
  // Room for every event with a run before it, plus the runs of a block of up to
  // 262144 frames without events.
  static constexpr size_t kSegmentCapacity = 2 * kEventCapacity + 1024;

  // The console instrument for the seven consoles; null when fewer are given.
  static std::unique_ptr<InstrumentController> makeConsoleController(ChipEmu* const* chips, size_t count,
                                                                     ChipControllerListener* listener);
  // Whether an instance can be built for the name (only "MD" has chips).
  static bool knowsName(const char* name);

  // Control thread.
  using ConsoleFactory = std::unique_ptr<ChipEmu> (*)();
  static std::unique_ptr<ChipEmu> makeConsole();

  // Control thread.
  ChipWrap(OvkaHost* host, const char* name, InstrumentControllerFactory factory = &makeConsoleController,
           ConsoleFactory consoleFactory = &makeConsole);
  ~ChipWrap() override;

  // Whether an instance can be activated at the host rate. Any thread.
  static bool supportsRate(double sampleRate);

  // Refused (0, nothing built) at a host rate outside kMinHostRate..kMaxHostRate.
  // Control thread.
  uint32_t activate(const char* dataPath, uint64_t value, uint32_t version) override;
  void resume() override;
  // The next block begins with silence (below), and until a block with frames comes,
  // control calls put in what they hand over at once. Any thread.
  void suspend() override;
  void setAudioConfig(const OvkaAudioConfig* config) override;
  zelvane::ParameterInfo* getParameterTable(uint64_t* count) override;
  void checkOutputConfig(const OvkaIOConfig* config, int32_t* result) override;
  void getParameterState(void* destination) override;
  void setName(const char* name) override;
  bool exportFile(int32_t slot, const char* path) override;
  // A patch file for instrument slot: read without the instance lock and handed to the
  // next block, which puts it in (under the lock at once when no block is coming). False
  // when the file cannot be read or is not a patch the controller takes; fileMessage ()
  // says why. Control thread.
  bool openFile(int32_t slot, const char* path) override;
  // Control thread.
  void settingsEvent(const OvkaSettingsEvent* event) override;
  // Control thread.
  void midiMessage(const OvkaMidiMessage* message) override;
  // The engine's data blocks; the answer, also stored in *value by the dispatcher.
  // Control thread.
  int32_t handleMessage(OvkaMessage* message, int32_t* value) override;
  // Audio thread.
  void process(float** outputs, int32_t frames, const OvkaEventList* input, OvkaEventList* output,
               const OvkaTransport* transport) override;
  // The chip side of the chain, frames at the chip's native rate: consoles at the chip
  // rate, reduced to the native rate, channel gain, profile filter, low-pass and its
  // inverse. Audio thread.
  void render(float** channels, size_t frames) override;
  bool quiet() const override { return renderQuiet_; }
  // Where songs ended in the last render (a song gave way to the next, or the music
  // stopped) with nothing else sounding: the output high-pass lets go of what it
  // remembers of them.
  std::span<const zelvane::SongEnd> songEnds() const override { return {songEnds_.data(), songEndCount_}; }

  // Every voice stops at once, without its release, and the rate converter, the
  // re-blocker and every filter forget what they hold: the next frame is silent, and the
  // next note starts as on a fresh instance. Parameter values stay. Audio thread, inside
  // the block.
  void silence();
  // Recomputes clock, chip rate and ratio; reconfigures the converter and the filters
  // when they changed or when forced. Control thread.
  void updateRates(bool forced);
  // Empties the chain: decimator, profile filter, converter, re-blocker and filters
  // forget what they hold, at the rates they have. Allocates nothing; control thread, or
  // the audio thread inside a block.
  void clearChain();
  // Rebuilds the host parameter table and the snapshot. Control thread.
  void buildParameterTable();
  // A value sent to host index 256 + n. Audio thread (inside the block).
  void setInstanceSetting(uint32_t n, double value);
  // A value sent to host index 1024 + local. Audio thread (inside the block).
  void setChipParameter(uint32_t local, float value);
  // Routes a value sent to host index; indices above 1791 are ignored. Audio thread.
  void setHostParameter(uint32_t index, float value);

  // Whether silence skips the chain (the default); off, the chain runs on silence and
  // gives the same samples. For tests. Control thread.
  void setSilenceSkipping(bool on);
  // Whether the output high-pass lets go of what it remembers of a song that ended (the
  // default); off, the chain runs through song ends as one that never lets go. For
  // tests. Control thread.
  void setReleasesEndings(bool on) { releasesEndings_ = on; }

  // ChipControllerListener: the controller's reports. They run inside the block or in a
  // control call that holds the instance mutex, and take no lock themselves.
  void instanceSettingChanged(uint32_t index, float value) override;
  void chipParameterChanged(uint32_t chip, uint32_t index, int32_t kind, float value) override;
  void layerParameterChanged(uint32_t layer, uint32_t index, int32_t kind, float value) override;
  void parameterChanged(uint32_t index, int32_t kind, float value) override;
  void controllerSettingChanged(uint32_t index, int32_t kind, float value) override;
  void stepParameterChanged(uint32_t slot, uint32_t index, int32_t kind, float value) override;
  void queueEvent(int32_t channel, int32_t kind, int32_t index, float value) override;
  void parameterRangeChanged(int32_t zero, uint64_t first, uint64_t end) override;
  void reserved8() override {}
  void setText(const char* text) override;
  void setTitle(const char* title) override;
  void setRouteText(const char** texts) override;
  void setImage(const void* data, uint64_t size) override;
  void postKeyMap(const uint8_t (&keyMap)[128]) override;
  void postDataBlock(void* block, int32_t a, int32_t b) override;
  void postCanvasArea(void* area, int32_t a, int32_t b) override;
  void setChannelGain(uint64_t channel, int32_t divisor) override;
  void setRenderLowPass(uint64_t channel, double cutoff) override;
  void setOutputHighPass(uint64_t channel, double cutoff) override;
  // Noted for the render under way (or the next one); taken by its slice.
  void songStartsAnew(uint64_t chipFrame, uint64_t othersAtRest) override;
  // PixelCanvasListener: a screen flushed into the canvas block.
  void canvasUpdated() override;

  // State, for the render chain and tests.
  const std::string& name() const { return name_; }
  size_t chipCount() const { return chips_.size(); }
  ChipEmu* chip(size_t index) const { return index < chips_.size() ? chips_[index] : nullptr; }
  InstrumentController* controller() const { return controller_.get(); }
  const ChipDescription* description() const { return description_; }
  // Chip frames one render slice covers at most.
  size_t budget() const { return chipHistory_.sliceFrames(); }
  // Native frames per second: the chip rate over the decimation factor.
  double nativeRate() const { return nativeRate_; }
  const Decimator& decimator() const { return native_.decimator(); }
  // Whether the chain is at rest: every console silent and every filter died away.
  bool atRest() const { return atRest_; }
  int64_t clockPreset() const { return clockPreset_; }
  double pitchCents() const { return pitchCents_; }
  double clock() const { return clock_; }
  double chipRate() const { return chipRate_; }
  double ratio() const { return ratio_; }
  int32_t resamplerQuality() const { return resamplerQuality_; }
  int64_t integerSetting() const { return integerSetting_; }
  uint32_t activationVersion() const { return version_; }
  SpeexProvider* provider() const { return provider_.get(); }
  uint64_t providerConfigurations() const { return providerConfigurations_; }
  const LPFilter& renderLowPass(int channel) const { return lowPass_[channel]; }
  const LPFilterInverse& inverseLowPass(int channel) const { return inverseLowPass_[channel]; }
  const HPFilter& outputHighPass(int channel) const { return highPass_[channel]; }
  float channelGain(int channel) const { return gains_[channel]; }
  const std::vector<OvkaEvent>& pendingOutputEvents() const { return outputEvents_; }
  const OvkaParameterState& parameterState() const { return *state_; }
  const zelvane::Repackager<float>* repackager() const { return repackager_.get(); }
  const ProfileTapFilter& profileFilter() const { return native_.profile(); }
  const std::vector<RenderSegment>& lastSegments() const { return segments_; }
  OvkaDataBlock* sharedParameterBlock() const { return sharedBlock_; }
  OvkaDataBlock* routeTextBlock() const { return routeBlock_; }
  OvkaDataBlock* canvasBlock() const { return canvasBlock_; }
  OvkaDataBlock* imageBlock() const { return imageBlock_; }
  // The block stored for a key of the keyed text blocks, or null.
  OvkaDataBlock* keyedBlock(uint64_t key) const;
  const PixelCanvas& canvas() const { return *canvas_; }
  const std::string& imagePath() const { return imagePath_; }
  // Why the last file named to the instance (media block or open-file) was refused, or
  // what of a music file is not played; empty when there was nothing to say.
  const std::string& fileMessage() const { return fileMessage_; }
  zelvane::Mutex& mutex() { return mutex_; }

 private:
  using BlockHandler = int32_t (ChipWrap::*)(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);

  int outputChannels() const;
  // With the instance mutex held: puts in what control calls handed over for the next
  // block (a matrix, then opened patches, then an opened music file), or one of them
  // alone.
  void installWaiting();
  void installWaitingMatrix();
  void installWaitingMedia();
  // Puts in what waits at once, under the lock, when no block is coming to do it.
  void installUnlessBlocksCome();
  // The block's events and render runs, with the instance mutex held.
  void processLocked(float** outputs, int channels, size_t count, const OvkaEventList* input, OvkaEventList* output,
                     const OvkaTransport* transport);
  // One chip render of at most kNativeSlice native frames through the chain, starting
  // at native frame `first` of the render call; returns whether its frames are all zero
  // with the chain at rest.
  bool renderSlice(float* const* outputs, size_t frames, size_t first);
  // The song ends of the starts noted while the slice's chipCount chip frames (chips,
  // the last ones of chipHistory_) were rendered, for the starts where nothing else
  // sounds (or has sounded for as long as the chain remembers), with what the high-pass
  // needs of them; the slice begins at native frame `first` of the render call.
  // (ChipWrapEndings.cpp)
  void noteSongEnds(const int32_t* const* chips, size_t chipCount, size_t first);
  // Native frames from a song's end to its fall as heard.
  double fallDelay();
  // Native frames from where a song's end lands to its fall at most, for a converter of
  // this input latency: what the song gave the high-pass there lies in the chip frames
  // kept before a slice.
  size_t endWindowBound(int64_t latency) const;
  // Sizes the re-blocker, the kept chip frames and the song-end records for the slowest
  // conversion any quality, pitch offset, clock preset and host rate asks for, so that no
  // later setting needs more (settings change inside the block). At activation.
  void sizeForEverySetting();
  // Configures the converter from chipRate, reduced by factor, to hostRate.
  void configureProvider(uint64_t channels, double chipRate, uint64_t factor, uint64_t hostRate, int32_t quality);
  // Where a song's end lands on the output: the high-pass starts letting go of it.
  void beginRelease(uint64_t id, double fallAfter);
  // Just before the fall of the song that ended at id: how the high-pass lets go of it.
  // Inside the block (the fall's shape reads the chain's settings and the records).
  void decideRelease(uint64_t id);
  // The first console's profile filter taps; null for none.
  const float* profileCoefficients();
  // How many native frames late the profile's filter gives out what comes in.
  double profileDelay();
  NativeStages::Settings nativeSettings();
  // Chip frames after which the chain holds nothing audible of a sound that ended.
  uint64_t memorySpan() const;
  // A render run of the block: frames from position on through the re-blocker, each
  // delivery high-passed, the high-pass letting go of a song that ended.
  void renderRun(float** outputs, int channels, size_t position, size_t frames, bool rendering);
  // The played high-pass over frames of each channel from position on, letting go of a
  // song that ended. Inside the block.
  void highPassRun(float** outputs, int channels, size_t position, size_t frames);
  // The played high-pass over the silence of a block that found the instance busy: it
  // touches only what the audio thread owns, and the songs it lets go of wait for the
  // chain, which did not move on.
  void highPassBusy(float** outputs, int channels, size_t frames);
  // Keeps the events of a block that found the instance busy, for the next block.
  void keepBusyEvents(const OvkaEventList* input);
  // The synth roles of the controller, taken at activation.
  void takeSynthRoles();
  // The high-pass settings to the filters the block runs. Audio thread, with the mutex
  // held.
  void handOverHighPass();
  // One event of the block; raw MIDI of a zero-frame block may be held back.
  void dispatchEvent(const OvkaEvent& event, bool holdRawMidi);
  void dispatchParameter(int32_t index, float value);
  void pushOutputEvent(const OvkaEvent& event);

  // Data-block handlers (ChipWrapDataBlocks.cpp); the caller holds the mutex when the
  // block's handler needs it.
  int32_t handleSharedParameters(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleRouteText(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleSysex(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleStepData(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleCurveData(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleKeyedText(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleCanvas(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleSampleData(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  int32_t handleMedia(OvkaDataBlock* block, uint64_t key, uint64_t action, int32_t extra);
  // A file that loads is read, and its first song built, without the instance lock and
  // handed to the next block (put in at once, under the lock, when no block is coming);
  // a refused one is put in under the lock. stopAtSongEnd: the music stops where the
  // file's song ends (ChipController::installMedia).
  int32_t loadMediaFile(OvkaDataBlock* block, uint64_t key, const std::string& path, bool stopAtSongEnd);
  // Reads a patch file whole and offers it to the controller, without the lock.
  bool importPatchFile(uint64_t slot, const std::string& path);
  // Keeps the message and writes it into the media block's answer text.
  void answerFile(OvkaDataBlock* block, const std::string& message);
  void resetSharedParameters();

  // Reports (ChipWrapReports.cpp).
  void reportByKind(uint32_t hostIndex, int32_t kind, float value);
  void postBlock(void* block, int64_t index);
  void callHost(int32_t operation, int64_t index, void* data);
  void copyIntoKeyed(uint64_t key, const char* text);
  void forgetImage();
  void createConsoles(ConsoleFactory factory);
  // Clamped to the description's clock list.
  void selectClockPreset(double value);
  void setAllHighPass(double cutoff);

  std::string name_;
  OvkaKeyMap keyMap_{};
  std::vector<std::unique_ptr<ChipEmu>> ownedChips_;
  std::vector<ChipEmu*> chips_;
  std::unique_ptr<InstrumentController> controller_;
  const ChipDescription* description_ = nullptr;

  int64_t clockPreset_ = 0;
  int64_t ratesPreset_ = -1;  // the preset the rates were last worked out for
  double pitchCents_ = 0.0;
  double clock_ = -1.0;
  double chipRate_ = 0.0;
  double ratio_ = 1.0;
  double hostRate_ = 0.0;
  double nativeRate_ = 0.0;
  int32_t resamplerQuality_ = kDefaultResamplerQuality;
  int64_t integerSetting_ = 0;
  uint32_t version_ = 0;
  uint64_t providerConfigurations_ = 0;

  std::array<float, kMaxChannels> gains_{};
  // The render low-pass and its inverse, as set: the native stages run with these
  // settings and keep their own states.
  std::array<LPFilter, kMaxChannels> lowPass_;
  std::array<LPFilterInverse, kMaxChannels> inverseLowPass_;
  // The high-pass settings, changed under the instance mutex; the render run after a change
  // hands them to the filters it plays, which only the audio thread touches (a busy block
  // too).
  std::array<HPFilter, kMaxChannels> highPass_;
  std::array<HPFilter, kMaxChannels> playedHighPass_;
  bool highPassCleared_ = false;  // the played filters forget their state at the hand-over
  bool highPassChanged_ = true;   // the settings changed since the last hand-over
  // Song starts noted by the controller for the slice it renders, in chip frames of that
  // render, one at most per native frame; the high-pass lets go of the song that ended
  // where every other chip has been at rest for longer than the chain remembers (notes
  // played after the start never reach what it lets go of).
  struct SongStart {
    uint64_t chipFrame = 0;
    uint64_t othersAtRest = 0;
  };
  std::array<SongStart, kNativeSlice + 1> sliceStarts_{};
  size_t sliceStartCount_ = 0;
  // The stages at the native rate.
  NativeStages native_;
  // The song ends of the render call, and what the high-pass needs of them.
  std::vector<zelvane::SongEnd> songEnds_;
  size_t songEndCount_ = 0;
  SongEndRecords endRecords_;
  // The chip frame (counted as nativeFrames_ is) of the last end noted: what came before
  // it that end gives the high-pass.
  int64_t lastNotedEnd_ = INT64_MIN / 2;
  // Native frames rendered since the chain was last emptied (as the re-blocker counts).
  uint64_t nativeFrames_ = 0;
  // The high-pass letting go of songs that ended, and the stages that measure their falls.
  SongEndRelease release_;
  FallProbe probe_;

  zelvane::Mutex mutex_;
  // Matrices prepared by control calls for the next block to bind.
  MatrixMailbox matrices_;
  // Music files read by control calls for the next block to put in, and the readers they
  // replaced, for a control call to free (stopping their workers and freeing their songs).
  HandOverBox<MediaHandOver> media_;
  // Held by a control call while it prepares a matrix, and while it changes what routes
  // bind to (channel mode, MPE zones, step blocks, activation), so that a waiting matrix
  // always fits the synth it is bound into. Taken before the instance mutex; the audio
  // thread never takes it.
  std::mutex routingMutex_;
  // A block with frames came since activation and no suspend since: the next one puts in
  // what control calls hand over.
  std::atomic<bool> blocksComing_{false};
  std::vector<zelvane::ParameterInfo> table_;
  std::unique_ptr<OvkaParameterState> state_;
  std::unique_ptr<SpeexProvider> provider_;
  std::unique_ptr<zelvane::Repackager<float>> repackager_;
  // The chip frames of every render slice, with those before it.
  ChipFrameHistory chipHistory_;
  uint64_t quietChipFrames_ = 0;     // silent chip frames in a row
  uint64_t restSpan_ = 0;            // chip frames of silence that empty every filter
  bool atRest_ = false;
  bool renderQuiet_ = false;
  bool skipAtRest_ = true;
  bool releasesEndings_ = true;
  bool hostRateSupported_ = false;
  std::atomic<bool> silenceDue_{false};  // set by suspend, taken by the next block
  std::vector<OvkaEvent> inputEvents_;
  std::vector<OvkaEvent> busyEvents_;  // audio thread only
  std::vector<OvkaEvent> sortScratch_;
  std::vector<RenderSegment> segments_;
  std::vector<OvkaEvent> heldMidi_;
  std::vector<OvkaEvent> outputEvents_;

  // The controller in its synth roles; null when it has none.
  QNT::MasterSettingsListener* masterSettings_ = nullptr;
  QNT::SynthBase* synth_ = nullptr;
  QNT::SynthController* synthController_ = nullptr;
  QNT::LayerManager* layers_ = nullptr;

  // Engine memory, never freed here.
  OvkaDataBlock* sharedBlock_ = nullptr;
  OvkaDataBlock* routeBlock_ = nullptr;
  OvkaDataBlock* canvasBlock_ = nullptr;
  OvkaDataBlock* imageBlock_ = nullptr;
  std::map<uint64_t, OvkaDataBlock*> keyedBlocks_;
  std::unique_ptr<PixelCanvas> canvas_;
  // The picture of the music file, in memory, and the path the engine reads it by.
  int imageDescriptor_ = -1;
  std::string imagePath_;
  std::string fileMessage_;
};

}  // namespace acme
