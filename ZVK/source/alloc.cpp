// Default memory functions of the array allocation helpers.
#include <cstdlib>

#include "ZVK/alloc"

namespace zelvane {

void* defaultCalloc(size_t bytes) { return calloc(bytes, 1); }
void defaultFree(void* block) { free(block); }
void* defaultRealloc(void* block, size_t bytes) { return realloc(block, bytes); }

}  // namespace zelvane
