// The instance state: the engine's state chunk, moved through the host's streams. A host
// may move only a few bytes per call, so both directions loop until done.
#include <cstring>
#include <vector>

#include "BoundaryGuard.h"
#include "ClapPlugin.h"

namespace zelvane {

namespace {

bool my_plug_state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper || !stream || !stream->write) return false;
  void* data = nullptr;
  const uint32_t size = plug->wrapper->getChunk(&data);
  if (size == 0 || !data) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint64_t written = 0; written < size;) {
    const uint64_t remaining = size - written;
    const int64_t count = stream->write(stream, bytes + written, remaining);
    // No progress would loop forever; more than asked is a broken stream.
    if (count <= 0 || static_cast<uint64_t>(count) > remaining) return false;
    written += static_cast<uint64_t>(count);
  }
  return true;
}

bool my_plug_state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
  my_plug_t* plug = plugOf(plugin);
  if (!plug || !plug->wrapper || !stream || !stream->read) return false;
  // One byte past the cap tells a state that is too big from one that fits exactly.
  std::vector<uint8_t> bytes(my_plug_t::kMaxStateSize + 1);
  uint64_t total = 0;
  for (;;) {
    const uint64_t room = bytes.size() - total;
    const int64_t count = stream->read(stream, bytes.data() + total, room);
    if (count == 0) break;
    if (count < 0 || static_cast<uint64_t>(count) > room) return false;
    total += static_cast<uint64_t>(count);
    if (total > my_plug_t::kMaxStateSize) return false;
  }
  if (total == 0) return false;
  return plug->wrapper->setChunk(bytes.data(), static_cast<uint32_t>(total));
}

}  // namespace

const clap_plugin_state_t kClapState = {guarded<my_plug_state_save>, guarded<my_plug_state_load>};

}  // namespace zelvane
