#pragma once
// Class and parameter ids of the tiny test plug-in, shared with the tests that load it.
#include "vst3/FUnknown.h"

namespace tinysynth {

inline constexpr Steinberg::InterfaceId kProcessorCid =
    Steinberg::makeId(0x54696E79, 0x53796E74, 0x68500000, 0x00000001);
inline constexpr Steinberg::InterfaceId kControllerCid =
    Steinberg::makeId(0x54696E79, 0x53796E74, 0x68430000, 0x00000002);
inline constexpr Steinberg::InterfaceId kCompatibilityCid =
    Steinberg::makeId(0x54696E79, 0x53796E74, 0x68410000, 0x00000003);

enum ParamIds : Steinberg::uint32 { kGain = 0, kSteps = 1, kMode = 2, kLinked = 3, kBypass = 4 };

// Processor and controller greet each other over the connection with these texts.
inline constexpr const char* kHelloProcessor = "hello processor";
inline constexpr const char* kHelloController = "hello controller";

inline constexpr const char* kCompatibilityJson =
    "[{\"New\": \"54696E7953796E746850000000000001\", \"Old\": [\"54696E7953796E746800000000000000\"]}]";

}  // namespace tinysynth
