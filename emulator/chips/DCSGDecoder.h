#pragma once
// The SN76489 family's one-byte write protocol: a latch byte (bit 7 set) selects one of
// eight registers and writes its low bits, a data byte (bit 7 clear) writes the latched
// register's high bits. The decoder turns bytes into calls on a listener.
#include <cstdint>

class ChipDecoderListener {
 public:
  // Channel 3 is the noise channel.
  virtual void setVolume(int channel, int attenuation) = 0;
  virtual void setPeriod(int channel, int value) = 0;
  virtual void setNoiseMode(int channel, int reserved, int white) = 0;
  virtual ~ChipDecoderListener();
};

class DCSGDecoder {
 public:
  explicit DCSGDecoder(int32_t model) : model_(model) {}
  virtual ~DCSGDecoder();

  void setListener(ChipDecoderListener* listener) { listener_ = listener; }
  // Bytes are decoded whatever their order; a data byte before any latch byte applies
  // to register 0 (tone 1's period).
  void decode(uint8_t byte);

 protected:
  int32_t model_;

 private:
  void noiseControl(uint8_t byte);

  ChipDecoderListener* listener_ = nullptr;
  uint8_t latched_ = 0;
  int32_t periods_[3] = {};
};
