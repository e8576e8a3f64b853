#pragma once
// Recording stand-ins for the chip controller and register writer tests: a ChipEmu and a
// ChipSubWriter that log every call into a shared event list.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "chips/ChipEmu.h"
#include "instrument/ChipSubWriter.h"

namespace instrument_test {

using EventLog = std::vector<std::string>;

// Adds its tag to every sample of both channels, so tests can see who rendered where.
class RecordingChip : public ChipEmu {
 public:
  RecordingChip(int tag, EventLog& log) : tag_(tag), log_(log) {}

  int init(uint64_t, const char*, uint32_t) override { return 1; }
  void reset() override { log_.push_back("chip" + std::to_string(tag_) + " reset"); }
  const ChipDescription* getDescription() const override { return &description_; }
  void writeRegister(uint32_t reg, uint32_t value, uint64_t port) override {
    log_.push_back("chip" + std::to_string(tag_) + " write " + std::to_string(port) + ":" +
                   std::to_string(reg) + "=" + std::to_string(value));
    writes.push_back({reg, value, port});
  }
  void setParameter(uint64_t, float) override {}
  int render(int32_t** outputs, uint64_t count) override {
    log_.push_back("chip" + std::to_string(tag_) + " render " + std::to_string(count));
    for (uint64_t i = 0; i < count; ++i) {
      outputs[0][i] += tag_;
      outputs[1][i] += tag_;
    }
    return 0;
  }

  struct Write {
    uint32_t reg;
    uint32_t value;
    uint64_t port;
    bool operator==(const Write&) const = default;
  };
  std::vector<Write> writes;

 private:
  int tag_;
  EventLog& log_;
  ChipDescription description_;
};

struct RegisterWrite {
  uint64_t chip;
  uint8_t reg;
  uint8_t value;
  uint64_t port;
  bool operator==(const RegisterWrite&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const RegisterWrite& w) {
  return out << "{chip " << w.chip << " port " << w.port << " reg 0x" << std::hex
             << int(w.reg) << " = 0x" << int(w.value) << std::dec << "}";
}

class RecordingWriter : public ChipSubWriter {
 public:
  void write(uint64_t chip, uint8_t reg, uint8_t value, uint64_t port) override {
    writes.push_back({chip, reg, value, port});
  }
  std::vector<RegisterWrite> writes;
};

}  // namespace instrument_test
