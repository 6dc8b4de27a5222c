// The intro's control from start to end: start-up, the frame loop with its
// animation counters, and the way back to text mode with the sign-off screen.
#pragma once

#include <cstdint>

#include "video/graphics.h"

extern PixelBuffer* FireBuffer;   // the fire, carried from frame to frame
extern PixelBuffer* FrameBuffer;  // composed anew in every frame
extern std::int16_t FrameCount;
extern std::int32_t AngleX, AngleY, AngleZ, ScrollX;

// Runs the intro until a key goes down, then ends the process (exit code 0,
// or 203 when the heap cannot supply the two buffers).
[[noreturn]] void RunIntro();
