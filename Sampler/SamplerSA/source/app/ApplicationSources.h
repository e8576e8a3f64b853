#pragma once
// The application's side of the main-loop sources: timers and watches for its clients,
// and a 25 ms poll of the one descriptor watched while the application starts, whose
// listener is then called on every poll as well as on readiness. The application shell
// derives from it. GUI thread only.
#include <cstdint>

#include "MainLoopListeners.h"

class ApplicationSources : public TimerListener {
 public:
  static constexpr int kPollIntervalMs = 25;

  int startTimer(TimerListener* listener, int ms);
  void stopTimer(TimerListener* listener, int id);  // an unknown id is ignored
  void watchFD(FDListener* listener, int fd);
  void unwatchFD(FDListener* listener, int fd);
  // Starts the 25 ms poll when a descriptor was watched before; the start-up handler
  // calls it once.
  void startDescriptorPoll();

  void onTimer(int id) override;

  int32_t getPolledFD() const { return polledFD_; }
  int32_t getPollTimerId() const { return pollTimerId_; }

 protected:
  ~ApplicationSources() = default;

 private:
  void stopDescriptorPoll();

  int32_t polledFD_ = -1;
  int32_t pollTimerId_ = -1;
  FDListener* polledFDListener_ = nullptr;
};
