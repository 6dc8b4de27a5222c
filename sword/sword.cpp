#include "sword/sword.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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

namespace {

constexpr std::size_t QuadCount = 68;
constexpr std::size_t CornersPerQuad = 4;
constexpr std::size_t MostPoints = QuadCount * CornersPerQuad;
constexpr double CircleRadius = 30.0;
constexpr std::int16_t CircleCentreX = 160;
constexpr std::int16_t CircleCentreY = 100;

struct ScreenPoint {
    std::int16_t x, y;
};

struct TurnedPoint {
    std::int16_t x, y, z;
};

using QuadCorners = std::array<std::uint8_t, CornersPerQuad>;

// The mesh's corners as distinct points, each turned and projected once a
// frame, and for every quad corner the point it stands on. A corner's turn
// and projection depend on nothing but its position and the angles, so the
// quads sharing a point share its results.
struct PointTable {
    std::array<MeshPoint, MostPoints> points{};
    std::size_t count = 0;
    std::array<QuadCorners, QuadCount> cornerPoint{};
};

bool SamePosition(const MeshPoint& a, const MeshPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

std::uint8_t PointIndex(PointTable& table, const MeshPoint& corner) {
    for (std::size_t i = 0; i < table.count; ++i) {
        if (SamePosition(table.points[i], corner)) {
            return static_cast<std::uint8_t>(i);
        }
    }
    table.points[table.count] = corner;
    return static_cast<std::uint8_t>(table.count++);
}

PointTable MakePointTable() {
    PointTable table;
    for (std::size_t f = 0; f < QuadCount; ++f) {
        for (std::size_t c = 0; c < CornersPerQuad; ++c) {
            table.cornerPoint[f][c] = PointIndex(table, SwordMesh[f].corners[c]);
        }
    }
    return table;
}

const PointTable& MeshPoints() {
    static const PointTable table = MakePointTable();
    return table;
}

using TurnedPoints = std::array<TurnedPoint, MostPoints>;
using FaceKeys = std::array<std::int16_t, QuadCount>;
using FaceNumbers = std::array<std::uint8_t, QuadCount>;
using ScreenPoints = std::array<ScreenPoint, MostPoints>;

TurnedPoints TurnPoints(const PointTable& table, const SwordPose& pose) {
    TurnedPoints turned;
    for (std::size_t i = 0; i < table.count; ++i) {
        const MeshPoint& point = table.points[i];
        TurnedPoint& t = turned[i];
        t = TurnedPoint{static_cast<std::int16_t>(point.x), static_cast<std::int16_t>(point.y),
                        static_cast<std::int16_t>(point.z)};
        RotatePoint(t.x, t.y, t.z, pose.angleX, pose.angleY, pose.angleZ);
    }
    return turned;
}

FaceKeys ComputeFaceDepths(const PointTable& table, const TurnedPoints& turned) {
    FaceKeys depths{};
    for (std::size_t f = 0; f < QuadCount; ++f) {
        std::int16_t depth = 0;
        for (const std::uint8_t point : table.cornerPoint[f]) {
            depth = static_cast<std::int16_t>(depth + turned[point].z);
        }
        depths[f] = depth;
    }
    return depths;
}

// The order is that of a selection by largest key that starts each search
// from -1000 and keeps the first quad met among equal keys: ties stay in
// ascending index order. No key of this mesh comes near -1000: its
// coordinates stay within 40, 100 and 8, so the three turning stages give at
// most 48, 148 and 196, and a key, four turned z values, stays above -800.
// That selection is then a stable sort from the largest key down, done here
// as a sort of keys made unique by the quad index in their low bits.
FaceNumbers OrderByDepth(const FaceKeys& depths) {
    constexpr unsigned IndexBits = 8;
    std::array<std::uint32_t, QuadCount> sortKeys{};
    for (std::size_t f = 0; f < QuadCount; ++f) {
        const auto fromLargest = static_cast<std::uint32_t>(std::numeric_limits<std::int16_t>::max() - depths[f]);
        sortKeys[f] = (fromLargest << IndexBits) | static_cast<std::uint32_t>(f);
    }
    std::sort(sortKeys.begin(), sortKeys.end());
    FaceNumbers order{};
    for (std::size_t k = 0; k < QuadCount; ++k) {
        order[k] = static_cast<std::uint8_t>(sortKeys[k] & ((1U << IndexBits) - 1));
    }
    return order;
}

void PlacePoints(const PointTable& table, const TurnedPoints& turned, ScreenPoint offset, ScreenPoints& screen) {
    for (std::size_t i = 0; i < table.count; ++i) {
        const TurnedPoint& t = turned[i];
        ScreenPoint projected{};
        ProjectPoint(t.x, t.y, t.z, projected.x, projected.y);
        screen[i] = ScreenPoint{static_cast<std::int16_t>(projected.x + offset.x),
                                static_cast<std::int16_t>(projected.y + offset.y)};
    }
}

void DrawQuad(const QuadCorners& corners, const ScreenPoints& screen, PixelBuffer& frame) {
    const ScreenPoint& p0 = screen[corners[0]];
    const ScreenPoint& p1 = screen[corners[1]];
    const ScreenPoint& p2 = screen[corners[2]];
    const ScreenPoint& p3 = screen[corners[3]];
    FillQuad(p0.x, p0.y, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y, frame);
}

}  // namespace

// Clockwise on the screen, since screen y grows downward.
void CircleOffset(std::int16_t frameCount, std::int16_t& dx, std::int16_t& dy) {
    const double theta = static_cast<double>(frameCount) * std::numbers::pi / 180.0;
    dx = static_cast<std::int16_t>(std::lround(CircleRadius * std::cos(theta)) + CircleCentreX);
    dy = static_cast<std::int16_t>(std::lround(CircleRadius * std::sin(theta)) + CircleCentreY);
}

// Painter's order: from the smallest key to the largest, so among equal keys
// the lowest index is filled last, on top. The point arrays are written for
// the table's points before anything reads them.
void RenderSword(const SwordPose& pose, PixelBuffer& frame) {
    const PointTable& table = MeshPoints();
    const TurnedPoints turned = TurnPoints(table, pose);
    const FaceNumbers order = OrderByDepth(ComputeFaceDepths(table, turned));
    ScreenPoint offset{};
    CircleOffset(pose.frameCount, offset.x, offset.y);
    ScreenPoints screen;
    PlacePoints(table, turned, offset, screen);
    for (std::size_t k = 0; k < QuadCount; ++k) {
        DrawQuad(table.cornerPoint[order[QuadCount - 1 - k]], screen, frame);
    }
}

FaceKeys FaceDepths(const SwordPose& pose) {
    const PointTable& table = MeshPoints();
    return ComputeFaceDepths(table, TurnPoints(table, pose));
}

FaceNumbers OrderFaces(const SwordPose& pose) { return OrderByDepth(FaceDepths(pose)); }
