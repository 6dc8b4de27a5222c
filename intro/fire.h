// The fire that fills the background of every frame. It lives in FireBuffer
// and is advanced once per frame; a band of it is stretched over FrameBuffer.
#pragma once

// 601 sparks of heat 255 at random offsets 60000..61999 of FireBuffer.
void SeedSparks();

// One propagation step over rows 0..197 of FireBuffer, in place.
void BurnFire();

// Fire rows 135..185 copied over all of FrameBuffer, each row four times.
void StretchFire();
