#pragma once
// A song that lasts less than half a chip sample once the chips are slowed to a few hertz:
// it ends on the very sample where it starts.
#include <string>

namespace testing_support {

// A VGMX song of a YM2203 written once, 10 ticks in; beside it, when asked, a YM2612 at
// a clock the console does not play, written over a tenth of a second.
inline std::string vgmxWrittenOnce(bool leftOutChip) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<VGM version=\"0\">\n";
  text += "<Chip id=\"0\" type=\"YM2203\" clock=\"3993600\" rate=\"44100\">\n<W hr=\"28\" hv=\"00\" dt=\"10\" />\n";
  text += "</Chip>\n";
  if (leftOutChip) {
    text += "<Chip id=\"1\" type=\"YM2612\" clock=\"1000000\" rate=\"44100\">\n<W hr=\"2B\" hv=\"80\" />\n";
    for (int tick = 0; tick < 4410; tick += 10) text += "<W hr=\"2A\" hv=\"11\" dt=\"10\" />\n";
    text += "</Chip>\n";
  }
  return text + "</VGM>\n";
}

}  // namespace testing_support
