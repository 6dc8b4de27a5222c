// The emulated PC as a whole.
#pragma once

#include <cstddef>

#include "platform/heap.h"

// Powers the machine on afresh: blank displays in text mode 03h, a black DAC,
// an empty keyboard buffer and the port holding the release of the key that
// started the program, the generator at its start state, an empty heap of the
// given capacity and the default handlers.
void ResetMachine(std::size_t heapBytes = DefaultHeapBytes);
