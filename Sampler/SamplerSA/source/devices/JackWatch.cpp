#include "JackWatch.h"

#include <dlfcn.h>
#include <jack/jack.h>

namespace zelvane {

namespace {

struct JackCalls {
  decltype(&jack_client_open) open = nullptr;
  decltype(&jack_on_shutdown) onShutdown = nullptr;
  decltype(&jack_activate) activate = nullptr;
  decltype(&jack_client_close) close = nullptr;
};

// The libjack that PortAudio brought in; none when it did not.
const JackCalls* jackCalls() {
  static const JackCalls calls = [] {
    JackCalls found;
    void* library = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return found;
    found.open = reinterpret_cast<decltype(found.open)>(dlsym(library, "jack_client_open"));
    found.onShutdown = reinterpret_cast<decltype(found.onShutdown)>(dlsym(library, "jack_on_shutdown"));
    found.activate = reinterpret_cast<decltype(found.activate)>(dlsym(library, "jack_activate"));
    found.close = reinterpret_cast<decltype(found.close)>(dlsym(library, "jack_client_close"));
    return found;
  }();
  return calls.open && calls.onShutdown && calls.activate && calls.close ? &calls : nullptr;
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

}  // namespace zelvane
