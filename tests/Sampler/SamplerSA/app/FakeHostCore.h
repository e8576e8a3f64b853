/*
 * Every command reaches the single static FakeHostCore through fakeCommand. Its run method logs
 * each command in calls before doing anything else, so callsOf and commands also show commands
 * that failed or were refused. run then checks the failing table, then the refusals while playing,
 * and only after both does it act on its tables. The list commands share one helper, which answers
 * either a count or filled entries. reset replaces the whole state, so a test that reuses the
 * shared core starts from the defaults below.
 */
#pragma once
// A host core that answers the application's commands from tables the test fills: audio
// devices with their sample rates and buffer sizes, MIDI inputs (and why there are none),
// the inputs in use, the engine's state chunk. It records every command it gets, and a
// command the test marks fails with the code given, without any effect. As the real one,
// it refuses to change the device or its settings, or to list the devices anew, while
// audio plays.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EngineCommand.h"

namespace app_test {

// Only the command and its three integer arguments are kept; pointers are not recorded.
struct Call {
  int32_t command;
  int32_t a;
  int32_t b;
  int32_t c;
  bool operator==(const Call&) const = default;
};

// Lets gtest print a Call when a comparison fails.
inline void PrintTo(const Call& call, std::ostream* out) {
  *out << "{" << call.command << ", " << call.a << ", " << call.b << ", " << call.c << "}";
}

// rates and sizes are what the two list commands return while this device is the current one.
struct FakeAudioDevice {
  int32_t id;
  int32_t hostApi;
  std::string name;
  std::vector<int32_t> rates;
  std::vector<int32_t> sizes;
};

struct FakeHostCore {
  std::vector<FakeAudioDevice> audio;
  std::vector<std::pair<int32_t, std::string>> midi;
  std::vector<UsedMIDIDeviceEntry> used;
  std::string midiProblem;
  // -1 means no device. currentDevice then finds nothing, so the rate and size lists fail.
  int32_t device = -1;
  int32_t rate = 44100;
  int32_t blockSize = 512;
  int32_t pair = 0;
  bool playing = false;
  std::vector<uint8_t> chunk;   // what CHUNK_SAVE hands out
  std::vector<uint8_t> loaded;  // what CHUNK_LOAD got last
  // Maps a command to the code run returns instead of acting; the command is still recorded.
  std::map<int32_t, int32_t> failing;
  std::vector<Call> calls;

  static FakeHostCore& current() {
    // A function-local static, so state persists from one test to the next until reset is called.
    static FakeHostCore core;
    return core;
  }
  static void reset() { current() = FakeHostCore{}; }

  std::vector<Call> callsOf(int32_t command) const {
    std::vector<Call> found;
    for (const Call& call : calls)
      if (call.command == command) found.push_back(call);
    return found;
  }
  std::vector<int32_t> commands() const {
    std::vector<int32_t> numbers;
    for (const Call& call : calls) numbers.push_back(call.command);
    return numbers;
  }
  // Returns the first listed device whose id equals device, or null when none matches.
  const FakeAudioDevice* currentDevice() const {
    for (const FakeAudioDevice& d : audio)
      if (d.id == device) return &d;
    return nullptr;
  }

  // With p null, only the count of items is written to out. Otherwise a is the caller's capacity:
  // for example, 4 audio devices with a = 2 fill two entries and set *out to 2.
  template <class Entry, class Source, class Fill>
  static int32_t list(const std::vector<Source>& items, void* p, uint32_t* out, int32_t a, Fill fill) {
    if (!p) {
      if (!out) return KX_ENGINE_RESULT_FAILED;
      *out = uint32_t(items.size());
      return KX_ENGINE_RESULT_OK;
    }
    const size_t n = std::min<size_t>(uint32_t(a), items.size());
    for (size_t i = 0; i < n; ++i) fill(static_cast<Entry*>(p)[i], items[i]);
    // A null out still fails here, after the entries have been filled.
    if (!out) return KX_ENGINE_RESULT_FAILED;
    *out = uint32_t(n);
    return KX_ENGINE_RESULT_OK;
  }

