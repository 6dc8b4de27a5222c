#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "sword/geometry.h"
#include "sword/sword.h"

namespace {

using Position = std::tuple<int, int, int>;

Position At(int quad, int corner) {
    const MeshPoint& p = SwordMesh[static_cast<std::size_t>(quad)].corners[static_cast<std::size_t>(corner)];
    return {p.x, p.y, p.z};
}

TEST(SwordMesh, HoldsTheModelAsTransferred) {
    EXPECT_EQ(At(0, 2), Position(0, -100, 0));
    EXPECT_EQ(At(12, 0), Position(16, 30, 8));
    EXPECT_EQ(At(29, 2), Position(35, 18, 8));
    EXPECT_EQ(At(42, 3), Position(-40, 33, -8));
    EXPECT_EQ(At(51, 2), Position(-3, 70, -3));
    EXPECT_EQ(At(57, 2), Position(-4, 76, 4));
    EXPECT_EQ(At(67, 0), Position(2, 84, -2));
    std::set<Position> distinct;
    std::array<int, 3> lowest{};
    std::array<int, 3> highest{};
    for (int q = 0; q < 68; ++q) {
        for (int c = 0; c < 4; ++c) {
            const auto [x, y, z] = At(q, c);
            distinct.insert(At(q, c));
            lowest = {std::min(lowest[0], x), std::min(lowest[1], y), std::min(lowest[2], z)};
            highest = {std::max(highest[0], x), std::max(highest[1], y), std::max(highest[2], z)};
        }
    }
    EXPECT_EQ(distinct.size(), 89U);
    EXPECT_EQ(lowest, (std::array{-40, -100, -8}));
    EXPECT_EQ(highest, (std::array{40, 84, 8}));
}

TEST(SwordMesh, TrianglesRepeatACorner) {
    const std::set<int> triangles{6, 7, 10, 11, 58};
    for (int q = 0; q < 68; ++q) {
        std::set<Position> corners;
        for (int c = 0; c < 4; ++c) {
            corners.insert(At(q, c));
        }
        EXPECT_EQ(corners.size(), triangles.contains(q) ? 3U : 4U) << "quad " << q;
    }
}

class RenderSwordTest : public testing::Test {
protected:
    void SetUp() override {
        InitTrigTables();
        frame_->fill(0xEE);
    }
    void Render(const SwordPose& pose) { RenderSword(pose, *frame_); }
    std::unique_ptr<PixelBuffer> frame_ = std::make_unique<PixelBuffer>();
};

// With all angles 0 the keys are the sums of the stored z values; equal keys
// keep ascending index order and the quad first in the order is drawn last.
TEST_F(RenderSwordTest, AnglesZeroOrderFacesByStoredDepthWithStableTies) {
    constexpr SwordPose Still{0, 0, 0, 0};
    Render(Still);
    const std::array<std::uint8_t, 68> order = OrderFaces(Still);
    const std::array<std::int16_t, 68> depths = FaceDepths(Still);
    const std::vector<int> first(order.begin(), order.begin() + 13);
    EXPECT_EQ(first, (std::vector<int>{12, 14, 16, 18, 33, 35, 37, 39, 44, 49, 24, 2, 4}));
    const std::vector<int> drawnFirst(order.rbegin(), order.rbegin() + 10);
    EXPECT_EQ(drawnFirst, (std::vector<int>{50, 45, 40, 38, 36, 34, 19, 17, 15, 13}));
    EXPECT_EQ(depths[12], 32);
    EXPECT_EQ(depths[13], -32);
    EXPECT_EQ(depths[24], 22);
    EXPECT_EQ(depths[2], 17);
    std::vector<int> sorted(order.begin(), order.end());
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 68; ++i) {
        EXPECT_EQ(sorted[static_cast<std::size_t>(i)], i);
    }
    // Quad 12, the front of the guard's right arm, projects to columns
    // 154..174 and rows 69..74 around (190, 100) and is filled last, in
    // colour (69 + 69 + 74 + 74 - 10) / 4.
    EXPECT_EQ((*frame_)[71 * 320 + 164], 69);
}

TEST_F(RenderSwordTest, SameAnglesAndFrameAlwaysDrawTheSamePicture) {
    constexpr SwordPose FirstFrame{11, 10, 6, 1};
    Render(FirstFrame);
    const PixelBuffer first = *frame_;
    frame_->fill(0xEE);
    Render(FirstFrame);
    EXPECT_EQ(*frame_, first);
    EXPECT_GT(std::count_if(first.begin(), first.end(), [](std::uint8_t v) { return v != 0xEE; }), 1000);
}

TEST(SwordPath, OriginTravelsClockwiseOnACircleOfRadius30) {
    struct Case {
        int frameCount, dx, dy;
    };
    for (const Case& c : {Case{0, 190, 100}, Case{90, 160, 130}, Case{180, 130, 100}, Case{270, 160, 70},
                          Case{1, 190, 101}, Case{32767, 190, 104}, Case{-32768, 190, 96}, Case{-1, 190, 99}}) {
        std::int16_t dx = 0;
        std::int16_t dy = 0;
        CircleOffset(static_cast<std::int16_t>(c.frameCount), dx, dy);
        EXPECT_EQ(dx, c.dx) << c.frameCount;
        EXPECT_EQ(dy, c.dy) << c.frameCount;
    }
}

TEST(SwordPath, StaysWithinTheCircleForEveryFrameCount) {
    for (int frameCount = -32768; frameCount <= 32767; ++frameCount) {
        std::int16_t dx = 0;
        std::int16_t dy = 0;
        CircleOffset(static_cast<std::int16_t>(frameCount), dx, dy);
        ASSERT_TRUE(dx >= 130 && dx <= 190 && dy >= 70 && dy <= 130) << frameCount;
    }
}

// Over every angle combination the driver's counters reach, the turned
// corners stay within -100..100 and the keys within -335..334.
TEST(SwordPath, TurnedCornersStayFarInsideTheLimits) {
    InitTrigTables();
    int angleX = 0;
    int angleY = 0;
    int angleZ = 0;
    int lowest = 0;
    int highest = 0;
    int lowestKey = 0;
    int highestKey = 0;
    for (int frame = 0; frame < 24 * 26 * 43; ++frame) {
        angleX = angleX + 11 > 255 ? 0 : angleX + 11;
        angleY = angleY + 10 > 255 ? 0 : angleY + 10;
        angleZ = angleZ + 6 > 255 ? 0 : angleZ + 6;
        for (const MeshQuad& quad : SwordMesh) {
            int key = 0;
            for (const MeshPoint& corner : quad.corners) {
                auto x = static_cast<std::int16_t>(corner.x);
                auto y = static_cast<std::int16_t>(corner.y);
                auto z = static_cast<std::int16_t>(corner.z);
                RotatePoint(x, y, z, static_cast<Angle>(angleX), static_cast<Angle>(angleY),
                            static_cast<Angle>(angleZ));
                lowest = std::min({lowest, int{x}, int{y}, int{z}});
                highest = std::max({highest, int{x}, int{y}, int{z}});
                key += z;
            }
            lowestKey = std::min(lowestKey, key);
            highestKey = std::max(highestKey, key);
        }
    }
    EXPECT_GE(lowest, -100);
    EXPECT_LE(highest, 100);
    EXPECT_GE(lowestKey, -335);
    EXPECT_LE(highestKey, 334);
}

}  // namespace
