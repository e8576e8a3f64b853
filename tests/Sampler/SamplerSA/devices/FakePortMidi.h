/*
 * Each port given to setPorts gets an info record and a message deque at the same index. The
 * address of that deque is the stream handle openInput returns, and idOf turns a handle back into
 * the port index. The open set decides whether send queues anything and whether read answers. One
 * mutex guards all state, so a test thread may send and set the clock while another thread reads.
 * The opens, closes, reads and terminations counters let a test check which PortMidi calls the
 * code under test made.
 */
#pragma once
// A PortMidi stand-in whose ports are set by the test: messages sent to an open input wait
// until their time stamp is due and are then read in arrival order, as from a real port;
// an input that is not open buffers nothing.
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PortMidiApi.h"

namespace devices_test {

// One scripted port; `input` false makes it an output-only port (info shows input 0, output 1).
struct FakeMIDIPort {
  std::string name;
  bool input = true;
  bool named = true;  // false: PortMidi reports the port without a name
};

// Packs status into the low byte, data1 above it and data2 above that, e.g. (0x90, 5, 100) gives
// 0x640590.
inline uint32_t midiMessage(uint8_t status, uint8_t data1, uint8_t data2) {
  return static_cast<uint32_t>(status) | (static_cast<uint32_t>(data1) << 8) | (static_cast<uint32_t>(data2) << 16);
}

class FakePortMidi : public zelvane::PortMidiApi {
 public:
  explicit FakePortMidi(std::vector<FakeMIDIPort> ports = {}) { setPorts(std::move(ports)); }

  // Replaces every port and empties every queue; the info names point into ports_, so they stay
  // valid only until the next call.
  void setPorts(std::vector<FakeMIDIPort> ports) {
    std::lock_guard<std::mutex> hold(lock_);
    ports_ = std::move(ports);
    infos_.assign(ports_.size(), PmDeviceInfo{});
    queues_.assign(ports_.size(), {});
    for (size_t i = 0; i < ports_.size(); ++i) {
      infos_[i].structVersion = 1;
      infos_[i].interf = "ALSA";
      infos_[i].name = ports_[i].named ? ports_[i].name.c_str() : nullptr;
      infos_[i].input = ports_[i].input ? 1 : 0;
      infos_[i].output = ports_[i].input ? 0 : 1;
    }
  }

  // Queues a message on input `id`, readable once the clock reaches `at` (milliseconds).
  void send(int id, uint32_t message, int32_t at = 0) {
    std::lock_guard<std::mutex> hold(lock_);
    // A message for an input that is not open is dropped, not kept for a later open.
    if (!open_.count(id)) return;
    queues_[static_cast<size_t>(id)].push_back(PmEvent{static_cast<PmMessage>(message), at});
  }
  void setClock(int32_t ms) {
    std::lock_guard<std::mutex> hold(lock_);
    now_ = ms;
  }
  // Counts every queued message, due or not; `id` must be an index that setPorts made.
  size_t waiting(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    return queues_[static_cast<size_t>(id)].size();
  }
  bool isOpen(int id) {
    std::lock_guard<std::mutex> hold(lock_);
    return open_.count(id) != 0;
  }
  std::vector<int> opens() {
    std::lock_guard<std::mutex> hold(lock_);
    return opens_;
  }
  std::vector<int> closes() {
    std::lock_guard<std::mutex> hold(lock_);
    return closes_;
  }
  int terminations() {
    std::lock_guard<std::mutex> hold(lock_);
    return terminations_;
  }
  int reads() {
    std::lock_guard<std::mutex> hold(lock_);
    return reads_;
  }
  // Inputs still open when PortMidi was terminated, recorded at the termination.
  std::set<int> openAtTermination() {
    std::lock_guard<std::mutex> hold(lock_);
    return openAtTermination_;
  }

  PmError initializeAnswer = pmNoError;
  std::set<int> refused;  // inputs whose open fails
  bool closeFails = false;
  std::string sequencer;  // why the ALSA sequencer cannot be opened; "" when it can

  std::string sequencerProblem() override { return sequencer; }

  PmError initialize() override { return initializeAnswer; }
  // Closes nothing itself; the snapshot of the open set lets a test check that inputs were closed
  // before PortMidi ended.
  PmError terminate() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++terminations_;
    openAtTermination_ = open_;
    return pmNoError;
  }
  int countDevices() override {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int>(ports_.size());
  }
  const PmDeviceInfo* deviceInfo(PmDeviceID id) override {
    std::lock_guard<std::mutex> hold(lock_);
    return id >= 0 && static_cast<size_t>(id) < infos_.size() ? &infos_[static_cast<size_t>(id)] : nullptr;
  }
  // The buffer size is recorded even when the open fails. An id out of range or naming an output
  // fails with pmInvalidDeviceId before `refused` is checked. Opening an input that is already
  // open logs it again and returns the same queue.
  PmError openInput(PortMidiStream** stream, PmDeviceID id, int32_t bufferSize) override {
    std::lock_guard<std::mutex> hold(lock_);
    lastBufferSize = bufferSize;
    if (id < 0 || static_cast<size_t>(id) >= ports_.size() || !ports_[static_cast<size_t>(id)].input)
      return pmInvalidDeviceId;
    if (refused.count(id)) return pmHostError;
    opens_.push_back(id);
    open_.insert(id);
    *stream = &queues_[static_cast<size_t>(id)];
    return pmNoError;
  }
  // An unknown handle is logged as -1. Emptying the queue keeps old messages from surviving a
  // reopen. With closeFails set, only the return value changes: the input still counts as closed.
  PmError close(PortMidiStream* stream) override {
    std::lock_guard<std::mutex> hold(lock_);
    const int id = idOf(stream);
    closes_.push_back(id);
    open_.erase(id);
    if (id >= 0) queues_[static_cast<size_t>(id)].clear();
    return closeFails ? pmBadPtr : pmNoError;
  }
  // Every call counts as a read, even one on a closed input, which gets pmBadPtr.
  int read(PortMidiStream* stream, PmEvent* buffer, int32_t length) override {
    std::lock_guard<std::mutex> hold(lock_);
    ++reads_;
    const int id = idOf(stream);
    if (!open_.count(id)) return pmBadPtr;
    auto& queue = queues_[static_cast<size_t>(id)];
    int count = 0;
    // Takes due messages from the front only, so one not yet due holds back those behind it: with
    // the clock at 0 and stamps [5, 0], nothing is read.
    while (count < length && !queue.empty() && queue.front().timestamp <= now_) {
      buffer[count++] = queue.front();
      queue.pop_front();
    }
    return count;
  }

  int32_t lastBufferSize = 0;

 private:
  // Linear search by address; -1 for a pointer that is not one of the queues.
  int idOf(PortMidiStream* stream) const {
    for (size_t i = 0; i < queues_.size(); ++i)
      if (stream == &queues_[i]) return static_cast<int>(i);
    return -1;
  }

  std::mutex lock_;
  std::vector<FakeMIDIPort> ports_;
  std::vector<PmDeviceInfo> infos_;
  std::vector<std::deque<PmEvent>> queues_;
  std::set<int> open_;
  std::set<int> openAtTermination_;
  std::vector<int> opens_;
  std::vector<int> closes_;
  int terminations_ = 0;
  int reads_ = 0;
  // Starts at 0, so messages sent with the default stamp 0 are due at once.
  int32_t now_ = 0;
};

}  // namespace devices_test
