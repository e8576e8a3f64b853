#pragma once
// The console instrument: a synth whose voices are whole emulated consoles and whose
// layers are chip channels. Voice v (0-5) always plays on console v; layer L is one
// channel on every voice console (layers 0-5 the YM2612's FM channels 1-6, 6-8 the PSG
// tone channels, 9 the PSG noise channel). Console 6 plays music files only.
//
// The controller holds the 191 instrument parameters, a master copy of the instrument
// state that the host sets and one copy per voice console that the routes of the
// modulation matrix write, the register shadows of the seven consoles and every channel
// writer. Nothing here locks: the plug-in instance serialises the calls (see
// ChipController); the audio path allocates nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instrument/ChipCDSysexReceiver.h"
#include "instrument/ChipSubShadow.h"
#include "instrument/ChipSubWriter.h"
#include "instrument/DCSG_sub.h"
#include "instrument/FMPatch.h"
#include "instrument/MediaConsoleDriver.h"
#include "instrument/OPN2Ch3_sub.h"
#include "instrument/OPN2_DAC_sub.h"
#include "instrument/OPN2_sub.h"
#include "instrument/PatchMailbox.h"
#include "instrument/SampleDataBlock.h"
#include "plugin/InstrumentController.h"
#include "plugin/OvkaDataBlock.h"
#include "synth/AutomSlotListener.h"
#include "synth/LayerListener.h"
#include "synth/ParameterActionListener.h"
#include "synth/SynthController.h"

// The engine's block of instruments C to P.
struct InstrumentBankBlock {
  static constexpr uint32_t kId = 20824;
  static constexpr size_t kRecords = 14;
  static constexpr uint32_t kSize = 7200;

  OvkaDataBlock header;
  FMPatch records[kRecords];  // C first
};
static_assert(sizeof(InstrumentBankBlock) == InstrumentBankBlock::kSize);
static_assert(offsetof(InstrumentBankBlock, records) == 32);

