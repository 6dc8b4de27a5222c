// The fire that fills the background of every frame. It lives in the fire
// buffer and is advanced once per frame; a band of it is stretched over the
// whole frame.
#pragma once

#include "video/graphics.h"

// 601 sparks of heat 255 at random offsets 60000..61999 of fire.
void SeedSparks(PixelBuffer& fire);

// One propagation step over rows 0..197 of fire, in place.
void BurnFire(PixelBuffer& fire);

// Fire rows 135..185 copied over all of frame, each row four times.
void StretchFire(const PixelBuffer& fire, PixelBuffer& frame);
