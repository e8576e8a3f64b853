/*
 * Declares the note-expression types a controller can describe per bus and channel, and their
 * descriptions. INoteExpressionController counts and describes expressions and converts their
 * values to and from text. INoteExpressionPhysicalUIMapping fills a PhysicalUIMapList that pairs
 * physical controls with expression type ids. Every record's layout is pinned by static_asserts,
 * including nested offsets inside NoteExpressionTypeInfo, because the host reads these structs
 * directly.
 */
#pragma once
// Per-note expressions and their mapping to physical controls.
#include <cstddef>

#include "VstTypes.h"

namespace Steinberg::Vst {

// The built-in ids are 0 to 7. kCustomStart and kCustomEnd bound a separate numeric range, and
// kInvalidTypeID has all 32 bits set.
enum NoteExpressionTypeIDs : NoteExpressionTypeID {
  kVolumeTypeID = 0,
  kPanTypeID = 1,
  kTuningTypeID = 2,
  kVibratoTypeID = 3,
  kExpressionTypeID = 4,
  kBrightnessTypeID = 5,
  kTextTypeID = 6,
  kPhonemeTypeID = 7,
  kCustomStart = 100000,
  kCustomEnd = 200000,
  kInvalidTypeID = 0xFFFFFFFF,
};

struct NoteExpressionValueDescription {
  NoteExpressionValue defaultValue;
  NoteExpressionValue minimum;
  NoteExpressionValue maximum;
  int32 stepCount;
};
// Three 8-byte values end at 24 and stepCount at 28, and four padding bytes round the size up to
// 32.
static_assert(sizeof(NoteExpressionValueDescription) == 32);
static_assert(alignof(NoteExpressionValueDescription) == 8);
static_assert(offsetof(NoteExpressionValueDescription, defaultValue) == 0);
static_assert(offsetof(NoteExpressionValueDescription, minimum) == 8);
static_assert(offsetof(NoteExpressionValueDescription, maximum) == 16);
static_assert(offsetof(NoteExpressionValueDescription, stepCount) == 24);

struct NoteExpressionTypeInfo {
  // Single bits combined with OR in the flags field.
  enum NoteExpressionTypeFlags : int32 {
    kIsBipolar = 1,
    kIsOneShot = 2,
    kIsAbsolute = 4,
    kAssociatedParameterIDValid = 8,
  };
  NoteExpressionTypeID typeId;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 unitId;
  NoteExpressionValueDescription valueDesc;
  ParamID associatedParameterId;
  int32 flags;
};
// typeId plus three 256-byte strings reach 772, and unitId ends at 776, where the 8-aligned
// valueDesc starts. The 32-byte valueDesc ends at 808, and associatedParameterId and flags end at
// 816.
static_assert(sizeof(NoteExpressionTypeInfo) == 816 && alignof(NoteExpressionTypeInfo) == 8);
static_assert(offsetof(NoteExpressionTypeInfo, typeId) == 0);
static_assert(offsetof(NoteExpressionTypeInfo, title) == 4);
static_assert(offsetof(NoteExpressionTypeInfo, shortTitle) == 260);
static_assert(offsetof(NoteExpressionTypeInfo, units) == 516);
static_assert(offsetof(NoteExpressionTypeInfo, unitId) == 772);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc) == 776);
// offsetof with a nested member checks the inner field's position in the outer struct: 776 + 8 =
// 784, and the next two asserts work the same way.
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc.minimum) == 784);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc.maximum) == 792);
static_assert(offsetof(NoteExpressionTypeInfo, valueDesc.stepCount) == 800);
static_assert(offsetof(NoteExpressionTypeInfo, associatedParameterId) == 808);
static_assert(offsetof(NoteExpressionTypeInfo, flags) == 812);

// Every method is keyed by bus index and channel, so a controller may describe different
// expressions for each.
class INoteExpressionController : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xB7F8F859, 0x41234872, 0x91169581, 0x4F3721A3);
  virtual int32 getNoteExpressionCount(int32 busIndex, int16 channel) = 0;
  virtual tresult getNoteExpressionInfo(int32 busIndex, int16 channel, int32 noteExpressionIndex,
                                        NoteExpressionTypeInfo& info) = 0;
  virtual tresult getNoteExpressionStringByValue(int32 busIndex, int16 channel,
                                                 NoteExpressionTypeID id,
                                                 NoteExpressionValue valueNormalized,
                                                 String128 string) = 0;
  virtual tresult getNoteExpressionValueByString(int32 busIndex, int16 channel,
                                                 NoteExpressionTypeID id, const TChar* string,
                                                 NoteExpressionValue& valueNormalized) = 0;
};

// kPUITypeCount is 3, the number of real types before it, and kInvalidPUITypeID has all 32 bits
// set.
enum PhysicalUITypeIDs : PhysicalUITypeID {
  kPUIXMovement = 0,
  kPUIYMovement = 1,
  kPUIPressure = 2,
  kPUITypeCount = 3,
  kInvalidPUITypeID = 0xFFFFFFFF,
};

struct PhysicalUIMap {
  PhysicalUITypeID physicalUITypeID;
  NoteExpressionTypeID noteExpressionTypeID;
};
static_assert(sizeof(PhysicalUIMap) == 8 && alignof(PhysicalUIMap) == 4);
static_assert(offsetof(PhysicalUIMap, physicalUITypeID) == 0);
static_assert(offsetof(PhysicalUIMap, noteExpressionTypeID) == 4);

struct PhysicalUIMapList {
  uint32 count;
  PhysicalUIMap* map;  // host-owned array of count entries
};
// count takes 4 bytes and four padding bytes align the map pointer to 8.
static_assert(sizeof(PhysicalUIMapList) == 16 && alignof(PhysicalUIMapList) == 8);
static_assert(offsetof(PhysicalUIMapList, count) == 0 && offsetof(PhysicalUIMapList, map) == 8);

class INoteExpressionPhysicalUIMapping : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0xB03078FF, 0x94D24AC8, 0x90CCD303, 0xD4133324);
  virtual tresult getPhysicalUIMapping(int32 busIndex, int16 channel, PhysicalUIMapList& list) = 0;
};

}  // namespace Steinberg::Vst
