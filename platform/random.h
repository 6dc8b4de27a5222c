// The pseudo-random generator of the emulated PC: the same sequence on every
// run, every platform and every standard library.
#pragma once

#include <cstdint>

// Back to the start state.
void RandomReset();

// A uniform integer in 0 .. range - 1.
std::uint16_t RandomBelow(std::uint16_t range);
