// Out-of-line destructor: the interface's vtable is emitted once, here.
#include "chips/ChipEmu.h"

ChipEmu::~ChipEmu() = default;
