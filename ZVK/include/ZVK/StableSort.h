#pragma once
// Putting a block's events in time order: stable, in place and without allocation, so
// the audio thread may call it, and quick for the nearly ordered lists that hosts and
// devices hand over. Any thread.
#include <iterator>
#include <utility>

namespace zelvane {

// Orders [first, last) by key(element); elements with equal keys keep their order.
template <std::bidirectional_iterator Iterator, class Key>
void stableSortByKey(Iterator first, Iterator last, Key key) {
  if (first == last) return;
  for (Iterator i = std::next(first); i != last; ++i) {
    auto moving = std::move(*i);
    const auto movingKey = key(moving);
    Iterator j = i;
    for (; j != first; --j) {
      const Iterator before = std::prev(j);
      if (!(movingKey < key(*before))) break;
      *j = std::move(*before);
    }
    *j = std::move(moving);
  }
}

}  // namespace zelvane
