#pragma once
// One game console's whole sound system as a single chip: a YM2612, an SN76489-family
// PSG and, chosen by parameters, an AY-3-8910-family PSG and a YM2608 in their place.
// Register writes are routed by write type; render adds the PSG, the held direct output
// and the FM chip into one stereo pair at the selected clock (divider 1). The console
// owns the chip-profile bank that supplies the DAC curve, the PSG levels and the output
// filter, or reads another console's bank. All calls on one console are serialised by
// its caller; only init allocates.
#include <cstdint>
#include <memory>

#include "ZVK/alloc"
#include "chips/AYEmu.h"
#include "chips/ChipEmu.h"
#include "chips/ChipProfile.h"
#include "chips/DCSG_Emu.h"
#include "chips/OPNX_Emu.h"
#include "media/MemberClocks.h"

class MD_Emu : public ChipEmu {
 public:
  // Channels of the mute and solo flags: FM 1-6, then PSG tone 1-3 and noise.
  static constexpr int kFmChannels = 6;
  static constexpr int kPsgChannels = 4;
  static constexpr int kChannels = kFmChannels + kPsgChannels;

  // Write types of writeRegister.
  enum WriteType : uint64_t { kWriteFmPort0 = 0, kWriteFmPort1 = 1, kWritePsg = 2, kWriteAY = 3 };
  // Registers of the PSG write type.
  enum PsgRegister : uint32_t { kPsgData = 0, kPsgStereoMask = 1 };

  // setParameter indices.
  enum Parameter : uint64_t {
    kParamFmMute = 0,         // 0-5: mute of FM channel 1-6
    kParamFilterProfile = 6,  // profile whose output filter getProfileParams returns
    kParamDacProfile = 7,     // >= 0 profile of the DAC curve and PSG levels; -1 linear; else full
    kParamPsgMute = 8,        // 8-11: mute of PSG tone 1-3 and noise
    kParamPsgType = 15,       // which PSG is heard, see PsgType
    kParamSolo = 20,          // 20-29: solo of channel index - 20
    kParamUseOPNA = 30,       // nonzero: the YM2608 plays the FM part
    // The clock in Hz a member runs at for a music file that names one; 0 (or any value
    // not above 0) the console's own division of its clock. In the order of
    // member_clocks::Member.
    kParamFmClock = 31,    // the YM2612 (samples at clock / 144)
    kParamOpnaClock = 32,  // the YM2608 (samples at clock / 144)
    kParamPsgClock = 33,   // the SN76489 (tone counters at clock / 16)
    kParamAYClock = 34,    // the AY (tone counters at clock / 8)
  };
  static constexpr int kMemberClocks = member_clocks::kMembers;

  // What psgType selects: 0 (and 2) the SN76489 in mono, 1 the SN76489 under the Game
  // Gear stereo mask, 3 (and 4) the AY; any other value no PSG.
  enum PsgType : int32_t { kPsgMono = 0, kPsgStereo = 1, kPsgAY = 3 };

  // The most samples the PSG buffers hold: a render of more works in slices this long.
  static constexpr uint64_t kRenderSlice = 2048;

  // The clock index whose FM groups are 9 internal samples long (every other: 21).
  static constexpr uint64_t kClockNineSlots = member_clocks::kNineSlotPreset;

  // bufferAllocator serves the PSG scratch pair; none means the default memory functions.
  explicit MD_Emu(const zelvane::Allocator* bufferAllocator = nullptr);
  ~MD_Emu() override;
  MD_Emu(const MD_Emu&) = delete;
  MD_Emu& operator=(const MD_Emu&) = delete;

  // Builds the four member chips and the scratch pair for renders of any length (the
  // buffers hold at most kRenderSlice samples, whatever maxSamplesPerBlock says); a
  // console keeping its own bank also loads it from the file at dataPath (a missing or
  // bad file keeps the single default profile). Returns 0, and
  // the console renders nothing until a later init succeeds, when memory for a member
  // or the buffers cannot be had. Control thread.
  int init(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version) override;
  // Resets the YM2612, the SN76489 and the YM2608 (not the AY), drops the direct output,
  // selects the YM2612 and both stereo sides again, and returns every member to the
  // console's own division of its clock. Mutes, solos, the PSG type, the clock and the
  // profile choice stay. Control thread.
  void reset() override;
  const ChipDescription* getDescription() const override { return &description_; }
  // Clock index 3 runs the FM chip in groups of 9 internal samples, every other in 21.
  // Member clocks stay in Hz. Control thread.
  void selectClock(uint64_t clockIndex) override;
  // type 0/1: FM port 0/1, to both FM chips; 2: PSG (register 0 data byte, register 1
  // Game Gear stereo mask); 3: AY. Other types are ignored. Control thread.
  void writeRegister(uint32_t reg, uint32_t value, uint64_t type) override;
  // See Parameter; unknown indices are ignored. Control thread.
  void setParameter(uint64_t index, float value) override;
  // Holds left and right (as int16) on every output sample until reset; the channel is
  // not read. Control thread.
  void setDirectOutput(uint64_t channel, int32_t left, int32_t right) override;
  // Adds count internal samples into outputs[0] (left) and outputs[1] (right). Audio
  // thread.
  int render(int32_t** outputs, uint64_t count) override;
  // Its FM chip and the PSG it plays at rest, and no level held on the direct output.
  bool atRest() const override;
  // The 32-float output filter of the filter profile, or the pass-through block when
  // none is selected. Any thread that the caller serialises with init.
  const float* getProfileParams() override;

