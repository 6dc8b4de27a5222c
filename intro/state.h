// The intro's own state from start-up to exit: its two buffers and its five
// animation counters. Whoever runs the intro owns one of these.
#pragma once

#include <cstdint>

#include "video/graphics.h"

struct IntroState {
    PixelBuffer* fireBuffer = nullptr;   // the fire, carried from frame to frame
    PixelBuffer* frameBuffer = nullptr;  // composed anew in every frame
    std::int16_t frameCount = 0;         // the number of the frame being drawn, in 16 bits
    std::int32_t angleX = 0, angleY = 0, angleZ = 0;
    std::int32_t scrollX = 320;          // the message's left edge
};
