// Random frames and their comparison, for the checks of the fast paths
// against their straightforward forms, natively and in the page's wasm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

#include "platform/ports.h"
#include "video/graphics.h"

namespace pixel_fixtures {

using Random = std::mt19937;

inline std::uint8_t RandomByte(Random& random) { return static_cast<std::uint8_t>(random() & 0xFFU); }

inline void FillRandom(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = RandomByte(random);
    }
}

// Any palette the DAC can hold: each component from 0 to 63, drawn red,
// green, blue, colour after colour.
inline void FillRandomPalette(std::span<DacColour> palette, Random& random) {
    std::uniform_int_distribution<int> component(0, 63);
    for (DacColour& colour : palette) {
        colour = DacColour{static_cast<std::uint8_t>(component(random)), static_cast<std::uint8_t>(component(random)),
                           static_cast<std::uint8_t>(component(random))};
    }
}

// Random bytes where most pixels are zero and the rest take any value, the
// way a fire field looks away from its sparks.
inline void FillSparse(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = random() % 4 == 0 ? RandomByte(random) : 0;
    }
}

// The position of the first byte that differs, or -1, so a failure names it.
inline int FirstDifference(const PixelBuffer& actual, const PixelBuffer& expected) {
    for (std::size_t p = 0; p < actual.size(); ++p) {
        if (actual[p] != expected[p]) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

}  // namespace pixel_fixtures
