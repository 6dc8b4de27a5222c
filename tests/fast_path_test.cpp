// The frame steps checked byte for byte against their straightforward forms
// in reference/reference.h, on many random inputs and on the edge cases of each.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/bios.h"
#include "reference/reference.h"
#include "sword/geometry.h"
#include "sword/quad_filler.h"
#include "sword/sword.h"
#include "tests/pixel_fixtures.h"
#include "tests/scripted_intro.h"
#include "video/graphics.h"

namespace {

// Set for a run of this program that must keep to the baseline code, with
// no wider instructions chosen at run time.
constexpr const char* BaselineSwitch = "INTRO_BASELINE_VECTORS";

using pixel_fixtures::FillRandom;
using pixel_fixtures::FillSparse;
using pixel_fixtures::FirstDifference;
using pixel_fixtures::Random;
using pixel_fixtures::RandomByte;
using pixel_fixtures::RandomQuad;

class FastPathTest : public testing::Test {
protected:
    void SetUp() override { InitTrigTables(); }

    PixelBuffer& Fire() { return *fire_; }
    PixelBuffer& Frame() { return *frame_; }
    PixelBuffer& Expected() { return *expected_; }

    void ExpectFireBurnsAsReference(const std::string& what) {
        Expected() = Fire();
        reference::BurnFire(Expected());
        BurnFire(Fire());
        EXPECT_EQ(FirstDifference(Fire(), Expected()), -1) << what;
    }

