/*
 * Declares the fixed-layout structs and interfaces shared between a host and an audio processor.
 * ProcessSetup is what setupProcessing receives. Each process call gets a ProcessData that points
 * at per-bus AudioBusBuffers, the block's parameter-change and event lists and a context. Every
 * struct is followed by static_asserts that pin its size, alignment and field offsets, so a
 * reordered or retyped field fails to compile instead of misreading host memory.
 * IProcessContextRequirements answers a bitmask of its Flags.
 */
#pragma once
// Audio processing: set-up, process blocks and the context requirements.
#include <cstddef>

#include "IEvents.h"
#include "IParameterChanges.h"
#include "ProcessContext.h"
#include "VstTypes.h"

namespace Steinberg::Vst {

struct ProcessSetup {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 maxSamplesPerBlock;
  SampleRate sampleRate;
};
// The three int32 fields fill bytes 0 to 11, and four padding bytes follow, so sampleRate starts
// 8-aligned at 16; this only holds if SampleRate is an 8-byte type.
static_assert(sizeof(ProcessSetup) == 24 && alignof(ProcessSetup) == 8);
static_assert(offsetof(ProcessSetup, processMode) == 0);
static_assert(offsetof(ProcessSetup, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessSetup, maxSamplesPerBlock) == 8);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);

struct AudioBusBuffers {
  int32 numChannels;
  uint64 silenceFlags;  // bit n = channel n silent
  // Both pointer members share offset 16, as asserted below, and the struct carries no tag saying
  // which one is set, so the reader must choose the member itself.
  union {
    float** channelBuffers32;
    double** channelBuffers64;
  };
};
// numChannels is followed by four padding bytes so the 64-bit silence mask lands at 8 and the
// union at 16.
static_assert(sizeof(AudioBusBuffers) == 24 && alignof(AudioBusBuffers) == 8);
static_assert(offsetof(AudioBusBuffers, numChannels) == 0);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(offsetof(AudioBusBuffers, channelBuffers64) == 16);

// One block. inputs / outputs hold one entry per audio bus; parameter changes,
// events and context may each be null; numSamples may be 0 (a parameter flush).
struct ProcessData {
  int32 processMode;
  int32 symbolicSampleSize;
  int32 numSamples;
  int32 numInputs;
  int32 numOutputs;
  AudioBusBuffers* inputs;
  AudioBusBuffers* outputs;
  IParameterChanges* inputParameterChanges;
  IParameterChanges* outputParameterChanges;
  IEventList* inputEvents;
  IEventList* outputEvents;
  ProcessContext* processContext;
};
// Five int32 fields end at byte 20, four padding bytes follow, and seven 8-byte pointers run from
// 24 to 79, giving 80.
static_assert(sizeof(ProcessData) == 80 && alignof(ProcessData) == 8);
static_assert(offsetof(ProcessData, processMode) == 0);
static_assert(offsetof(ProcessData, symbolicSampleSize) == 4);
static_assert(offsetof(ProcessData, numSamples) == 8 && offsetof(ProcessData, numInputs) == 12);
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, outputParameterChanges) == 48);
static_assert(offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, outputEvents) == 64);
static_assert(offsetof(ProcessData, processContext) == 72);

// The declaration order is the vtable order after FUnknown's three slots, so reordering or
// inserting a method shifts every later slot the host calls.
class IAudioProcessor : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
  virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                     SpeakerArrangement* outputs, int32 numOuts) = 0;
  virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
  virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
  virtual uint32 getLatencySamples() = 0;
  virtual tresult setupProcessing(ProcessSetup& setup) = 0;
  virtual tresult setProcessing(TBool state) = 0;
  virtual tresult process(ProcessData& data) = 0;
  virtual uint32 getTailSamples() = 0;
};

class IProcessContextRequirements : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
  // Each flag is a separate bit so requirements combine with OR, for example kNeedTempo |
  // kNeedTimeSignature = 0x40 | 0x80 = 0xC0.
  enum Flags : uint32 {
    kNeedSystemTime = 0x1,
    kNeedContinousTimeSamples = 0x2,
    kNeedProjectTimeMusic = 0x4,
    kNeedBarPositionMusic = 0x8,
    kNeedCycleMusic = 0x10,
    kNeedSamplesToNextClock = 0x20,
    kNeedTempo = 0x40,
    kNeedTimeSignature = 0x80,
    kNeedChord = 0x100,
    kNeedFrameRate = 0x200,
    kNeedTransportState = 0x400,
  };
  virtual uint32 getProcessContextRequirements() = 0;
};

}  // namespace Steinberg::Vst
