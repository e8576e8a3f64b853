/*
 * Declares the records and interfaces a host uses to list a module's classes and create instances.
 * PFactoryInfo describes the module, and PClassInfo, PClassInfo2 and PClassInfoW each describe one
 * class in more detail than the one before. IPluginFactory, IPluginFactory2 and IPluginFactory3
 * each extend the previous interface with the query for the next record. The static_asserts pin
 * every size and offset, because hosts read these structs as raw memory across the module
 * boundary; a reordered or resized field fails to compile instead of shifting data.
 * IPluginCompatibility is a separate interface that writes class id mappings to a stream.
 */
#pragma once
// The module's class factory, its class records and the plug-in compatibility object.
#include <cstddef>

#include "IPluginBase.h"

namespace Steinberg {

struct PFactoryInfo {
  enum FactoryFlags : int32 {
    kNoFlags = 0,
    kClassesDiscardable = 1,
    kLicenseCheck = 2,
    kComponentNonDiscardable = 8,
    kUnicode = 16,
  };
  enum { kNameSize = 64, kURLSize = 256, kEmailSize = 128 };
  char8 vendor[kNameSize];
  char8 url[kURLSize];
  char8 email[kEmailSize];
  int32 flags;
};
// The texts take 64 + 256 + 128 bytes, which puts flags at 448; the int32 then makes the record
// 452 bytes with 4-byte alignment.
static_assert(sizeof(PFactoryInfo) == 452 && alignof(PFactoryInfo) == 4);
static_assert(offsetof(PFactoryInfo, vendor) == 0 && offsetof(PFactoryInfo, url) == 64);
static_assert(offsetof(PFactoryInfo, email) == 320 && offsetof(PFactoryInfo, flags) == 448);

struct PClassInfo {
  // kManyInstances equals the largest int32 value.
  enum ClassCardinality : int32 { kManyInstances = 0x7FFFFFFF };
  enum { kCategorySize = 32, kNameSize = 64 };
  TUID cid;
  int32 cardinality;
  char8 category[kCategorySize];
  char8 name[kNameSize];
};
// TUID takes the first 16 bytes, so cardinality sits at 16, and the two texts follow with no
// padding, ending at 116.
static_assert(sizeof(PClassInfo) == 116 && alignof(PClassInfo) == 4);
static_assert(offsetof(PClassInfo, cid) == 0 && offsetof(PClassInfo, cardinality) == 16);
static_assert(offsetof(PClassInfo, category) == 20 && offsetof(PClassInfo, name) == 52);

// Class flags of PClassInfo2 / PClassInfoW.
enum ComponentFlags : uint32 { kDistributable = 1, kSimpleModeSupported = 2 };

// The first four fields match PClassInfo in type and offset, so the first 116 bytes of a
// PClassInfo2 form a valid PClassInfo; the factory relies on this to copy one into the other.
struct PClassInfo2 {
  enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char8 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[kSubCategoriesSize];  // '|'-separated
  char8 vendor[kVendorSize];
  char8 version[kVersionSize];
  char8 sdkVersion[kVersionSize];
};
static_assert(sizeof(PClassInfo2) == 440 && alignof(PClassInfo2) == 4);
static_assert(offsetof(PClassInfo2, cid) == 0 && offsetof(PClassInfo2, cardinality) == 16);
static_assert(offsetof(PClassInfo2, category) == 20 && offsetof(PClassInfo2, name) == 52);
static_assert(offsetof(PClassInfo2, classFlags) == 116 && offsetof(PClassInfo2, subCategories) == 120);
static_assert(offsetof(PClassInfo2, vendor) == 248 && offsetof(PClassInfo2, version) == 312);
static_assert(offsetof(PClassInfo2, sdkVersion) == 376);

// Same fields as PClassInfo2, but name, vendor and the two versions are char16, while category and
// subCategories stay 8-bit.
struct PClassInfoW {
  TUID cid;
  int32 cardinality;
  char8 category[PClassInfo::kCategorySize];
  char16 name[PClassInfo::kNameSize];
  uint32 classFlags;
  char8 subCategories[PClassInfo2::kSubCategoriesSize];
  char16 vendor[PClassInfo2::kVendorSize];
  char16 version[PClassInfo2::kVersionSize];
  char16 sdkVersion[PClassInfo2::kVersionSize];
};
// Each 64-unit char16 text takes 128 bytes: name runs from 52 to 180, and vendor, version and
// sdkVersion start at 312, 440 and 568, for 696 bytes in total.
static_assert(sizeof(PClassInfoW) == 696 && alignof(PClassInfoW) == 4);
static_assert(offsetof(PClassInfoW, cid) == 0 && offsetof(PClassInfoW, cardinality) == 16);
static_assert(offsetof(PClassInfoW, category) == 20 && offsetof(PClassInfoW, name) == 52);
static_assert(offsetof(PClassInfoW, classFlags) == 180 && offsetof(PClassInfoW, subCategories) == 184);
static_assert(offsetof(PClassInfoW, vendor) == 312 && offsetof(PClassInfoW, version) == 440);
static_assert(offsetof(PClassInfoW, sdkVersion) == 568);

class IPluginFactory : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
  virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
  virtual int32 countClasses() = 0;
  virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
  // cid and iid point to 16 raw id bytes, not to text.
  virtual tresult createInstance(FIDString cid, FIDString queriedId, void** obj) = 0;
};

class IPluginFactory2 : public IPluginFactory {
 public:
  static constexpr InterfaceId iid = makeId(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
  virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;
};

// Adds UTF-16 class records and a call through which the host hands in its context object.
class IPluginFactory3 : public IPluginFactory2 {
 public:
  static constexpr InterfaceId iid = makeId(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
  virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
  virtual tresult setHostContext(FUnknown* context) = 0;
};

class IPluginCompatibility : public FUnknown {
 public:
  static constexpr InterfaceId iid = makeId(0x4AFD4B6A, 0x35D7C240, 0xA5C31414, 0xFB7D15E6);
  // Writes UTF-8 JSON5: an array of {"New": id, "Old": [ids]} objects.
  virtual tresult getCompatibilityJSON(IBStream* stream) = 0;
};

}  // namespace Steinberg
