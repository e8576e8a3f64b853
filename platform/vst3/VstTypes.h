/*
 * Fixed-width aliases and enumerations shared by the audio-processing interfaces, with speaker
 * arrangements as 64-bit masks in which each set bit is one speaker channel.
 */
#pragma once
// Scalar types and shared enumerations of the audio-processing interfaces.
#include "FUnknown.h"

namespace Steinberg::Vst {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using TQuarterNotes = double;
using TSamples = int64;
using NoteExpressionValue = double;
using NoteExpressionTypeID = uint32;
using PhysicalUITypeID = uint32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using KnobMode = int32;
using CtrlNumber = int16;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using AttrID = const char8*;
using CString = const char8*;
using String128 = Steinberg::String128;

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum : uint32 { kNoTail = 0, kInfiniteTail = 0xFFFFFFFF };

enum KnobModes : KnobMode { kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2 };

constexpr UnitID kRootUnitId = 0;
constexpr UnitID kNoParentUnitId = -1;
constexpr ProgramListID kNoProgramListId = -1;
constexpr int32 kAllProgramInvalid = -1;
// The largest 32-bit value marks no parameter, so no real parameter can use that id.
constexpr ParamID kNoParamId = 0xFFFFFFFF;

namespace SpeakerArr {
constexpr Speaker kSpeakerL = 1 << 0;
constexpr Speaker kSpeakerR = 1 << 1;
// Mono has a bit of its own (bit 19), apart from left and right, so kMono counts as one channel.
constexpr Speaker kSpeakerM = 1 << 19;
// An empty arrangement has no bits set and so counts zero channels.
constexpr SpeakerArrangement kEmpty = 0;
constexpr SpeakerArrangement kMono = kSpeakerM;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// Channel count of an arrangement: the number of set bits.
constexpr int32 getChannelCount(SpeakerArrangement arr) {
  int32 n = 0;
  // Each pass clears the lowest set bit, so the loop runs once per channel: for kStereo (binary
  // 11), 3 & 2 = 2, then 2 & 1 = 0, giving n = 2.
  for (; arr; arr &= arr - 1) ++n;
  return n;
}
}  // namespace SpeakerArr

}  // namespace Steinberg::Vst
