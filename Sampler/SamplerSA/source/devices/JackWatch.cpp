#include "JackWatch.h"

#include <dlfcn.h>
#include <jack/jack.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <vector>

#include "ZVK/ConsoleLogger.h"

namespace zelvane {

namespace {

struct JackCalls {
  decltype(&jack_client_open) open = nullptr;
  decltype(&jack_on_shutdown) onShutdown = nullptr;
  decltype(&jack_activate) activate = nullptr;
  decltype(&jack_client_close) close = nullptr;
  decltype(&jack_get_ports) getPorts = nullptr;
  decltype(&jack_port_by_name) portByName = nullptr;
  decltype(&jack_port_flags) portFlags = nullptr;
  decltype(&jack_port_get_all_connections) connections = nullptr;
  decltype(&jack_connect) connect = nullptr;
  decltype(&jack_disconnect) disconnect = nullptr;
  decltype(&jack_free) free = nullptr;
};

template <class Function>
void find(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

// The libjack that PortAudio brought in; none when it did not.
const JackCalls* jackCalls() {
  static const JackCalls calls = [] {
    JackCalls found;
    void* library = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return found;
    find(library, found.open, "jack_client_open");
    find(library, found.onShutdown, "jack_on_shutdown");
    find(library, found.activate, "jack_activate");
    find(library, found.close, "jack_client_close");
    find(library, found.getPorts, "jack_get_ports");
    find(library, found.portByName, "jack_port_by_name");
    find(library, found.portFlags, "jack_port_flags");
    find(library, found.connections, "jack_port_get_all_connections");
    find(library, found.connect, "jack_connect");
    find(library, found.disconnect, "jack_disconnect");
    find(library, found.free, "jack_free");
    return found;
  }();
  const bool complete = calls.open && calls.onShutdown && calls.activate && calls.close && calls.getPorts &&
                        calls.portByName && calls.portFlags && calls.connections && calls.connect &&
                        calls.disconnect && calls.free;
  return complete ? &calls : nullptr;
}

// A list libjack hands out, copied and given back.
std::vector<std::string> takeList(const JackCalls& jack, const char** names) {
  std::vector<std::string> list;
  if (!names) return list;
  for (const char** name = names; *name; ++name) list.emplace_back(*name);
  jack.free(static_cast<void*>(names));
  return list;
}

// The ports of `client` with what each is connected to; `output` tells each port's side.
struct PortConnections {
  std::string port;
  bool output = false;
  std::vector<std::string> others;
};

// The number PortAudio ends its port names with ("out_3"); it counts on from stream to
// stream, so that a stream opened again gets other names, in the same order.
unsigned long channelNumber(const std::string& port) {
  size_t digits = port.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(port[digits - 1]))) --digits;
  return digits < port.size() ? std::stoul(port.substr(digits, 9)) : 0;
}

// Whether a full port name ("client:port") is one of the client's.
bool isPortOf(const std::string& port, const std::string& client) {
  return port.size() > client.size() && port.compare(0, client.size(), client) == 0 && port[client.size()] == ':';
}

// The ports of `client`, each side in channel order.
std::vector<PortConnections> portsOf(const JackCalls& jack, jack_client_t* watch, const std::string& client) {
  std::vector<PortConnections> found;
  for (const std::string& name : takeList(jack, jack.getPorts(watch, nullptr, nullptr, 0))) {
    if (!isPortOf(name, client)) continue;
    jack_port_t* port = jack.portByName(watch, name.c_str());
    if (!port) continue;
    found.push_back({name, (jack.portFlags(port) & JackPortIsOutput) != 0,
                     takeList(jack, jack.connections(watch, port))});
  }
  std::stable_sort(found.begin(), found.end(), [](const PortConnections& a, const PortConnections& b) {
    return a.output != b.output ? a.output : channelNumber(a.port) < channelNumber(b.port);
  });
  return found;
}

}  // namespace

void JackWatch::onShutdown(void* watch) { static_cast<JackWatch*>(watch)->gone_ = true; }

void JackWatch::start(const std::string& name) {
  stop();
  gone_ = false;
  const JackCalls* jack = jackCalls();
  if (!jack) return;
  jack_status_t status{};
  jack_client_t* client = jack->open(name.c_str(), JackNoStartServer, &status);
  if (!client) return;
  jack->onShutdown(client, &JackWatch::onShutdown, this);
  jack->activate(client);
  client_ = client;
}

void JackWatch::stop() {
  // A client whose server went cannot be closed cleanly; it goes with the process.
  if (client_ && !gone_) jackCalls()->close(static_cast<jack_client_t*>(client_));
  client_ = nullptr;
}

void JackWatch::rememberConnections(const std::string& client, const std::string& device) {
  remembered_ = false;
  ports_.clear();
  if (!client_ || gone_) return;
  for (const PortConnections& port : portsOf(*jackCalls(), static_cast<jack_client_t*>(client_), client))
    ports_.push_back({port.output, port.others});
  rememberedClient_ = client;
  rememberedDevice_ = device;
  remembered_ = true;
}

void JackWatch::restoreConnections(const std::string& client, const std::string& device) {
  if (!remembered_ || !client_ || gone_ || client != rememberedClient_) return;
  remembered_ = false;
  const JackCalls& jack = *jackCalls();
  auto* watch = static_cast<jack_client_t*>(client_);
  int made = 0, takenAway = 0, failed = 0;
  // On another device, the links to either device are left as PortAudio made them: the
  // new device's stand and the old one's are gone; links to other clients come back.
  const bool moved = device != rememberedDevice_;
  const auto restored = [&](const std::string& other) {
    return !moved || !(isPortOf(other, rememberedDevice_) || isPortOf(other, device));
  };
  // The n-th port of a side takes over what the n-th port of that side had; ports the
  // stream did not have before keep PortAudio's connections.
  size_t remembered[2] = {0, 0};
  for (const PortConnections& port : portsOf(jack, watch, client)) {
    size_t& next = remembered[port.output ? 1 : 0];
    while (next < ports_.size() && ports_[next].output != port.output) ++next;
    if (next >= ports_.size()) continue;
    const std::vector<std::string>& before = ports_[next++].others;
    const auto connect = [&](const std::string& other, bool on) {
      const char* source = port.output ? port.port.c_str() : other.c_str();
      const char* destination = port.output ? other.c_str() : port.port.c_str();
      const int result = on ? jack.connect(watch, source, destination) : jack.disconnect(watch, source, destination);
      if (result != 0 && result != EEXIST) {
        ++failed;
        logWarning("JACK: cannot " + std::string(on ? "connect " : "disconnect ") + source + " and " + destination);
        return;
      }
      ++(on ? made : takenAway);
    };
    const auto has = [](const std::vector<std::string>& list, const std::string& name) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const std::string& other : port.others)
      if (restored(other) && !has(before, other)) connect(other, false);
    for (const std::string& other : before)
      if (restored(other) && !has(port.others, other)) connect(other, true);
  }
  logInfo("JACK: the connections of " + client + "'s ports are restored: " + std::to_string(made) +
          " made again, " + std::to_string(takenAway) + " taken away" +
          (failed ? ", " + std::to_string(failed) + " failed" : "") +
          (moved ? "; moved from " + rememberedDevice_ + " to " + device : ""));
  ports_.clear();
}

}  // namespace zelvane
