/*
 * A map from running index to entry, filled lazily: any query rebuilds it while g_stale is set,
 * and release empties it, marks it stale and ends the factory.
 */
#include "MIDIPortRegistry.h"

#include <atomic>
#include <map>
#include <memory>

#include "MIDIDevice.h"

namespace zelvane {

namespace {

std::map<int32_t, std::unique_ptr<MIDIPortInfo>> g_ports;
bool g_stale = true;

void rebuildWhenStale() {
  if (!g_stale) return;
  // Stale is cleared first, so the rebuild runs once until the next release.
  g_stale = false;
  rebuildMIDIPortRegistry();
}

}  // namespace

void rebuildMIDIPortRegistry() {
  MIDIDevice::Factory* factory = MIDIDevice::Factory::getInstance();
  factory->scanDevices();
  // Outputs take the first indices and inputs follow: outputs {"A": 3} and inputs {"A": 2, "B": 0}
  // become 0 → 3, 1 → 2, 2 → 0.
  int32_t index = 0;
  const auto number = [&index](const std::map<std::string, int32_t>& ports, bool input) {
    for (const auto& [name, id] : ports) {
      auto entry = std::make_unique<MIDIPortInfo>();
      entry->portName = name;
      entry->isInput = input ? 1 : 0;
      entry->isOutput = input ? 0 : 1;
      entry->portMidiId = id;
      entry->present = 1;
      g_ports[index++] = std::move(entry);
    }
  };
  number(factory->getOutputs(), false);
  number(factory->getInputs(), true);
}

void listMIDIPortIds(std::vector<int32_t>& ids) {
  rebuildWhenStale();
  for (const auto& [index, entry] : g_ports) ids.push_back(entry->portMidiId);
}

MIDIPortInfo* findMIDIPort(int32_t portMidiId) {
  rebuildWhenStale();
  // Entries are searched in index order, so the first one with that id is returned.
  for (const auto& [index, entry] : g_ports)
    if (entry->portMidiId == portMidiId) return entry.get();
  return nullptr;
}

std::string midiInputProblem() {
  rebuildWhenStale();
  return MIDIDevice::Factory::getInstance()->getInputProblem();
}

bool releaseMIDIPortRegistry() {
  g_ports.clear();
  g_stale = true;
  std::atomic<int32_t> done{0};
  MIDIDevice::Factory::getInstance()->die(&done);
  MIDIDevice::Factory::releaseInstance();
  return true;
}

}  // namespace zelvane
