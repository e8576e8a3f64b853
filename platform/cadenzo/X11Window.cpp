/*
 * Opens its own Xlib connection, creates a child of the host's window and copies 0xRRGGBB frames
 * into an XImage kept between frames. Each pixel is converted to the default visual's channel
 * masks. Requests that can fail run under an ErrorTrap. A trapped error or a DestroyNotify for the
 * window sets lost_, after which show and resize do nothing. Connection owns every X resource and
 * frees it in its destructor, so each early return from open releases whatever was made.
 */
#include "X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <cstring>

namespace cadenzo {

namespace {

// Xlib's error handler is process-wide and its default ends the process: it is replaced
// only while this code talks to the server, and the connection is synced before the old
// one returns, so that every error of ours arrives while ours is in place.
thread_local bool t_errorSeen = false;

// Only notes the error in the calling thread's flag, which failed() then reads.
int noteError(Display*, XErrorEvent*) {
  t_errorSeen = true;
  return 0;
}

class ErrorTrap {
 public:
  // The flag is cleared once the handler is in, so errors seen under an earlier trap do not count
  // here.
  explicit ErrorTrap(Display* display) : display_(display), previous_(XSetErrorHandler(&noteError)) {
    t_errorSeen = false;
  }
  // Does not sync itself, so callers call failed() before the trap goes out of scope, as the
  // Connection destructor does.
  ~ErrorTrap() { XSetErrorHandler(previous_); }
  // Syncs and says whether any request since the trap was set failed.
  bool failed() {
    XSync(display_, False);
    return t_errorSeen;
  }

 private:
  Display* display_;
  XErrorHandler previous_;
};

// Where a channel of 8 bits goes in a pixel of the visual.
struct Channel {
  int shift = 0;
  int bits = 0;
};

// Shift is the count of zero bits below the mask, and bits is the width of the run of ones. For
// example, 0xF800 gives shift 11 and bits 5, and 0xFF0000 gives shift 16 and bits 8.
Channel channelOf(unsigned long mask) {
  Channel channel;
  if (!mask) return channel;
  while (!(mask & 1)) {
    mask >>= 1;
    ++channel.shift;
  }
  while (mask & 1) {
    mask >>= 1;
    ++channel.bits;
  }
  return channel;
}

unsigned long place(uint32_t value8, const Channel& channel) {
  if (channel.bits == 0) return 0;
  // Fits the 8-bit value to the channel width: 0xFF becomes 31 in 5 bits and 1020 in 10 bits.
  const unsigned long scaled = channel.bits >= 8 ? value8 << (channel.bits - 8) : value8 >> (8 - channel.bits);
  return scaled << channel.shift;
}

}  // namespace

struct X11Window::Connection {
  Display* display = nullptr;
  Window window = 0;
  GC gc = nullptr;
  Visual* visual = nullptr;
  int depth = 0;
  Channel red, green, blue;
  XImage* image = nullptr;  // the last frame's size; its bytes are ours (malloc)

  void dropImage() {
    if (image) XDestroyImage(image);  // frees the bytes too
    image = nullptr;
  }
  ~Connection() {
    // A connection whose display never opened owns nothing.
    if (!display) return;
    dropImage();
    {
      ErrorTrap trap(display);
      if (gc) XFreeGC(display, gc);
      if (window) XDestroyWindow(display, window);
      // The sync makes errors from freeing a GC or window whose parent already vanished arrive
      // while the trap is in place; the result is not needed.
      trap.failed();
    }
    XCloseDisplay(display);
  }
};

std::unique_ptr<X11Window> X11Window::open(uint64_t parent, int32_t width, int32_t height) {
  auto x = std::make_unique<Connection>();
  x->display = XOpenDisplay(nullptr);
  if (!x->display) return nullptr;
  const int screen = DefaultScreen(x->display);
  x->visual = DefaultVisual(x->display, screen);
  x->depth = DefaultDepth(x->display, screen);
  // Pixels are built from per-channel masks, so other visual classes are refused; the Connection
  // destructor then closes the display.
  if (x->visual->c_class != TrueColor && x->visual->c_class != DirectColor) return nullptr;
  x->red = channelOf(x->visual->red_mask);
  x->green = channelOf(x->visual->green_mask);
  x->blue = channelOf(x->visual->blue_mask);

  ErrorTrap trap(x->display);
  const unsigned long black = BlackPixel(x->display, screen);
  x->window = XCreateSimpleWindow(x->display, static_cast<Window>(parent), 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, black, black);
  // These masks let drainEvents see Expose and the window's own DestroyNotify.
  XSelectInput(x->display, x->window, ExposureMask | StructureNotifyMask);
  x->gc = XCreateGC(x->display, x->window, 0, nullptr);
  XMapWindow(x->display, x->window);
  if (trap.failed()) return nullptr;  // the connection frees what was made, under a trap
  return std::unique_ptr<X11Window>(new X11Window(std::move(x)));
}

X11Window::X11Window(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {}

X11Window::~X11Window() = default;

int X11Window::descriptor() const { return ConnectionNumber(x_->display); }

bool X11Window::drainEvents() {
  ErrorTrap trap(x_->display);
  bool exposed = false;
  // Handles events until the queue is empty; only Expose and the window's own DestroyNotify change
  // the result.
  while (XPending(x_->display) > 0) {
    XEvent event;
    XNextEvent(x_->display, &event);
    if (event.type == Expose) exposed = true;
    if (event.type == DestroyNotify && event.xdestroywindow.window == x_->window) lost_ = true;
  }
  if (trap.failed()) lost_ = true;
  // Once the window is lost, an Expose no longer asks for a frame.
  return exposed && !lost_;
}

void X11Window::show(const uint32_t* pixels, int32_t width, int32_t height) {
  if (lost_ || !pixels || width <= 0 || height <= 0) return;
  Connection& x = *x_;
  // The image is reused while the frame size stays the same and is rebuilt when it changes.
  if (!x.image || x.image->width != width || x.image->height != height) {
    x.dropImage();
    // A null data pointer and a stride of 0 let Xlib compute bytes_per_line, which then sizes the
    // zeroed buffer below.
    x.image = XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0, nullptr,
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (!x.image) return;
    x.image->data = static_cast<char*>(std::calloc(static_cast<size_t>(x.image->bytes_per_line),
                                                   static_cast<size_t>(height)));
    if (!x.image->data) {
      x.dropImage();
      return;
    }
  }
  // Example on a 5-6-5 visual: 0xFF8000 gives red 31 << 11, green 128 >> 2 = 32 placed << 5, and
  // blue 0.
  for (int32_t row = 0; row < height; ++row)
    for (int32_t column = 0; column < width; ++column) {
      const uint32_t rgb = pixels[static_cast<size_t>(row) * static_cast<size_t>(width) + column];
      XPutPixel(x.image, column, row,
                place(rgb >> 16 & 0xFF, x.red) | place(rgb >> 8 & 0xFF, x.green) | place(rgb & 0xFF, x.blue));
    }
  // The trap covers only the transfer; the conversion above touches client memory alone.
  ErrorTrap trap(x.display);
  XPutImage(x.display, x.window, x.gc, x.image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  if (trap.failed()) lost_ = true;
}

void X11Window::resize(int32_t width, int32_t height) {
  if (lost_) return;
  ErrorTrap trap(x_->display);
  // The image is not rebuilt here; show rebuilds it when the next frame's size differs.
  XResizeWindow(x_->display, x_->window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (trap.failed()) lost_ = true;
}

}  // namespace cadenzo