class MD_ctrl : public QNT::SynthController,
                public QNT::LayerListener,
                public QNT::AutomSlotListener,
                public QNT::ParameterActionListener,
                public InstrumentController,
                public ChipSubWriter,
                public ChipCDSysexReceiver {
 public:
  static constexpr size_t kVoiceConsoles = 6;
  static constexpr size_t kMediaConsole = 6;
  static constexpr size_t kConsoles = 7;
  static constexpr size_t kLayerCount = 10;
  static constexpr size_t kFmChannels = 6;
  static constexpr size_t kPsgChannels = 4;
  static constexpr uint64_t kDacLayer = 5;
  static constexpr uint16_t kParameterCount = 191;
  // Ids 0-171 are stored in the master copy; 172 and above are not.
  static constexpr uint16_t kStoredParameters = 172;
  static constexpr uint32_t kCurrentVersion = 1114;
  // Versions above this one offer sixteen instruments per FM layer.
  static constexpr uint32_t kTwoInstrumentVersion = 1104;
  static constexpr int32_t kSpareInitial = 666;
  static constexpr uint8_t kLfoRegister = 0x22;
  static constexpr uint8_t kLfoEnable = 0x08;

  // The instrument state: FM instruments A and B and the settings of the layers, as
  // parameterField maps the parameter ids onto it. 285 int32 cells.
  struct InstrumentState {
    FMPatch patches[2];
    int32_t noiseType;
    int32_t noiseFrequency;
    OPN2Ch3Settings channel3;
    int32_t instrument[kFmChannels];  // selection of layers 1-6
    int32_t pan[kFmChannels];         // pan of layers 1-6
    int32_t lfoRate;
    int32_t spare;
  };
  static constexpr size_t kStateCells = 285;

  // chips: the instance's seven consoles (not owned); listener may be null.
  // Control thread.
  MD_ctrl(ChipEmu* const* chips, size_t chipCount, ChipControllerListener* listener);
  ~MD_ctrl() override;

  // ChipController. Control thread.
  int32_t activate(const char* dataPath, int32_t version) override;
  int32_t setRate(uint64_t clockPreset, double chipRate, double clock) override;
  int32_t resume() override { return 1; }
  // Stops every voice of every voice manager. Control thread.
  int32_t resetVoices() override;

  // InstrumentController. Control thread.
  QNT::SynthBase* synth() override { return this; }
  void collectVoiceParameters(std::vector<zelvane::ParameterInfo>& list) override {
    SynthController::collectVoiceParameters(list);
  }

  // The instrument parameters by id (0-190; others are ignored). Any thread.
  void setParameter(uint16_t id, float value) override;
  void setParameter(uint64_t id, float value) override;
  // Rebuilds the 191 parameter records for a patch version. Control thread.
  void buildParameterTable(uint32_t patchVersion);
  // The cell of a parameter id inside an instrument state (the spare cell for ids that
  // have none). Any thread.
  static int32_t* parameterField(InstrumentState& state, uint64_t id);
  static const int32_t* parameterField(const InstrumentState& state, uint64_t id);

  // A parameter action's result for voice console `voice`. Audio thread.
  void onRouteValue(uint64_t voice, uint16_t id, bool routed, float value) override;

  // The layer voices. Audio thread.
  void refreshPitch(uint64_t voice, uint64_t layer) override;
  void refreshAmplitude(uint64_t voice, uint64_t layer) override;
  void keyOn(uint64_t voice, uint64_t layer, uint8_t key) override;
  void keyOff(uint64_t voice, uint64_t layer) override;
  void legatoOn(uint64_t voice, uint64_t layer) override;
  void retrigger(uint64_t voice, uint64_t layer, uint8_t key) override;
  void keyMapChanged(const uint8_t* keyMap128) override;
  // Switching a layer on renders the voice consoles of the voice count again.
  void layerActivated(uint64_t layer, bool on) override;
  int32_t layerCapabilities(uint64_t layer) override;
  void layerValueChanged(uint64_t layer, int32_t type, bool routed, float value) override;

  // Voice consoles follow the voice count of voice manager `layer`. Audio thread.
  void onVoiceCountChanged(uint64_t layer) override;
  void noteExpressionChanged(int64_t /*manager*/, uint64_t /*voice*/, int32_t /*type*/,
                             float /*value*/) override {}

  // One register write to console chip (0-6): shadowed on the FM ports, applied at once.
  // Audio thread.
  void write(uint64_t chip, uint8_t reg, uint8_t value, uint64_t port) override;

  // Master settings of the instrument; each holds the mutex it is handed (the
  // instance's, not yet locked) while it runs. Control thread.
  void instrumentSettingA(uint32_t command, zelvane::Mutex& mutex, double value) override;
  void instrumentSettingB(uint32_t command, zelvane::Mutex& mutex, double value) override;
  // Control thread.
  void routeBound(int32_t kind, uint64_t index, uint64_t type) override;
  // Audio thread.
  void slotParameterChanged(uint64_t slot, int32_t type, int32_t kind, float value) override;
  // Engine data blocks. Control thread, under the instance mutex.
  void onDataBlockAttached(void* block, uint64_t key, int64_t mode) override;
  void receiveSysexBlock(OvkaDataBlock* block, uint64_t key, int64_t mode) override;
  // The instance's data-block hooks reach the two receivers above. Control thread, under
  // the instance mutex.
  void receiveSysex(void* block, uint64_t key, uint64_t mode) override {
    receiveSysexBlock(static_cast<OvkaDataBlock*>(block), key, static_cast<int64_t>(mode));
  }
  void onDataBlockAttached(uint8_t* block, uint64_t key, int64_t mode) override {
    onDataBlockAttached(static_cast<void*>(block), key, mode);
  }
  // Patch files, the playback canvas and the media console. Control thread.
  bool importFile(uint64_t slot, zelvane::VirtualFile* file) override;
  const char* importRefusal() const override { return importRefusal_.c_str(); }
  bool exportFile(uint64_t slot, const char* path) override;
  void installImports() override;
  void attachCanvas(PixelCanvas* canvas) override;
  void prepareMedia(uint64_t slot) override;

  // Music-file playback on the media console. Audio thread.
  void silenceChip(int32_t chip) override;
  void chipAnnounced(int32_t chip, int32_t subtype, int64_t rate) override;
  void chipPlayed(int32_t chip, const ChipPlay& play) override;
  void writeRegister(int32_t chip, uint32_t delta, uint8_t port, uint8_t reg, uint8_t value) override;
  void dacSample(int32_t chip, uint8_t target, int16_t left, int16_t right) override;
  void setDataBlocks(const std::vector<VGMXDataBlock>& blocks) override;
  // Every song, and every repeat of one, starts on the media console as it stood before
  // any song, so that it sounds the same wherever it comes.
  void selectSong(uint64_t index) override;
  void playbackStarted() override;
  void playbackStopped() override;

  // Reads a patch file for instrument slot 0-15 (A-P) and hands it to installImports;
  // false, with nothing handed over, when the file is not a patch file this slot takes.
  bool importPatch(uint64_t slot, zelvane::VirtualFile& file);
  // Writes instrument slot 0-15 as a TFI file (".tfi" appended where the path lacks it).
  bool exportPatch(uint64_t slot, const char* path);

  // Pushes the master copy of instrument `selector` (0 A, 1 B, 2-15 C-P, -1 every
  // stored parameter) to the voices again. Control thread.
  void applyPatch(int32_t selector);
  // A stored value handed to the id's actions and reported to the listener.
  void setParameterValue(uint16_t id, float value);
  // Layer 6 plays the DAC voice (true) or FM channel 6. Audio thread.
  void setDacMode(bool on);

  // The writer of voice v on layer L.
  ChipSubController* layerSub(uint64_t voice, uint64_t layer) const {
    return voice < kVoiceConsoles && layer < kLayerCount ? layerSubs[voice][layer] : nullptr;
  }
  // Record n (0 = C) of the instruments C-P block, or null without the block.
  FMPatch* extraInstrument(size_t record) const {
    return extraInstruments && record < InstrumentBankBlock::kRecords ? &extraInstruments->records[record]
                                                                      : nullptr;
  }

  uint32_t version = 0;
  bool activated = false;
  float fmClock = 8000000.0f;
  float psgClock = 3579545.0f;
  int64_t mirrorChip = 7;
  InstrumentBankBlock* extraInstruments = nullptr;  // the engine's, not owned
  InstrumentState master{};
  std::array<InstrumentState, kVoiceConsoles> voiceStates{};
  PatchMailbox imports;  // patch files read, for the next block to put in
  // The media console's register path, DAC streams and mix.
  MediaConsoleDriver media{*this, chip(kMediaConsole)};
  std::array<OPN2_shadow, kConsoles> shadows{};
  std::array<std::array<std::unique_ptr<OPN2_sub>, kFmChannels>, kVoiceConsoles> fmSubs;
  std::array<std::unique_ptr<OPN2_DAC_sub>, kVoiceConsoles> dacSubs;
  bool dacMode = false;
  std::map<uint64_t, SampleDataBlock*> dacBanks;  // the engine's blocks, by key
  std::unique_ptr<DCSG_tone_sub> psgSubs[kVoiceConsoles][kPsgChannels];
  std::array<std::array<ChipSubController*, kLayerCount>, kVoiceConsoles> layerSubs{};

 private:
  // Instrument 0-15 (A, B of the master copy, C-P of the block), or null.
  FMPatch* instrumentPatch(int32_t instrument);
  // Media FM channel 0-5 into instrument `instrument`; false without that instrument.
  bool captureInto(int32_t instrument, int32_t channel);
  // The FM writers of voice v whose layer selects instrument A (0) or B (1).
  void fieldChanged(uint64_t voice, uint64_t id);
  void selectInstrument(uint64_t voice, uint64_t channel, int32_t n);
  void resetRegisters(size_t console);
  // Every writer takes the current clocks and writes its patch again.
  void retuneWriters();
  // Level of a starting note: the velocity gain of the layer's voice manager.
  float velocityLevel(uint64_t voice, uint64_t layer);
  void refreshDacPitch(uint64_t voice);
  // Consoles 0 to count-1 of the last voice count render, all of them only while a layer
  // is on.
  void enableVoiceConsoles();

  // The voice manager whose count changed last: its count says how many consoles render.
  uint64_t consoleCountManager_ = 0;
  std::string importRefusal_;  // why the last import refused its file, when the file tells
};

static_assert(sizeof(MD_ctrl::InstrumentState) == MD_ctrl::kStateCells * sizeof(int32_t));
