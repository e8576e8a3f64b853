#pragma once
// The standalone program's single owner of PortMidi: it scans the ports, keeps the enabled
// inputs open, reads an input when its driver polls it and hands every message, tagged
// with its port, to the registered listeners. A worker thread waits until it is told to
// end and then closes the ports and terminates PortMidi. MIDI output is not implemented.
#include <portmidi.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ZVK/Singleton.h"
#include "ZVK/Threads.h"

namespace zelvane {
namespace MIDIDevice {

// Receives the messages of every open input; a receiver keeps those of its own port.
class Listener {
 public:
  // One message as PortMidi packs it (status in bits 0-7, data 1 in 8-15, data 2 in
  // 16-23) from the input with that PortMidi device id. Audio thread.
  virtual void onMIDIMessage(int32_t port, uint32_t message) = 0;

 protected:
  ~Listener() = default;
};

class Factory : public Singleton<Factory>, public ThreadJoinable {
 public:
  // PortMidi's buffer per input and the most events one read takes.
  static constexpr int32_t kBufferEvents = 4096;
  static constexpr int kWorkerPriority = 80;

  Factory();
  ~Factory() override;
  // Starts the worker once the object is complete. Control thread, through the singleton.
  void onCreated();

  // Initialises PortMidi and records every named port by direction; among ports of one
  // direction with the same name the highest id wins. False when PortMidi cannot be
  // initialised. Control thread.
  bool scanDevices();
  // Port name to PortMidi device id, in byte-wise name order, as the scans left them.
  const std::map<std::string, int32_t>& getInputs() const { return inputs_; }
  const std::map<std::string, int32_t>& getOutputs() const { return outputs_; }
  // Why the last scan found no MIDI input, in words for the user; "" when it found one.
  const std::string& getInputProblem() const { return inputProblem_; }

  // Opens one input, closing it first when it is already open; other inputs stay open.
  // Control thread.
  bool openInput(int32_t id);
  // Closes that input when it is open; always true. Control thread.
  bool closeInput(int32_t id);
  bool isInputOpen(int32_t id);  // Control thread.
  // Reads what waits on that input (at most kBufferEvents) and hands it to the listeners.
  // Never waits: while the input is being opened or closed, or a listener is being added
  // or removed, the events stay in PortMidi's buffer for the next read. Audio thread.
  void readInput(int32_t id);

  // A listener is registered once however often it is added. Control thread.
  void addListener(Listener* listener);
  void removeListener(Listener* listener);

  // Ends the worker: the inputs are closed and PortMidi is terminated before `done`
  // becomes 1; then waits for the worker and deletes this object. The caller releases the
  // singleton and must not touch it again. Control thread.
  void die(std::atomic<int32_t>* done);

  void* entry() override;
  void onExit() override;

 protected:
  // Never starts a worker when startWorker is false, as when the thread cannot be created.
  explicit Factory(bool startWorker);

 private:
  void endWork();  // closes the inputs once the end is requested
  void closeInputLocked(int32_t id);
  void closeAllInputs();

  Mutex requests_{"MIDIDevice::FactoryReqs", false};  // the open inputs
  // Counts its signals, so that an end request made before the worker waits is kept.
  Semaphore wake_{"MIDIDevice::Factory", 0, 0};
  std::atomic<int32_t> dying_{0};
  std::atomic<int32_t>* done_ = nullptr;
  bool startWorker_;
  std::map<std::string, int32_t> inputs_;
  std::map<std::string, int32_t> outputs_;
  std::string inputProblem_;
  Mutex listenersLock_{"MIDIDevice::Listeners", false};
  std::vector<Listener*> listeners_;  // not owned, in registration order
  std::map<int32_t, PortMidiStream*> openInputs_;
  std::vector<PmEvent> readBuffer_;
};

}  // namespace MIDIDevice
}  // namespace zelvane
