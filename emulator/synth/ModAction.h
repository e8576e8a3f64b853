#pragma once
// One step-modulator slot at work in one source block: the runtimes (one per voice of a
// per-voice destination, else one) that the routes naming STEP<n> read. Built by the
// route builder, owned by the source block. Same thread and locking as the runtimes.
#include <cstdint>
#include <memory>
#include <vector>

#include "synth/ModActionParent.h"
#include "synth/ModActionVoice.h"

namespace zelvane {
class QuantumManager;
}

namespace QNT {

class AutomSlot;
class AutomSlotZone;
class PitchProvider;
class SyncProvider;

class ModAction : public ModActionParent {
 public:
  // count runtimes of the class that the block's identifier names; none for an unknown
  // block. Control thread.
  ModAction(uint64_t voiceCount, uint8_t* dataBlock, bool bipolar, uint64_t slotIndex);
  ~ModAction() override;
  ModAction(const ModAction&) = delete;
  ModAction& operator=(const ModAction&) = delete;

  // Seconds of one step of the voice at the slot's timing mode. Audio thread.
  float stepSeconds(uint64_t voice) override;

  // Audio thread, all of them.
  void restartAll();
  // Out-of-range voices act on the first runtime.
  void restartVoice(uint64_t voice);
  void setGate(uint64_t voice, bool held);
  void setAllActive(bool on);
  // Jumps the voice to the step of the host's position in the bar; returns the samples
  // until the next step.
  uint64_t syncToSongPosition(uint64_t voice, double rate);

  ModActionVoice* voice(uint64_t v) const { return v < voices.size() ? voices[v].get() : nullptr; }

  AutomSlotZone* zone = nullptr;
  AutomSlot* slot = nullptr;
  uint8_t* block = nullptr;  // engine memory, not owned
  int64_t blockIndex = -1;
  uint64_t slotIndex = 0;
  std::vector<std::unique_ptr<ModActionVoice>> voices;
  SyncProvider* sync = nullptr;  // not owned; null: free tempo
  PitchProvider* pitch = nullptr;  // not owned
  zelvane::QuantumManager* timers = nullptr;  // not owned

 private:
  ModActionVoice* voiceOrFirst(uint64_t v) const;
};

}  // namespace QNT
