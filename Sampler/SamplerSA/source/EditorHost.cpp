#include "EditorHost.h"

namespace zelvane {

namespace {
EditorHost* g_editorHost = nullptr;
}

EditorHost* editorHost() { return g_editorHost; }
void setEditorHost(EditorHost* host) { g_editorHost = host; }

}  // namespace zelvane
