/*
 * Default message-box operations of EditorHost, an unparented information box and a wait on it,
 * plus the process-wide host pointer that setEditorHost stores.
 */
#include "EditorHost.h"

#include "ZVK/Paths.h"

namespace zelvane {

namespace {
EditorHost* g_editorHost = nullptr;
}

void EditorHost::tellUser(const std::string& title, const std::string& text) {
  showInfoMessage(nullptr, title, text, false);
}

bool EditorHost::waitForMessageBoxes() {
  waitForMessageBox();
  return true;
}

EditorHost* editorHost() { return g_editorHost; }
void setEditorHost(EditorHost* host) { g_editorHost = host; }

}  // namespace zelvane
