// Decoding of the SN76489 byte protocol.
#include "chips/DCSGDecoder.h"

ChipDecoderListener::~ChipDecoderListener() = default;

DCSGDecoder::~DCSGDecoder() = default;

void DCSGDecoder::decode(uint8_t byte) {
  const bool latch = byte & 0x80;
  // Data bytes keep the latched register, and it is updated even with no listener.
  if (latch) latched_ = (byte >> 4) & 7;
  if (!listener_) return;
  switch (latched_) {
    case 0:
    case 2:
    case 4: {
      int32_t& period = periods_[latched_ / 2];
      // Latch bytes replace the low 4 bits and data bytes the high 6: 0x123 with latch 0x85 gives
      // 0x125, then data 0x3F gives 0x3F5.
      period = latch ? (period & 0x3F0) | (byte & 0x0F) : ((byte & 0x3F) << 4) | (period & 0x0F);
      listener_->setPeriod(latched_ / 2, period);
      break;
    }
    case 6:
      noiseControl(byte);
      break;
    default:  // 1, 3, 5, 7: attenuation; register 7 is the noise channel's
      listener_->setVolume((latched_ - 1) / 2, byte & 0x0F);
      break;
  }
}

void DCSGDecoder::noiseControl(uint8_t byte) {
  // Bits 0-1 of the byte pick the rate, and bit 2 picks the white mode.
  static const int kRates[4] = {16, 32, 64, 0};  // 0: follow tone 3
  listener_->setPeriod(3, kRates[byte & 3]);
  listener_->setNoiseMode(3, 0, (byte >> 2) & 1);
}
