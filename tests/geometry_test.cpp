#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>

#include "sword/geometry.h"

namespace {

class Geometry : public testing::Test {
protected:
    static void SetUpTestSuite() { InitTrigTables(); }
};

TEST_F(Geometry, TablesHoldNegatedScaledCosineAndSine) {
    struct Row {
        int i, cosine, sine;
    };
    for (const Row& row :
         {Row{0, -128, 0}, Row{1, -128, -3}, Row{4, -127, -13}, Row{32, -91, -91}, Row{64, 0, -128}, Row{96, 91, -91},
          Row{128, 128, 0}, Row{160, 91, 91}, Row{192, 0, 128}, Row{224, -91, 91}, Row{255, -128, 3}}) {
        EXPECT_EQ(CosTable[static_cast<std::size_t>(row.i)], row.cosine) << row.i;
        EXPECT_EQ(SinTable[static_cast<std::size_t>(row.i)], row.sine) << row.i;
    }
    for (int i = 0; i < 256; ++i) {
        const bool atMinus128 = i <= 3 || i >= 253;
        const bool atPlus128 = i >= 125 && i <= 131;
        EXPECT_EQ(CosTable[static_cast<std::size_t>(i)] == -128, atMinus128) << i;
        EXPECT_EQ(CosTable[static_cast<std::size_t>(i)] == 128, atPlus128) << i;
    }
}

struct RotationCase {
    std::array<int, 3> point;
    std::array<int, 3> angles;  // x, y, z
    std::array<int, 3> turned;
};

void PrintTo(const RotationCase& c, std::ostream* out) {
    *out << "(" << c.point[0] << " " << c.point[1] << " " << c.point[2] << ") by (" << c.angles[0] << " " << c.angles[1]
         << " " << c.angles[2] << ")";
}

class Rotation : public Geometry, public testing::WithParamInterface<RotationCase> {};

TEST_P(Rotation, TurnsInThreeTruncatedStages) {
    const RotationCase c = GetParam();
    auto x = static_cast<std::int16_t>(c.point[0]);
    auto y = static_cast<std::int16_t>(c.point[1]);
    auto z = static_cast<std::int16_t>(c.point[2]);
    RotatePoint(x, y, z, static_cast<Angle>(c.angles[0]), static_cast<Angle>(c.angles[1]),
                static_cast<Angle>(c.angles[2]));
    EXPECT_EQ((std::array<int, 3>{x, y, z}), c.turned);
}

INSTANTIATE_TEST_SUITE_P(Geometry, Rotation,
                         testing::Values(RotationCase{{10, 20, 30}, {0, 0, 0}, {10, 20, 30}},
                                         RotationCase{{10, 20, 30}, {128, 128, 128}, {10, 20, 30}},
                                         RotationCase{{10, 20, 30}, {0, 0, 64}, {-20, 10, 30}},
                                         RotationCase{{10, 20, 30}, {64, 0, 0}, {10, 30, -20}},
                                         RotationCase{{10, 20, 30}, {0, 64, 0}, {-30, 20, 10}},
                                         RotationCase{{100, 0, 0}, {0, 32, 0}, {71, 0, 71}},
                                         RotationCase{{1, 0, 0}, {0, 32, 0}, {0, 0, 0}},
                                         RotationCase{{40, -100, 8}, {11, 10, 6}, {50, -84, 41}},
                                         RotationCase{{0, -100, 0}, {11, 10, 6}, {14, -95, 26}},
                                         // Corners whose stages meet negative remainders: a shift by 7
                                         // in place of the division moves each of them.
                                         RotationCase{{-35, 30, 8}, {99, 143, 200}, {36, 24, 14}},
                                         RotationCase{{15, -65, -3}, {220, 30, 77}, {57, 14, 29}},
                                         RotationCase{{-40, 33, -8}, {187, 250, 132}, {43, 5, -27}},
                                         RotationCase{{3, 70, -3}, {45, 160, 90}, {-53, -19, 39}}));

struct ProjectionCase {
    std::array<int, 3> point;
    std::array<int, 2> screen;
};

void PrintTo(const ProjectionCase& c, std::ostream* out) {
    *out << "(" << c.point[0] << " " << c.point[1] << " " << c.point[2] << ")";
}

class Projection : public testing::TestWithParam<ProjectionCase> {};

TEST_P(Projection, MapsThroughTheEyeAndTruncates) {
    const ProjectionCase c = GetParam();
    std::int16_t sx = 0;
    std::int16_t sy = 0;
    ProjectPoint(static_cast<std::int16_t>(c.point[0]), static_cast<std::int16_t>(c.point[1]),
                 static_cast<std::int16_t>(c.point[2]), sx, sy);
    EXPECT_EQ((std::array<int, 2>{sx, sy}), c.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Geometry, Projection,
    testing::Values(ProjectionCase{{7, -9, 0}, {-7, 9}}, ProjectionCase{{50, -20, 100}, {-100, 40}},
                    ProjectionCase{{3, -3, -200}, {-1, 1}}, ProjectionCase{{10, 10, 300}, {20, 20}},
                    ProjectionCase{{1, 1, 199}, {-200, -200}}, ProjectionCase{{10, 10, 200}, {-1, -1}}));

}  // namespace
