/*
 * Xlib helpers for the embedding window. Each takes the display as void* and casts it back, so
 * callers need no X11 headers. embedCreatedWindow uses sendMessage to tell a newly created window
 * it is embedded, while placeSecondChild only moves windows.
 */
#include "XEmbed.h"

#include <X11/Xlib.h>

namespace xembed {

bool sendMessage(void* display, uint64_t target, long message, long detail, long data1, long data2) {
  Display* x = static_cast<Display*>(display);
  // With only_if_exists True the atom is looked up and not created, so 0 means no client made it
  // and nothing is sent.
  const Atom atom = XInternAtom(x, "_XEMBED", True);
  if (atom == 0) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = target;
  event.xclient.message_type = atom;
  event.xclient.format = 32;
  // XEMBED's layout: time, message, detail, data1, data2, each a 32-bit-format long.
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = message;
  event.xclient.data.l[2] = detail;
  event.xclient.data.l[3] = data1;
  event.xclient.data.l[4] = data2;
  XSendEvent(x, target, False, NoEventMask, &event);
  // XSync waits until the server has handled the event, not merely until it is flushed.
  XSync(x, False);
  return true;
}

void embedCreatedWindow(void* display, uint64_t own, const void* xevent) {
  const XEvent& event = *static_cast<const XEvent*>(xevent);
  if (event.type != CreateNotify) return;
  const Window created = event.xcreatewindow.window;
  if (created == own) return;
  XMapWindow(static_cast<Display*>(display), created);
  sendMessage(display, created, kEmbeddedNotify, 0, long(own), kProtocolVersion);
}

void placeSecondChild(void* display, uint64_t parent, int x, int y) {
  Display* connection = static_cast<Display*>(display);
  Window root = 0, parentOfParent = 0, *children = nullptr;
  unsigned int count = 0;
  // XQueryTree lists children from bottom to top of the stacking order, so index 1 is the second
  // from the bottom.
  if (!XQueryTree(connection, parent, &root, &parentOfParent, &children, &count)) return;
  if (count >= 2) {
    XMoveWindow(connection, children[1], x, y);
    XFlush(connection);
  }
  // The list is freed whenever one was returned, including when there were fewer than two
  // children.
  if (children) XFree(children);
}

}  // namespace xembed
