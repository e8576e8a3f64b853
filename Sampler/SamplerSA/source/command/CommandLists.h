#pragma once
// The count-then-fill convention of the command interface's lists.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "EngineCommand.h"

namespace zelvane {

// With p null: the number of items to *out (1 when out is null too). With p given:
// min(capacity, items) items to p and their number to *out (1 when out is null).
template <class Item>
int32_t countThenFill(const std::vector<Item>& items, void* p, uint32_t* out, uint32_t capacity) {
  if (!p) {
    if (!out) return KX_ENGINE_RESULT_FAILED;
    *out = static_cast<uint32_t>(items.size());
    return KX_ENGINE_RESULT_OK;
  }
  const size_t count = std::min<size_t>(capacity, items.size());
  std::copy_n(items.begin(), count, static_cast<Item*>(p));
  if (!out) return KX_ENGINE_RESULT_FAILED;
  *out = static_cast<uint32_t>(count);
  return KX_ENGINE_RESULT_OK;
}

}  // namespace zelvane
