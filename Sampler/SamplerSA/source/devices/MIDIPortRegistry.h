#pragma once
// The program's numbered list of MIDI ports, built from a PortMidi scan: every output
// port in name order, then every input port in name order. The device manager builds its
// MIDI table from it at start-up; shut-down releases it, which also ends the MIDI device
// factory's worker. Control thread, all of it.
#include <cstdint>
#include <string>
#include <vector>

namespace zelvane {

struct MIDIPortInfo {
  std::string interfaceName;  // always empty
  std::string portName;       // the PortMidi device name
  int32_t isInput = 0;
  int32_t isOutput = 0;
  int32_t portMidiId = -1;
  uint8_t present = 0;  // 1 for every entry a rebuild makes
};

// Rescans PortMidi and numbers the ports from 0.
void rebuildMIDIPortRegistry();
// Appends the PortMidi device id of every entry in registry order; rebuilds first when
// the registry is stale (as it is at start and after a release).
void listMIDIPortIds(std::vector<int32_t>& ids);
// The entry with that PortMidi device id, or null; rebuilds first when stale.
MIDIPortInfo* findMIDIPort(int32_t portMidiId);
// Frees every entry, marks the registry stale and ends the MIDI device factory. True.
bool releaseMIDIPortRegistry();
// Why the registry holds no MIDI input, in words for the user; "" when it holds one.
std::string midiInputProblem();

}  // namespace zelvane
