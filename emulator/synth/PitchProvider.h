#pragma once
// The frequency a voice plays, for modulators that run at the pitch of their voice.
#include <cstdint>

namespace QNT {

class PitchProvider {
 public:
  // Hz of the voice of the voice manager; 0 when it plays nothing. Audio thread.
  virtual float getFrequency(uint64_t manager, uint64_t voice) = 0;

 protected:
  ~PitchProvider() = default;
};

}  // namespace QNT
