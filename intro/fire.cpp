#include "intro/fire.h"

#include <cstring>

#include "intro/driver.h"
#include "platform/random.h"

namespace {

constexpr int SparkCount = 601;
constexpr std::size_t SparkAreaStart = 60000;  // row 187, column 160
constexpr std::uint16_t SparkAreaBytes = 2000;

constexpr std::size_t BurnedBytes = std::size_t{198} * 320;  // rows 198 and 199 stay a cold floor

// The shown band starts at column 1 of fire row 135.
constexpr std::size_t ShownFireStart = 135 * 320 + 1;

}  // namespace

void SeedSparks() {
    PixelBuffer& fire = *FireBuffer;
    for (int spark = 0; spark < SparkCount; ++spark) {
        fire[SparkAreaStart + RandomBelow(SparkAreaBytes)] = 255;
    }
}

// Each pixel becomes the average of itself and three pixels below it, less
// one. All four samples lie at or after the pixel in the buffer, so working in
// place in ascending order reads only values from before the pass.
void BurnFire() {
    std::uint8_t* fire = FireBuffer->data();
    for (std::size_t p = 0; p < BurnedBytes; ++p) {
        const unsigned sum = fire[p] + fire[p + 318] + fire[p + 640] + fire[p + 321];
        unsigned heat = sum / 4;
        if (heat != 0) {
            --heat;
        }
        fire[p] = static_cast<std::uint8_t>(heat);
    }
}

void StretchFire() {
    const std::uint8_t* fire = FireBuffer->data();
    std::uint8_t* frame = FrameBuffer->data();
    for (std::size_t row = 0; row < 200; ++row) {
        std::memcpy(frame + row * 320, fire + ShownFireStart + (row / 4) * 320, 320);
    }
}
