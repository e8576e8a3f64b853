#pragma once
// The sample rates the plug-ins accept: those the engine plays at. A host that asks for
// another is refused at set-up, with a line in the log that says why.
#include <string>

namespace zelvane {

// Any thread.
bool isPlayableSampleRate(double sampleRate);
// The refusal, e.g. "the instrument plays at 8000 to 384000 Hz, not at 1234.5678 Hz".
// Any thread.
std::string sampleRateRefusal(double sampleRate);

}  // namespace zelvane
