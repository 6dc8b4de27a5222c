// The softening of the message band: a whole-frame step that runs after the
// message and the logo are drawn.
#pragma once

#include "video/graphics.h"

// Softens rows 160..198 of frame in place, in ascending order.
void SmoothBand(PixelBuffer& frame);