  int32_t run(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c) {
    calls.push_back({command, a, b, c});
    // Checked first, so a marked command changes no state even when it is one that playing would
    // refuse.
    if (auto f = failing.find(command); f != failing.end()) return f->second;
    const bool refusedWhilePlaying = command == KX_ENGINE_AUDIODEVICE_SET ||
                                     command == KX_ENGINE_AUDIODEVICE_SETTINGS ||
                                     command == KX_ENGINE_AUDIODEVICE_RESCAN;
    if (playing && refusedWhilePlaying) return KX_ENGINE_RESULT_FAILED;
    switch (command) {
      case KX_ENGINE_AUDIODEVICE_LIST:
        return list<AudioDeviceListEntry>(audio, p, out, a, [](AudioDeviceListEntry& e, const FakeAudioDevice& d) {
          e.id = d.id;
          e.hostApi = d.hostApi;
          // A name longer than the entry's field is cut to one less than the field's size.
          std::strncpy(e.name, d.name.c_str(), sizeof e.name - 1);
        });
      // The id is stored without checking that it is listed.
      case KX_ENGINE_AUDIODEVICE_SET: device = a; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIODEVICE_GET: *static_cast<int32_t*>(p) = device; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST:
      case KX_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST: {
        const FakeAudioDevice* d = currentDevice();
        if (!d) return KX_ENGINE_RESULT_FAILED;
        const auto& values = command == KX_ENGINE_AUDIODEVICE_SAMPLERATE_LIST ? d->rates : d->sizes;
        return list<int32_t>(values, p, out, a, [](int32_t& e, int32_t v) { e = v; });
      }
      case KX_ENGINE_AUDIODEVICE_SETTINGS:
        // a is the rate and b the block size; neither is checked against the current device's
        // lists.
        rate = a;
        blockSize = b;
        return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIODEVICE_SETTINGS_GET:
        *static_cast<int32_t*>(p) = rate;
        *out = uint32_t(blockSize);
        return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET: pair = a; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET: *static_cast<int32_t*>(p) = pair; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIO_START: playing = true; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIO_STOP: playing = false; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_AUDIO_ISPLAYING: *static_cast<uint8_t*>(p) = playing ? 1 : 0; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_INSTRUMENT_ADD: return KX_ENGINE_RESULT_UNSUPPORTED;
      case KX_ENGINE_INSTRUMENT_GUI_SHOW: return KX_ENGINE_RESULT_FAILED;
      case KX_ENGINE_INSTRUMENT_CHUNK_SAVE:
        *static_cast<void**>(p) = chunk.data();
        *out = uint32_t(chunk.size());
        return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_INSTRUMENT_CHUNK_LOAD: {
        const auto* bytes = static_cast<const uint8_t*>(p);
        // c is the byte count to copy from p.
        loaded.assign(bytes, bytes + c);
        return KX_ENGINE_RESULT_OK;
      }
      case KX_ENGINE_MIDIDEVICE_LIST:
        return list<MIDIDeviceListEntry>(midi, p, out, a, [](MIDIDeviceListEntry& e, const auto& d) {
          e.id = d.first;
          std::strncpy(e.name, d.second.c_str(), sizeof e.name - 1);
        });
      case KX_ENGINE_MIDIDEVICE_ENABLE:
        // b == -1 removes every entry with id a; any other b appends {a, c}. For example, {2, -1,
        // 1} drops input 2, and {0, 1, 1} adds {0, 1}.
        if (b == -1)
          std::erase_if(used, [&](const UsedMIDIDeviceEntry& u) { return u.id == a; });
        else
          used.push_back({a, c});
        return KX_ENGINE_RESULT_OK;
      // p must point to a std::string.
      case KX_ENGINE_MIDIDEVICE_PROBLEM_GET: *static_cast<std::string*>(p) = midiProblem; return KX_ENGINE_RESULT_OK;
      case KX_ENGINE_MIDIDEVICE_GETUSED: {
        auto* list = static_cast<std::vector<UsedMIDIDeviceEntry>*>(p);
        // Entries are appended to the caller's vector; it is not cleared first.
        list->insert(list->end(), used.begin(), used.end());
        return KX_ENGINE_RESULT_OK;
      }
      // Any other command, such as the application-arguments request, succeeds with no effect.
      default: return KX_ENGINE_RESULT_OK;
    }
  }
};

// Has the engine command signature; the float argument is ignored.
inline int32_t fakeCommand(int32_t command, void* p, uint32_t* out, int32_t a, int32_t b, int32_t c, float) {
  return FakeHostCore::current().run(command, p, out, a, b, c);
}

}  // namespace app_test
