// The frame steps checked byte for byte against their straightforward forms
// in tests/reference.h, on many random inputs and on the edge cases of each.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "intro/driver.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "platform/bios.h"
#include "sword/geometry.h"
#include "sword/quad_filler.h"
#include "sword/sword.h"
#include "tests/reference.h"
#include "video/graphics.h"

namespace {

// Set for a run of this program that must keep to the baseline code, with
// no wider instructions chosen at run time.
constexpr const char* BaselineSwitch = "INTRO_BASELINE_VECTORS";

using Random = std::mt19937;

std::uint8_t RandomByte(Random& random) { return static_cast<std::uint8_t>(random() & 0xFF); }

void FillRandom(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = RandomByte(random);
    }
}

// Random bytes where most pixels are zero and the rest take any value, the
// way a fire field looks away from its sparks.
void FillSparse(PixelBuffer& buffer, Random& random) {
    for (auto& pixel : buffer) {
        pixel = random() % 4 == 0 ? RandomByte(random) : 0;
    }
}

// The position of the first byte that differs, or -1, so a failure names it.
int FirstDifference(const PixelBuffer& actual, const PixelBuffer& expected) {
    for (std::size_t p = 0; p < actual.size(); ++p) {
        if (actual[p] != expected[p]) {
            return static_cast<int>(p);
        }
    }
    return -1;
}

class FastPathTest : public testing::Test {
protected:
    void SetUp() override {
        InitTrigTables();
        FireBuffer = fire_.get();
        FrameBuffer = frame_.get();
    }
    void TearDown() override {
        FireBuffer = nullptr;
        FrameBuffer = nullptr;
    }

    PixelBuffer& Fire() { return *fire_; }
    PixelBuffer& Frame() { return *frame_; }
    PixelBuffer& Expected() { return *expected_; }

    void ExpectFireBurnsAsReference(const std::string& what) {
        Expected() = Fire();
        reference::BurnFire(Expected());
        BurnFire();
        EXPECT_EQ(FirstDifference(Fire(), Expected()), -1) << what;
    }

    void ExpectBandSmoothsAsReference(const std::string& what) {
        Expected() = Frame();
        reference::SmoothBand(Expected());
        SmoothBand();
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
            Fire()[static_cast<std::size_t>(row * 320 + column)] = 255;
            ExpectFireBurnsAsReference("row " + std::to_string(row) + " column " + std::to_string(column));
        }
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
    for (const int p : {159 * 320 + 319, 160 * 320, 160 * 320 + 7, 160 * 320 + 8, 170 * 320 + 319, 199 * 320,
                        199 * 320 + 319}) {
        Frame().fill(0);
        Frame()[static_cast<std::size_t>(p)] = 255;
        ExpectBandSmoothsAsReference("bright pixel at " + std::to_string(p));
    }
}

std::string ThisProgram() {
    std::array<char, 4096> path{};
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

// The wider code is chosen at run time; on a machine that has it, the
// baseline code that other machines run is checked by running the same
// oracle tests again in a child that is told to keep to the baseline.
TEST(FastPathBaseline, OracleTestsPassOnTheBaselineCode) {
    if (std::getenv(BaselineSwitch) != nullptr) {
        GTEST_SKIP() << "already keeping to the baseline";
    }
    const std::string program = ThisProgram();
    ASSERT_FALSE(program.empty());
    const std::string command = std::string(BaselineSwitch) + "=1 '" + program +
                                "' --gtest_filter='FastPathTest.*' --gtest_brief=1 > /dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
