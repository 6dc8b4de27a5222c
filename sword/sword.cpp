#include "sword/sword.h"

#include <cmath>
#include <numbers>

#include "intro/driver.h"
#include "sword/geometry.h"
#include "sword/quad_filler.h"

// Blade (0..11), cross-guard with its two curled ends (12..50), grip (51..54)
// and pommel (55..67). The model's origin lies inside the blade and is the
// point that travels on the circle.
const std::array<MeshQuad, 68> SwordMesh{{
    {{{{0, -55, 6}, {15, -65, 3}, {0, -100, 0}, {-15, -65, 3}}}},  // 0 blade
    {{{{0, -55, -6}, {15, -65, -3}, {0, -100, 0}, {-15, -65, -3}}}},  // 1 blade
    {{{{0, 10, 5}, {10, 25, 3}, {15, -65, 3}, {0, -55, 6}}}},  // 2 blade
    {{{{0, 10, -5}, {10, 25, -3}, {15, -65, -3}, {0, -55, -6}}}},  // 3 blade
    {{{{0, 10, 5}, {-10, 25, 3}, {-15, -65, 3}, {0, -55, 6}}}},  // 4 blade
    {{{{0, 10, -5}, {-10, 25, -3}, {-15, -65, -3}, {0, -55, -6}}}},  // 5 blade
    {{{{-10, 25, 3}, {10, 25, 3}, {0, 10, 5}, {0, 10, 5}}}},  // 6 blade
    {{{{-10, 25, -3}, {10, 25, -3}, {0, 10, -5}, {0, 10, -5}}}},  // 7 blade
    {{{{-10, 25, 3}, {-10, 25, -3}, {-15, -65, -3}, {-15, -65, 3}}}},  // 8 blade
    {{{{10, 25, 3}, {10, 25, -3}, {15, -65, -3}, {15, -65, 3}}}},  // 9 blade
    {{{{-15, -65, 3}, {-15, -65, -3}, {0, -100, 0}, {0, -100, 0}}}},  // 10 blade
    {{{{15, -65, 3}, {15, -65, -3}, {0, -100, 0}, {0, -100, 0}}}},  // 11 blade
    {{{{16, 30, 8}, {35, 30, 8}, {35, 25, 8}, {16, 25, 8}}}},  // 12 cross-guard
    {{{{35, 30, -8}, {16, 30, -8}, {16, 25, -8}, {35, 25, -8}}}},  // 13 cross-guard
    {{{{16, 30, 8}, {0, 30, 8}, {0, 25, 8}, {16, 25, 8}}}},  // 14 cross-guard
    {{{{0, 30, -8}, {16, 30, -8}, {16, 25, -8}, {0, 25, -8}}}},  // 15 cross-guard
    {{{{-35, 30, 8}, {-16, 30, 8}, {-16, 25, 8}, {-35, 25, 8}}}},  // 16 cross-guard
    {{{{-35, 30, -8}, {-16, 30, -8}, {-16, 25, -8}, {-35, 25, -8}}}},  // 17 cross-guard
    {{{{-16, 30, 8}, {0, 30, 8}, {0, 25, 8}, {-16, 25, 8}}}},  // 18 cross-guard
    {{{{-16, 30, -8}, {0, 30, -8}, {0, 25, -8}, {-16, 25, -8}}}},  // 19 cross-guard
    {{{{-35, 25, 8}, {-35, 25, -8}, {-10, 25, -8}, {-10, 25, 8}}}},  // 20 cross-guard
    {{{{35, 25, 8}, {35, 25, -8}, {10, 25, -8}, {10, 25, 8}}}},  // 21 cross-guard
    {{{{-35, 30, 8}, {-35, 30, -8}, {-35, 25, -8}, {-35, 25, 8}}}},  // 22 cross-guard
    {{{{35, 30, 8}, {35, 30, -8}, {35, 25, -8}, {35, 25, 8}}}},  // 23 cross-guard
    {{{{-10, 25, 3}, {-10, 25, 8}, {10, 25, 8}, {10, 25, 3}}}},  // 24 cross-guard
    {{{{-10, 25, -3}, {-10, 25, -8}, {10, 25, -8}, {10, 25, -3}}}},  // 25 cross-guard
    {{{{-35, 30, 8}, {-35, 30, -8}, {35, 30, -8}, {35, 30, 8}}}},  // 26 cross-guard
    {{{{35, 30, -8}, {35, 30, 8}, {40, 26, 8}, {40, 26, -8}}}},  // 27 cross-guard
    {{{{40, 26, -8}, {40, 26, 8}, {40, 22, 8}, {40, 22, -8}}}},  // 28 cross-guard
    {{{{40, 22, -8}, {40, 22, 8}, {35, 18, 8}, {35, 18, -8}}}},  // 29 cross-guard
    {{{{35, 18, 8}, {35, 18, -8}, {30, 18, -8}, {30, 18, 8}}}},  // 30 cross-guard
    {{{{30, 18, -8}, {30, 18, 8}, {25, 22, 8}, {25, 22, -8}}}},  // 31 cross-guard
    {{{{25, 22, -8}, {25, 22, 8}, {25, 25, 8}, {25, 25, -8}}}},  // 32 cross-guard
    {{{{40, 26, 8}, {35, 30, 8}, {35, 18, 8}, {40, 22, 8}}}},  // 33 cross-guard
    {{{{40, 26, -8}, {35, 30, -8}, {35, 18, -8}, {40, 22, -8}}}},  // 34 cross-guard
    {{{{35, 25, 8}, {30, 25, 8}, {30, 18, 8}, {35, 18, 8}}}},  // 35 cross-guard
    {{{{35, 25, -8}, {30, 25, -8}, {30, 18, -8}, {35, 18, -8}}}},  // 36 cross-guard
    {{{{30, 25, 8}, {25, 25, 8}, {25, 22, 8}, {30, 18, 8}}}},  // 37 cross-guard
    {{{{30, 25, -8}, {25, 25, -8}, {25, 22, -8}, {30, 18, -8}}}},  // 38 cross-guard
    {{{{-35, 37, 8}, {-40, 33, 8}, {-40, 29, 8}, {-35, 25, 8}}}},  // 39 cross-guard
    {{{{-35, 37, -8}, {-40, 33, -8}, {-40, 29, -8}, {-35, 25, -8}}}},  // 40 cross-guard
    {{{{-35, 25, 8}, {-35, 25, -8}, {-40, 29, -8}, {-40, 29, 8}}}},  // 41 cross-guard
    {{{{-40, 29, -8}, {-40, 29, 8}, {-40, 33, 8}, {-40, 33, -8}}}},  // 42 cross-guard
    {{{{-35, 37, 8}, {-35, 37, -8}, {-40, 33, -8}, {-40, 33, 8}}}},  // 43 cross-guard
    {{{{-30, 37, 8}, {-35, 37, 8}, {-35, 30, 8}, {-30, 30, 8}}}},  // 44 cross-guard
    {{{{-30, 37, -8}, {-35, 37, -8}, {-35, 30, -8}, {-30, 30, -8}}}},  // 45 cross-guard
    {{{{-30, 37, -8}, {-30, 37, 8}, {-35, 37, 8}, {-35, 37, -8}}}},  // 46 cross-guard
    {{{{-25, 33, -8}, {-25, 33, 8}, {-30, 37, 8}, {-30, 37, -8}}}},  // 47 cross-guard
    {{{{-25, 33, -8}, {-25, 33, 8}, {-25, 30, 8}, {-25, 30, -8}}}},  // 48 cross-guard
    {{{{-25, 33, 8}, {-30, 37, 8}, {-30, 30, 8}, {-25, 30, 8}}}},  // 49 cross-guard
    {{{{-25, 33, -8}, {-30, 37, -8}, {-30, 30, -8}, {-25, 30, -8}}}},  // 50 cross-guard
    {{{{-5, 30, 5}, {-5, 30, -5}, {-3, 70, -3}, {-3, 70, 3}}}},  // 51 grip
    {{{{5, 30, 5}, {5, 30, -5}, {3, 70, -3}, {3, 70, 3}}}},  // 52 grip
    {{{{-5, 30, 5}, {5, 30, 5}, {3, 70, 3}, {-3, 70, 3}}}},  // 53 grip
    {{{{-5, 30, -5}, {5, 30, -5}, {3, 70, -3}, {-3, 70, -3}}}},  // 54 grip
    {{{{-2, 70, 2}, {-2, 70, -2}, {-4, 76, -4}, {-4, 76, 4}}}},  // 55 pommel
    {{{{2, 70, 2}, {2, 70, -2}, {4, 76, -4}, {4, 76, 4}}}},  // 56 pommel
    {{{{2, 70, 2}, {-2, 70, 2}, {-4, 76, 4}, {4, 76, 4}}}},  // 57 pommel
    {{{{2, 70, -2}, {-2, 70, -2}, {4, 76, -4}, {4, 76, -4}}}},  // 58 pommel
    {{{{4, 76, 4}, {4, 80, 4}, {-4, 80, 4}, {-4, 76, 4}}}},  // 59 pommel
    {{{{4, 76, -4}, {4, 80, -4}, {-4, 80, -4}, {-4, 76, -4}}}},  // 60 pommel
    {{{{4, 76, -4}, {4, 76, 4}, {4, 80, 4}, {4, 80, -4}}}},  // 61 pommel
    {{{{-4, 76, -4}, {-4, 76, 4}, {-4, 80, 4}, {-4, 80, -4}}}},  // 62 pommel
    {{{{4, 80, 4}, {4, 80, -4}, {2, 84, -2}, {2, 84, 2}}}},  // 63 pommel
    {{{{-4, 80, 4}, {-4, 80, -4}, {-2, 84, -2}, {-2, 84, 2}}}},  // 64 pommel
    {{{{4, 80, 4}, {-4, 80, 4}, {-2, 84, 2}, {2, 84, 2}}}},  // 65 pommel
    {{{{4, 80, -4}, {-4, 80, -4}, {-2, 84, -2}, {2, 84, -2}}}},  // 66 pommel
    {{{{2, 84, -2}, {2, 84, 2}, {-2, 84, 2}, {-2, 84, -2}}}},  // 67 pommel
}};

