#pragma once
// Receivers of the GUI main loop's timer expiries and descriptor readiness. GUI thread.

class TimerListener {
 public:
  virtual void onTimer(int id) = 0;

 protected:
  ~TimerListener() = default;
};

class FDListener {
 public:
  virtual void onFD(int fd) = 0;

 protected:
  ~FDListener() = default;
};
