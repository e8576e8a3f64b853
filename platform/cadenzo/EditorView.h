#pragma once
// The engine's editor view: the instrument's emulated screen in an X11 child window of
// the host's window, redrawn on a timer that the host runs for it. The host's timers and
// descriptors are asked for, and given back, through the host callback of the instance
// the view belongs to. Every operation runs on the host's main thread and is the only
// place the view calls the host from. Control thread.
#include <cstdint>
#include <memory>
#include <vector>

namespace cadenzo {

class EngineInstance;
class X11Window;

class EditorView {
 public:
  static constexpr int32_t kWidth = 640;
  static constexpr int32_t kHeight = 480;
  static constexpr int32_t kFrameTimerId = 1;
  static constexpr int32_t kFramePeriodMs = 40;
  static constexpr int32_t kMaxSide = 4096;

  explicit EditorView(EngineInstance* owner);
  // Hands back every timer and descriptor the host still runs for the view.
  ~EditorView();
  EditorView(const EditorView&) = delete;
  EditorView& operator=(const EditorView&) = delete;

  EngineInstance* owner() const { return owner_; }
  // Opcodes 21 and 22: while attached the view shows the owner's canvas.
  int32_t attach(EngineInstance* instance);
  int32_t detach(EngineInstance* instance);
  // The owner is being destroyed: no more callbacks nor canvas.
  void forgetOwner(EngineInstance* instance);

  // Opcode 25: opens the window inside `parent`, then asks for the descriptor and timer.
  int32_t open(uint64_t parent);
  // Opcodes 26 and 43 (`descriptor` < 0 for 26).
  int32_t handleEvents(int32_t descriptor);
  // Opcode 44.
  int32_t timerElapsed(int32_t timerId);
  // Opcode 27.
  int32_t size(uint32_t* height, uint32_t* width) const;
  // Test hook: the next timer tick resizes the view and asks the host for the new size.
  int32_t requestResize(int32_t width, int32_t height);

 private:
  void close();
  void draw();
  bool callHost(int32_t id, int32_t i1, int32_t i2);

  EngineInstance* owner_;
  bool attached_ = false;
  std::unique_ptr<X11Window> window_;
  std::vector<int32_t> timers_;       // started by the host for this view
  std::vector<int32_t> descriptors_;  // watched by the host for this view
  int32_t width_ = kWidth;
  int32_t height_ = kHeight;
  int32_t pendingWidth_ = 0;  // 0: no resize asked for
  int32_t pendingHeight_ = 0;
  uint64_t shownCanvas_ = 0;
  bool frameShown_ = false;
  std::vector<uint32_t> frame_;
};

}  // namespace cadenzo
