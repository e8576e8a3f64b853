#pragma once
// Storage handed between threads: a vector reserved on a control thread takes the place
// of one the audio thread fills, without allocating there, and the storage it replaced
// goes back to be freed where the room was made.
#include <vector>

namespace QNT {

// Gives `owned` the storage of `room` when that is larger, keeping owned's elements, and
// leaves the smaller storage in room, empty. Allocates nothing.
template <class T>
void adoptRoom(std::vector<T>& owned, std::vector<T>& room) {
  if (room.capacity() <= owned.capacity()) return;
  room.assign(owned.begin(), owned.end());
  owned.swap(room);
  room.clear();
}

}  // namespace QNT
