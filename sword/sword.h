// The sword: a model of 68 quads, ordered far to near every frame and filled
// in front of everything while its centre travels on a circle.
#pragma once

#include <array>
#include <cstdint>

struct MeshPoint {
    std::int32_t x, y, z;
};
struct MeshQuad {
    std::array<MeshPoint, 4> corners;
};

extern const std::array<MeshQuad, 68> SwordMesh;
extern std::array<std::int16_t, 68> FaceDepth;  // sum of the four turned z values
extern std::array<std::uint8_t, 68> FaceOrder;  // quad indices, largest depth first

// Where the model's origin stands on the screen in the frame with this
// FrameCount: read as degrees on a circle of radius 30 around (160, 100).
void CircleOffset(std::int16_t frameCount, std::int16_t& dx, std::int16_t& dy);

void RenderSword();  // reads the angles and FrameCount, draws into *FrameBuffer
