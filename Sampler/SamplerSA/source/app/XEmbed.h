#pragma once
// The embedder's side of XEMBED and the placing of an embedded child, in plain Xlib.
// `display` is an Xlib Display*; windows are X window ids. GUI thread.
#include <cstdint>

namespace xembed {

inline constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
inline constexpr long kProtocolVersion = 1;

// Sends one XEMBED message to `target` (no propagation, empty event mask) and syncs;
// false when the display has no "_XEMBED" atom, in which case nothing is sent.
bool sendMessage(void* display, uint64_t target, long message, long detail, long data1, long data2);
// For an X event that reached the embedding window `own`: a CreateNotify of another
// window maps that window and sends it XEMBED_EMBEDDED_NOTIFY naming `own`. Any other
// event is left alone.
void embedCreatedWindow(void* display, uint64_t own, const void* xevent);
// Moves the second child of `parent`, in the server's order, to (x, y); nothing with
// fewer than two children.
void placeSecondChild(void* display, uint64_t parent, int x, int y);

}  // namespace xembed
