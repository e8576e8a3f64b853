// Out-of-line destructor: the interface's vtable is emitted once, here.
#include "media/VirtualFile.h"

namespace zelvane {

VirtualFile::~VirtualFile() = default;

}  // namespace zelvane
