/*
 * A one-writer, one-reader ring. onMIDIMessage writes at write_ and pop reads at read_; each
 * publishes its index with a release store that pairs with the other side's acquire load. One slot
 * always stays empty, so that full can be told from empty.
 */
#include "MIDIDriver.h"

namespace zelvane {

MIDIDriver::MIDIDriver(int32_t portMidiId) : portId_(portMidiId) {
  MIDIDevice::Factory* factory = MIDIDevice::Factory::getInstance();
  factory->openInput(portId_);
  factory->addListener(this);
}

MIDIDriver::~MIDIDriver() {
  // The factory may already have ended at shut-down; then the port is closed too.
  if (MIDIDevice::Factory* factory = MIDIDevice::Factory::peekInstance()) {
    factory->removeListener(this);
    factory->closeInput(portId_);
  }
}

void MIDIDriver::onMIDIMessage(int32_t port, uint32_t message) {
  if (port != portId_) return;
  const int32_t at = write_.load(std::memory_order_relaxed);
  const int32_t after = next(at);
  // With read_ at 10, writing at 9 would make write_ equal read_, which reads as empty, so the
  // message is dropped instead.
  if (after == read_.load(std::memory_order_acquire)) return;  // full: keep what waits
  ring_[static_cast<size_t>(at)] = message;
  write_.store(after, std::memory_order_release);
}

bool MIDIDriver::pop(uint8_t& status, uint8_t& data1, uint8_t& data2) {
  const int32_t at = read_.load(std::memory_order_relaxed);
  if (at == write_.load(std::memory_order_acquire)) return false;
  const uint32_t message = ring_[static_cast<size_t>(at)];
  read_.store(next(at), std::memory_order_release);
  status = static_cast<uint8_t>(message & 0xFF);
  data1 = static_cast<uint8_t>((message >> 8) & 0x7F);
  data2 = static_cast<uint8_t>((message >> 16) & 0x7F);
  return true;
}

void MIDIDriver::clear() {
  read_.store(0);
  write_.store(0);
}

void MIDIDriver::poll() {
  if (MIDIDevice::Factory* factory = MIDIDevice::Factory::peekInstance()) factory->readInput(portId_);
}

}  // namespace zelvane
