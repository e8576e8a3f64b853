/*
 * Keeps one X11 window per view and repaints it from the owner's canvas block only when something
 * has changed: window events, a new canvas version or a resize. The host drives the view: open
 * registers the window's descriptor and the frame timer through the owner's host callback, and the
 * descriptor, idle and timer calls then drain events and redraw. close runs from the destructor
 * and from every open, and hands back what was registered.
 */
#include "EditorView.h"

#include <algorithm>

#include "CanvasPicture.h"
#include "EngineInstance.h"
#include "X11Window.h"

namespace cadenzo {

EditorView::EditorView(EngineInstance* owner) : owner_(owner) {}

EditorView::~EditorView() { close(); }

bool EditorView::callHost(int32_t id, int32_t i1, int32_t i2) {
  return owner_ && owner_->callHost(id, nullptr, nullptr, i1, i2, 0, 0.0f, nullptr);
}

int32_t EditorView::attach(EngineInstance* instance) {
  // A view bound to one instance refuses any other; once its owner has been forgotten, the first
  // instance that attaches becomes the owner.
  if (!instance || (owner_ && owner_ != instance)) return kStatusRefused;
  owner_ = instance;
  attached_ = true;
  frameShown_ = false;
  return 0;
}

int32_t EditorView::detach(EngineInstance* instance) {
  if (!attached_ || instance != owner_) return kStatusRefused;
  attached_ = false;  // the owner stays: closing still hands its timers back through it
  return 0;
}

void EditorView::forgetOwner(EngineInstance* instance) {
  if (owner_ != instance) return;
  owner_ = nullptr;
  attached_ = false;
}

void EditorView::close() {
  // Timers and descriptors go back through the owner's callback; with the owner forgotten,
  // callHost returns false and the lists are simply cleared.
  for (int32_t id : timers_) callHost(zelvane::HOSTOP_STOP_TIMER, id, 0);
  for (int32_t descriptor : descriptors_) callHost(zelvane::HOSTOP_REMOVE_FD, descriptor, 0);
  timers_.clear();
  descriptors_.clear();
  window_.reset();
  frameShown_ = false;
}

int32_t EditorView::open(uint64_t parent) {
  close();  // a second open replaces the first window
  window_ = X11Window::open(parent, width_, height_);
  if (!window_) return kStatusRefused;
  const int descriptor = window_->descriptor();
  descriptors_.push_back(descriptor);
  callHost(zelvane::HOSTOP_ADD_FD, descriptor, 0);
  timers_.push_back(kFrameTimerId);
  callHost(zelvane::HOSTOP_START_TIMER, kFrameTimerId, kFramePeriodMs);
  return 0;
}

int32_t EditorView::handleEvents(int32_t descriptor) {
  if (!window_) return kStatusNotActivated;
  // The idle opcode passes -1, which accepts any descriptor; a given descriptor must be the
  // window's own.
  if (descriptor >= 0 && descriptor != window_->descriptor()) return kStatusBadArgument;
  if (window_->drainEvents()) frameShown_ = false;
  if (!frameShown_) draw();
  return window_->lost() ? kStatusRefused : 0;
}

int32_t EditorView::timerElapsed(int32_t timerId) {
  if (std::find(timers_.begin(), timers_.end(), timerId) == timers_.end()) return kStatusBadArgument;
  if (owner_) owner_->deliverNotifications();
  // A resize from requestResize takes effect on the next tick, even with no window open, and the
  // host is then told the new size.
  if (pendingWidth_ > 0) {
    width_ = pendingWidth_;
    height_ = pendingHeight_;
    pendingWidth_ = pendingHeight_ = 0;
    if (window_) window_->resize(width_, height_);
    frameShown_ = false;
    callHost(zelvane::HOSTOP_RESIZE, width_, height_);
  }
  if (!window_) return 0;
  if (window_->drainEvents()) frameShown_ = false;
  // The owner's blockChanged raises the canvas version, so a version other than the one shown
  // means a newer picture.
  if (owner_ && attached_ && owner_->canvasVersion() != shownCanvas_) frameShown_ = false;
  if (!frameShown_) draw();
  return window_->lost() ? kStatusRefused : 0;
}

void EditorView::draw() {
  if (!window_ || window_->lost()) return;
  const OvkaDataBlock* canvas = nullptr;
  // When the view is detached or has no owner, the canvas stays null and drawCanvas paints the
  // frame black.
  if (owner_ && attached_) {
    shownCanvas_ = owner_->canvasVersion();
    canvas = owner_->canvasBlock();
  }
  drawCanvas(canvas, width_, height_, frame_);
  window_->show(frame_.data(), width_, height_);
  frameShown_ = true;
}

// Height comes before width, matching the order of the opcode's two pointers.
int32_t EditorView::size(uint32_t* height, uint32_t* width) const {
  if (!height || !width) return kStatusBadArgument;
  *height = static_cast<uint32_t>(height_);
  *width = static_cast<uint32_t>(width_);
  return 0;
}

int32_t EditorView::requestResize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return kStatusBadArgument;
  pendingWidth_ = width;
  pendingHeight_ = height;
  return 0;
}

}  // namespace cadenzo