std::array<std::int16_t, 68> FaceDepth{};
std::array<std::uint8_t, 68> FaceOrder{};

namespace {

constexpr std::size_t QuadCount = 68;
constexpr std::int16_t DepthBelowEveryKey = -1000;
constexpr double CircleRadius = 30.0;
constexpr std::int16_t CircleCentreX = 160;
constexpr std::int16_t CircleCentreY = 100;

std::array<std::uint8_t, QuadCount> FaceTaken{};

struct ScreenPoint {
    std::int16_t x, y;
};

struct TurnedPoint {
    std::int16_t x, y, z;
};

TurnedPoint TurnCorner(const MeshPoint& corner) {
    TurnedPoint point{static_cast<std::int16_t>(corner.x), static_cast<std::int16_t>(corner.y),
                      static_cast<std::int16_t>(corner.z)};
    RotatePoint(point.x, point.y, point.z, static_cast<Angle>(AngleX), static_cast<Angle>(AngleY),
                static_cast<Angle>(AngleZ));
    return point;
}

void ComputeFaceDepths() {
    for (std::size_t f = 0; f < QuadCount; ++f) {
        FaceDepth[f] = 0;
        for (const MeshPoint& corner : SwordMesh[f].corners) {
            FaceDepth[f] = static_cast<std::int16_t>(FaceDepth[f] + TurnCorner(corner).z);
        }
    }
}

// Selection by largest key; a later quad with an equal key does not replace
// the first one met, so ties stay in ascending index order.
void OrderFaces() {
    FaceTaken.fill(0);
    for (std::size_t k = 0; k < QuadCount; ++k) {
        std::int16_t best = DepthBelowEveryKey;
        for (std::size_t f = 0; f < QuadCount; ++f) {
            if (FaceDepth[f] > best && FaceTaken[f] == 0) {
                best = FaceDepth[f];
                FaceOrder[k] = static_cast<std::uint8_t>(f);
            }
        }
        FaceTaken[FaceOrder[k]] = 1;
    }
}

ScreenPoint PlaceCorner(const MeshPoint& corner, ScreenPoint offset) {
    const TurnedPoint turned = TurnCorner(corner);
    ScreenPoint screen{};
    ProjectPoint(turned.x, turned.y, turned.z, screen.x, screen.y);
    return ScreenPoint{static_cast<std::int16_t>(screen.x + offset.x), static_cast<std::int16_t>(screen.y + offset.y)};
}

void DrawQuad(const MeshQuad& quad, ScreenPoint offset) {
    const ScreenPoint p0 = PlaceCorner(quad.corners[0], offset);
    const ScreenPoint p1 = PlaceCorner(quad.corners[1], offset);
    const ScreenPoint p2 = PlaceCorner(quad.corners[2], offset);
    const ScreenPoint p3 = PlaceCorner(quad.corners[3], offset);
    FillQuad(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, *FrameBuffer);
}

}  // namespace

// Clockwise on the screen, since screen y grows downward.
void CircleOffset(std::int16_t frameCount, std::int16_t& dx, std::int16_t& dy) {
    const double theta = static_cast<double>(frameCount) * std::numbers::pi / 180.0;
    dx = static_cast<std::int16_t>(std::lround(CircleRadius * std::cos(theta)) + CircleCentreX);
    dy = static_cast<std::int16_t>(std::lround(CircleRadius * std::sin(theta)) + CircleCentreY);
}

// Painter's order: from the smallest key to the largest, so among equal keys
// the lowest index is filled last, on top.
void RenderSword() {
    ComputeFaceDepths();
    OrderFaces();
    ScreenPoint offset{};
    CircleOffset(FrameCount, offset.x, offset.y);
    for (std::size_t k = 0; k < QuadCount; ++k) {
        DrawQuad(SwordMesh[FaceOrder[QuadCount - 1 - k]], offset);
    }
}
