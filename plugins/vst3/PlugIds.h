/*
 * Fixed 128-bit identifiers for the processor, controller and compatibility classes, each built by
 * makeId from four 32-bit words, plus the version and maker strings. Every one is inline
 * constexpr, so each unit that includes this header shares one definition.
 */
#pragma once
// The class ids the module registers, and the values its factory reports.
#include "vst3/FUnknown.h"

namespace zelvane {

inline constexpr Steinberg::InterfaceId kProcessorClassId =
    Steinberg::makeId(0x5C5CA796, 0x82FC437A, 0xB6539BA2, 0x24BAB346);
inline constexpr Steinberg::InterfaceId kControllerClassId =
    Steinberg::makeId(0x3B57678B, 0x49484734, 0xA76756FC, 0xF0F5EDA7);
inline constexpr Steinberg::InterfaceId kCompatibilityClassId =
    Steinberg::makeId(0x110432BA, 0xA42342B5, 0xA4DDD983, 0xBE57D55A);

inline constexpr const char* kPluginVersion = "2.1.2.3";
inline constexpr const char* kPluginSdkVersion = "VST 3.7.9";
inline constexpr const char* kMakerUrl = "https://zelvane.example";
inline constexpr const char* kMakerEmail = "mailto:info@zelvane.example";

}  // namespace zelvane
