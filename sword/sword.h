// The sword: a model of 68 quads, ordered far to near every frame and filled
// in front of everything while its centre travels on a circle.
#pragma once

#include <array>
#include <cstdint>

#include "sword/geometry.h"
#include "video/graphics.h"

struct MeshPoint {
    std::int32_t x, y, z;
};
struct MeshQuad {
    std::array<MeshPoint, 4> corners;
};

extern const std::array<MeshQuad, 68> SwordMesh;

// Everything a frame's sword depends on: the three angles and the frame
// number, which sets where on its circle the sword stands.
struct SwordPose {
    Angle angleX, angleY, angleZ;
    std::int16_t frameCount;
};

// Each quad's depth key: the sum of its four turned z values.
std::array<std::int16_t, 68> FaceDepths(const SwordPose& pose);

// Face numbers, back to front: largest depth key first, ties in ascending
// face number.
std::array<std::uint8_t, 68> OrderFaces(const SwordPose& pose);

// Where the model's origin stands on the screen in the frame with this
// frame count: read as degrees on a circle of radius 30 around (160, 100).
void CircleOffset(std::int16_t frameCount, std::int16_t& dx, std::int16_t& dy);

// Fills the quads into frame back to front, the last drawn on top.
void RenderSword(const SwordPose& pose, PixelBuffer& frame);
