#include "platform/random.h"

namespace {

// A 32-bit linear congruential generator; the top bits of state x range give
// a uniform value without the bias of a remainder.
std::uint32_t state = 0;

}  // namespace

void RandomReset() { state = 0; }

std::uint16_t RandomBelow(std::uint16_t range) {
    state = state * 134775813U + 1U;
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(state) * range) >> 32);
}