  // Bank sharing: a console pointed at another console's own bank before its first init
  // reads that bank and never loads one itself. The bank must outlive this console.
  // Control thread.
  void setProfileBank(ChipProfileBank* bank) {
    profileBank_ = bank;
    restSeen_ = false;
  }
  ChipProfileBank& ownProfiles() { return ownProfiles_; }
  const ChipProfileBank* profileBank() const { return profileBank_; }

  // The selections of parameters 6 and 7 as direct operations. Control thread.
  // DAC profile (outside the bank: 0), then that profile's PSG levels reach the SN76489.
  void selectDacProfile(int32_t index);
  // Filter profile (outside the bank: -1, none).
  void selectParamProfile(int32_t index);
  void setDacMode(int32_t mode) {
    dacMode_ = mode;
    restSeen_ = false;
  }
  // The curve used while the DAC mode is not 0, and the curve a console's own default
  // profile starts with (512 entries each). Any thread.
  static const int16_t* builtInCurve();
  static void fillDefaultCurve(int16_t* curve);

  // State, for the controller and tests.
  uint64_t clockIndex() const { return clockIndex_; }
  int32_t psgType() const { return psgType_; }
  bool usesOPNA() const { return useOPNA_ != 0; }
  int32_t dacProfile() const { return dacProfile_; }
  int32_t paramProfile() const { return paramProfile_; }
  int32_t dacMode() const { return dacMode_; }
  uint8_t ggStereoMask() const { return ggStereoMask_; }
  bool directOutputOn() const { return directOutputOn_ != 0; }
  // The member chips; null before init.
  OPN2_Emu* opn2() const { return opn2_.get(); }
  DCSG_Emu* dcsg() const { return dcsg_.get(); }
  AYEmu* ay() const { return ay_.get(); }
  OPNX_Emu* opna() const { return opna_.get(); }

 private:
  bool buildMembers(uint64_t maxSamplesPerBlock, const char* dataPath, uint32_t version);
  bool loadProfiles(const char* path);
  void releaseScratch();
  // The mute value (0 audible, 1 muted) of every channel from the mutes and solos, to
  // both FM chips and to the PSG that psgType selects.
  void applyMutes();
  bool hasProfile(int32_t index) const;
  // What atRest finds when it has no kept answer; lookAtRest also keeps it.
  bool lookAtRest() const;
  bool membersAtRest() const;
  const int16_t* dacCurve() const;
  // The members' ticks (and FM sample spacing) from their clocks at the selected clock.
  void applyMemberClocks();
  // Console samples per tick of a member whose clock the divider turns into ticks;
  // the console's own whole number when the clock is not given or is the console's own.
  TickLength tickFor(double clock, double divider, uint64_t own, double shortest) const;

  // Render stages.
  template <class RenderMono>
  void addMonoPsg(int32_t* left, int32_t* right, uint64_t count, RenderMono renderMono);
  void renderPsg(int32_t* left, int32_t* right, uint64_t count);
  void addDirectOutput(int32_t* left, int32_t* right, uint64_t count) const;
  void renderFm(int32_t** outputs, uint64_t count);

  ChipDescription description_;
  uint64_t clockIndex_ = 0;
  std::unique_ptr<OPN2_Emu> opn2_;
  std::unique_ptr<DCSG_Emu> dcsg_;
  std::unique_ptr<AYEmu> ay_;
  std::unique_ptr<OPNX_Emu> opna_;
  int32_t psgType_ = kPsgMono;
  uint64_t useOPNA_ = 0;
  int32_t** psgScratch_ = nullptr;  // two rows of maxSamples_; the AY is mixed in row 0
  uint64_t maxSamples_ = 0;
  bool ready_ = false;  // the last init built everything
  uint8_t ggStereoMask_ = 0xFF;
  ChipProfileBank ownProfiles_;
  ChipProfileBank* profileBank_ = nullptr;
  int32_t dacProfile_ = 0;
  int32_t paramProfile_ = 0;
  int32_t dacMode_ = kDacCurve;
  uint8_t channelMutes_[kChannels] = {};
  uint8_t channelSolos_[kChannels] = {};
  uint8_t directOutputOn_ = 0;
  int16_t directLeft_ = 0;
  int16_t directRight_ = 0;
  // Seen at rest since the last write or change: it stays so until the next. Every
  // change that can alter what the renders add clears it, as a write does.
  mutable bool restSeen_ = false;
  double memberClocks_[kMemberClocks] = {};
  const zelvane::Allocator* bufferAllocator_;
};