    void ExpectBandSmoothsAsReference(const std::string& what) {
        Expected() = Frame();
        reference::SmoothBand(Expected());
        SmoothBand(Frame());
        EXPECT_EQ(FirstDifference(Frame(), Expected()), -1) << what;
    }

private:
    std::unique_ptr<PixelBuffer> fire_ = std::make_unique<PixelBuffer>();
    std::unique_ptr<PixelBuffer> frame_ = std::make_unique<PixelBuffer>();
    std::unique_ptr<PixelBuffer> expected_ = std::make_unique<PixelBuffer>();
};

TEST_F(FastPathTest, BurnFireMatchesReferenceOnRandomFields) {
    Random random(1);
    for (int trial = 0; trial < 40; ++trial) {
        if (trial % 2 == 0) {
            FillRandom(Fire(), random);
        } else {
            FillSparse(Fire(), random);
        }
        ExpectFireBurnsAsReference("trial " + std::to_string(trial));
    }
}

TEST_F(FastPathTest, BurnFireMatchesReferenceOnUniformFields) {
    for (const int heat : {0, 1, 3, 4, 5, 254, 255}) {
        Fire().fill(static_cast<std::uint8_t>(heat));
        ExpectFireBurnsAsReference("heat " + std::to_string(heat));
    }
}

// Heat only from a given row down: the rows above it may be left alone only
// where no sample of theirs reaches a hot row.
TEST_F(FastPathTest, BurnFireMatchesReferenceBelowColdRows) {
    Random random(2);
    for (const int hotFrom : {0, 1, 2, 3, 37, 100, 196, 197, 198, 199}) {
        Fire().fill(0);
        for (std::size_t p = static_cast<std::size_t>(hotFrom) * 320; p < Fire().size(); ++p) {
            Fire()[p] = RandomByte(random);
        }
        ExpectFireBurnsAsReference("hot from row " + std::to_string(hotFrom));
    }
}

// One hot pixel in an otherwise cold field, at the edge columns where the
// samples at +318 and +321 wrap into the neighbouring rows.
TEST_F(FastPathTest, BurnFireMatchesReferenceForSingleHotPixels) {
    for (const int row : {0, 1, 2, 100, 197, 198, 199}) {
        for (const int column : {0, 1, 2, 160, 317, 318, 319}) {
            Fire().fill(0);
            Fire()[static_cast<std::size_t>(row) * 320 + static_cast<std::size_t>(column)] = 255;
            ExpectFireBurnsAsReference("row " + std::to_string(row) + " column " + std::to_string(column));
        }
    }
}

TEST_F(FastPathTest, StretchFireMatchesReferenceOnRandomFields) {
    Random random(9);
    for (int trial = 0; trial < 10; ++trial) {
        FillRandom(Fire(), random);
        FillRandom(Frame(), random);
        Expected() = Frame();
        StretchFire(Fire(), Frame());
        reference::StretchFire(Fire(), Expected());
        ASSERT_EQ(FirstDifference(Frame(), Expected()), -1) << "trial " << trial;
    }
}

TEST_F(FastPathTest, SmoothBandMatchesReferenceOnRandomFrames) {
    Random random(3);
    for (int trial = 0; trial < 40; ++trial) {
        if (trial % 2 == 0) {
            FillRandom(Frame(), random);
        } else {
            FillSparse(Frame(), random);
        }
        ExpectBandSmoothsAsReference("trial " + std::to_string(trial));
    }
}

// Uniform frames keep every sum at its largest or smallest, and a lone bright
// pixel before the band or at a row end tests the chain across rows.
TEST_F(FastPathTest, SmoothBandMatchesReferenceOnUniformFramesAndLonePixels) {
    for (const int value : {0, 1, 3, 4, 255}) {
        Frame().fill(static_cast<std::uint8_t>(value));
        ExpectBandSmoothsAsReference("value " + std::to_string(value));
    }
    for (const int p :
         {159 * 320 + 319, 160 * 320, 160 * 320 + 7, 160 * 320 + 8, 170 * 320 + 319, 199 * 320, 199 * 320 + 319}) {
        Frame().fill(0);
        Frame()[static_cast<std::size_t>(p)] = 255;
        ExpectBandSmoothsAsReference("bright pixel at " + std::to_string(p));
    }
}

// The sword's pose in each of the intro's first frames, as the driver's
// counters stand when the sword is drawn.
std::vector<SwordPose> SwordPoses(int frames) {
    std::vector<SwordPose> poses;
    intro_test::RunIntroFrames(frames, [&](int, IntroState& state) { poses.push_back(PoseOf(state)); });
    return poses;
}

// The plain selection: each search starts from -1000 and keeps the first
// quad met among equal keys.
std::array<std::uint8_t, 68> SelectByLargestKey(const std::array<std::int16_t, 68>& keys) {
    std::array<std::uint8_t, 68> order{};
    std::array<bool, 68> taken{};
    for (std::size_t k = 0; k < 68; ++k) {
        int best = -1000;
        for (std::size_t f = 0; f < 68; ++f) {
            if (keys[f] > best && !taken[f]) {
                best = keys[f];
                order[k] = static_cast<std::uint8_t>(f);
            }
        }
        taken[order[k]] = true;
    }
    return order;
}

std::array<std::int16_t, 68> TurnedKeys(const SwordPose& pose) {
    std::array<std::int16_t, 68> keys{};
    for (std::size_t f = 0; f < 68; ++f) {
        for (const MeshPoint& corner : SwordMesh[f].corners) {
            auto x = static_cast<std::int16_t>(corner.x);
            auto y = static_cast<std::int16_t>(corner.y);
            auto z = static_cast<std::int16_t>(corner.z);
            RotatePoint(x, y, z, pose.angleX, pose.angleY, pose.angleZ);
            keys[f] = static_cast<std::int16_t>(keys[f] + z);
        }
    }
    return keys;
}

TEST_F(FastPathTest, RenderSwordMatchesReferenceOverTheAngleCycle) {
    Random random(4);
    for (const SwordPose& pose : SwordPoses(3000)) {
        const auto background = RandomByte(random);
        Frame().fill(background);
        Expected().fill(background);
        RenderSword(pose, Frame());
        reference::RenderSword(pose.angleX, pose.angleY, pose.angleZ, pose.frameCount, Expected());
        ASSERT_EQ(FirstDifference(Frame(), Expected()), -1) << "frame count " << pose.frameCount;
        const std::array<std::int16_t, 68> keys = TurnedKeys(pose);
        ASSERT_EQ(FaceDepths(pose), keys) << "frame count " << pose.frameCount;
        ASSERT_EQ(OrderFaces(pose), SelectByLargestKey(keys)) << "frame count " << pose.frameCount;
    }
}

TEST_F(FastPathTest, FillQuadMatchesReferenceOnRandomQuads) {
    Random random(5);
    struct Reach {
        int x, y, offsetX, offsetY;
    };
    const Reach reaches[] = {{20, 20, 0, 0},   {200, 120, 0, 0}, {8, 150, 0, 0},       {150, 8, 0, 0},
                             {30, 30, 400, 0}, {30, 30, 0, 300}, {30, 30, -400, -300}, {60, 60, 0, -230}};
    for (const Reach& reach : reaches) {
        for (int trial = 0; trial < 300; ++trial) {
            const std::array<int, 8> c = RandomQuad(random, reach.x, reach.y, reach.offsetX, reach.offsetY);
            Frame().fill(7);
            Expected().fill(7);
            FillQuad(static_cast<std::int16_t>(c[0]), static_cast<std::int16_t>(c[1]), static_cast<std::int16_t>(c[2]),
                     static_cast<std::int16_t>(c[3]), static_cast<std::int16_t>(c[4]), static_cast<std::int16_t>(c[5]),
                     static_cast<std::int16_t>(c[6]), static_cast<std::int16_t>(c[7]), Frame());
            reference::FillQuad(c, Expected());
            ASSERT_EQ(FirstDifference(Frame(), Expected()), -1)
                << c[0] << "," << c[1] << " " << c[2] << "," << c[3] << " " << c[4] << "," << c[5] << " " << c[6] << ","
                << c[7];
        }
    }
}

// Every position the scroll takes in one pass of the message, over a random
// background.
TEST_F(FastPathTest, DrawMessageMatchesReferenceAtEveryScrollPosition) {
    Random random(6);
    const std::uint8_t* font = BiosGetFont8x16();
    for (int x = 320; x >= -2550; x -= 5) {
        FillRandom(Frame(), random);
        Expected() = Frame();
        DrawMessage(Message, static_cast<std::int16_t>(x), 160, 255, Frame());
        reference::DrawMessage(Message, x, 160, 255, font, Expected());
        ASSERT_EQ(FirstDifference(Frame(), Expected()), -1) << "scroll " << x;
    }
}

// Every glyph of a random font, at random places on, across and beyond each
// edge of the screen.
TEST_F(FastPathTest, DrawGlyphMatchesReferenceWithARandomFont) {
    Random random(7);
    std::array<std::uint8_t, 4096> font{};
    for (auto& bits : font) {
        bits = RandomByte(random);
    }
    std::uniform_int_distribution<int> column(-20, 330);
    std::uniform_int_distribution<int> row(-20, 210);
    for (int ch = 0; ch < 256; ++ch) {
        for (int trial = 0; trial < 8; ++trial) {
            const int x = trial == 0 ? 304 : column(random);
            const int y = trial == 0 ? 184 : row(random);
            const auto colour = RandomByte(random);
            Frame().fill(0x5A);
            Expected().fill(0x5A);
            const auto character = static_cast<char>(ch);
            DrawGlyph(static_cast<std::uint8_t>(ch), static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      font.data(), colour, Frame());
            reference::DrawMessage(std::string_view(&character, 1), x, y, colour, font.data(), Expected());
            ASSERT_EQ(FirstDifference(Frame(), Expected()), -1) << "glyph " << ch << " at " << x << "," << y;
        }
    }
}

TEST_F(FastPathTest, DrawLogoMatchesReferenceOnRandomBackgrounds) {
    Random random(8);
    for (int trial = 0; trial < 20; ++trial) {
        FillRandom(Frame(), random);
        Expected() = Frame();
        DrawLogo(Frame());
        reference::DrawLogo(Expected());
        ASSERT_EQ(FirstDifference(Frame(), Expected()), -1) << "trial " << trial;
    }
}

std::string ThisProgram() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

// The wider code is chosen at run time; on a machine that has it, the
// baseline code that other machines run is checked by running the same
// oracle tests (the frame steps', and the board fitter's against its
// straightforward form) again in a child that is told to keep to the
// baseline.
TEST(FastPathBaseline, OracleTestsPassOnTheBaselineCode) {
    if (std::getenv(BaselineSwitch) != nullptr) {
        GTEST_SKIP() << "already keeping to the baseline";
    }
    const std::string program = ThisProgram();
    ASSERT_FALSE(program.empty());
    const std::string command =
        std::string(BaselineSwitch) + "=1 '" + program +
        "' --gtest_filter='FastPathTest.*:Palettes/BoardCellsAsTheStraightforwardFitter.*' --gtest_brief=1 "
        "> /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
