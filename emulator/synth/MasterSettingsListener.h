#pragma once
// The master settings of the plug-in host (bend range, tuning, voice counts, channel
// mode, ...) as the instrument plug-in hands them to the synth.
#include <cstdint>

namespace zelvane {
class Mutex;
}

namespace QNT {

class NoteTuningSource;

class MasterSettingsListener {
 public:
  virtual ~MasterSettingsListener() = default;

  // Cents of a full pitch bend; taken by the voices at the next bend. Any thread.
  virtual void setBendRange(float cents) = 0;
  // Control thread, under the instrument's lock.
  virtual void setMasterTune(float cents) = 0;
  // Control thread, under the instrument's lock.
  virtual void setAllVoiceCounts(uint64_t count) = 0;
  // Any thread.
  virtual void setMonoRetrigger(bool on) = 0;
  // Any thread.
  virtual void setVelocitySensitivity(float sensitivity) = 0;
  // Not owned; null: equal temperament. Any thread.
  virtual void setTuningSource(NoteTuningSource* source) = 0;
  // Control thread, under the instrument's lock.
  virtual void setChannelMode(int32_t mode) = 0;
  // Any thread.
  virtual void setFixedNote(uint8_t note) = 0;
  // Any thread.
  virtual void setMonoKeyOn(bool on) = 0;
  // The instrument's own settings, run with the mutex locked. Control thread.
  virtual void instrumentSettingA(uint32_t command, zelvane::Mutex& mutex, double value) = 0;
  virtual void instrumentSettingB(uint32_t command, zelvane::Mutex& mutex, double value) = 0;
};

}  // namespace QNT
