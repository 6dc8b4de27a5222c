#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "intro/driver.h"
#include "intro/fire.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/random.h"
#include "tests/scripted_intro.h"

namespace {

using Heat = std::map<std::pair<int, int>, int>;

class FireTest : public testing::Test {
protected:
    void SetUp() override {
        ResetMachine();
        fire_->fill(0);
        frame_->fill(0);
    }

    std::uint8_t& At(int x, int y) { return (*fire_)[static_cast<std::size_t>(y * 320 + x)]; }

    // The non-zero pixels of the fire as (x, y) -> heat.
    Heat HotPixels() {
        Heat heat;
        for (int p = 0; p < 64000; ++p) {
            if ((*fire_)[static_cast<std::size_t>(p)] != 0) {
                heat[{p % 320, p / 320}] = (*fire_)[static_cast<std::size_t>(p)];
            }
        }
        return heat;
    }

    std::unique_ptr<PixelBuffer> fire_ = std::make_unique<PixelBuffer>();
    std::unique_ptr<PixelBuffer> frame_ = std::make_unique<PixelBuffer>();
};

TEST_F(FireTest, SingleSparkSpreadsToItsFourSampleNeighbours) {
    struct Case {
        int x, y;
        Heat expected;
    };
    const Case cases[] = {
        {100, 190, {{{100, 190}, 62}, {{99, 189}, 62}, {{102, 189}, 62}, {{100, 188}, 62}}},
        {0, 190, {{{0, 190}, 62}, {{2, 189}, 62}, {{0, 188}, 62}, {{319, 188}, 62}}},
        {319, 190, {{{319, 190}, 62}, {{1, 190}, 62}, {{318, 189}, 62}, {{319, 188}, 62}}},
    };
    for (const Case& c : cases) {
        fire_->fill(0);
        At(c.x, c.y) = 255;
        BurnFire(*fire_);
        EXPECT_EQ(HotPixels(), c.expected) << "spark at " << c.x << ", " << c.y;
    }
}

TEST_F(FireTest, SmallSumsDieOutAndFullHeatLosesOne) {
    struct Case {
        int samples[4];
        int expected;
    };
    // Pixel (100, 100): itself, (98, 101), (100, 102), (101, 101).
    const Case cases[] = {{{0, 0, 0, 0}, 0}, {{4, 0, 0, 0}, 0},           {{3, 2, 1, 1}, 0},
                          {{2, 2, 2, 2}, 1}, {{255, 255, 255, 255}, 254}, {{255, 255, 255, 0}, 190}};
    for (const Case& c : cases) {
        fire_->fill(0);
        At(100, 100) = static_cast<std::uint8_t>(c.samples[0]);
        At(98, 101) = static_cast<std::uint8_t>(c.samples[1]);
        At(100, 102) = static_cast<std::uint8_t>(c.samples[2]);
        At(101, 101) = static_cast<std::uint8_t>(c.samples[3]);
        BurnFire(*fire_);
        EXPECT_EQ(At(100, 100), c.expected);
    }
}

TEST_F(FireTest, UniformFieldCoolsByOneAboveTheColdFloor) {
    fire_->fill(200);
    BurnFire(*fire_);
    for (int p = 0; p < 64000; ++p) {
        ASSERT_EQ((*fire_)[static_cast<std::size_t>(p)], p < 198 * 320 ? 199 : 200) << p;
    }
}

TEST_F(FireTest, SeedSparksWrites601HeatsOf255InsideTheSparkArea) {
    fire_->fill(0);
    SeedSparks(*fire_);
    int hotBytes = 0;
    for (int p = 0; p < 64000; ++p) {
        const int v = (*fire_)[static_cast<std::size_t>(p)];
        if (v != 0) {
            EXPECT_EQ(v, 255);
            EXPECT_GE(p, 60000);
            EXPECT_LE(p, 61999);
            ++hotBytes;
        }
    }
    // 601 draws, some of which may land on the same byte; the generator then
    // has moved on by exactly 601 draws.
    EXPECT_LE(hotBytes, 601);
    EXPECT_GT(hotBytes, 500);
    RandomReset();
    for (int i = 0; i < 601; ++i) {
        EXPECT_EQ((*fire_)[60000 + RandomBelow(2000)], 255);
    }
}

TEST_F(FireTest, StretchFireShowsEachFireRowFourTimes) {
    for (int p = 0; p < 64000; ++p) {
        (*fire_)[static_cast<std::size_t>(p)] = static_cast<std::uint8_t>(p % 251);
    }
    StretchFire(*fire_, *frame_);
    const auto screen = [&](int x, int y) { return (*frame_)[static_cast<std::size_t>(y * 320 + x)]; };
    EXPECT_EQ(screen(0, 0), At(1, 135));
    EXPECT_EQ(screen(319, 0), At(0, 136));
    EXPECT_EQ(screen(319, 199), At(0, 185));
    EXPECT_EQ(screen(17, 7), At(18, 136));
    EXPECT_EQ(screen(200, 196), At(201, 184));
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 319; ++x) {
            ASSERT_EQ(screen(x, y), At(x + 1, 135 + y / 4));
        }
    }
}

// Rows 198 and 199 are the cold floor, the first frame is black all over and
// the fire reaches the shown band only from the second frame on.
TEST(Fire, ColdFloorStaysAndTheFirstFrameIsBlack) {
    bool floorCold = true;
    bool firstFrameBlack = false;
    bool laterFrameLit = false;
    intro_test::RunIntroFrames(200, [&](int frame, IntroState& state) {
        const PixelBuffer& fire = *state.fireBuffer;
        floorCold =
            floorCold && std::all_of(fire.begin() + 198 * 320, fire.end(), [](std::uint8_t v) { return v == 0; });
        if (frame == 1) {
            // No heat above row 185 and none at its column 0: all StretchFire shows.
            firstFrameBlack =
                std::all_of(fire.begin(), fire.begin() + 185 * 320 + 1, [](std::uint8_t v) { return v == 0; });
        }
        if (frame == 200) {
            laterFrameLit = std::any_of(VideoMemory.begin(), VideoMemory.end(), [](std::uint8_t v) { return v > 64; });
        }
    });
    EXPECT_TRUE(floorCold);
    EXPECT_TRUE(firstFrameBlack);
    EXPECT_TRUE(laterFrameLit);
}

}  // namespace
