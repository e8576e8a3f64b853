#pragma once
// The engine's message boxes (HOSTOP_MESSAGE_BOX), answered alike by every engine callback
// of a plug-in module: always logged, and a warning or an error (a file the instrument
// refused, chips it leaves silent) also shown to the user.
#include <cstdint>

namespace zelvane {

// Start-up runs on the host's main thread (plug-in creation is a main-thread call in
// both formats): the thread it last ran on is the one that shows boxes, so that a box is
// never started from the audio thread, whatever thread the engine calls back from.
// Control thread.
void rememberMainThread();

// Writes an "I:" line "ENGINE INFO: Title:", "ENGINE WARNING: Title:" or "ENGINE ERROR:
// Title:" for kind 0, 1 or 2, then one with the title, " Content:" and the content (null
// texts read as empty; both shown escaped, as shownText writes them). Kinds 1 and 2 are
// also shown in the information box, titled with the title, when the call comes on the
// main thread; an error stays until the user dismisses it. Any thread.
void tellEngineMessage(const void* title, const void* content, int32_t kind);

}  // namespace zelvane
