// The sixel writer against libsixel's decoder and the window's own scaler:
// the decoded image is the window's picture, each pixel within 1 of the
// window's colour in each channel.
#include <sixel.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "hosts/terminal/sixel.h"
#include "picture/capture.h"
#include "picture/frame_scaler.h"
#include "tests/pixel_fixtures.h"
#include "tests/scripted_intro.h"

namespace {

// ---------------------------------------------------------------------------
// Colour registers: each way a terminal turns percentages into levels gives
// back every 6-bit value within 1 of the window's level for it.

struct LevelCase {
    const char* name;
    SixelLevels levels;
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class SixelPercentageTest : public testing::TestWithParam<LevelCase> {};

TEST_P(SixelPercentageTest, ComesBackWithinOneOfTheWindowsLevel) {
    for (int value = 0; value < 64; ++value) {
        const auto dac = static_cast<std::uint8_t>(value);
        const int percentage = SixelPercentage(dac, GetParam().levels);
        ASSERT_GE(percentage, 0);
        ASSERT_LE(percentage, 100);
        EXPECT_NEAR(SixelLevel(percentage, GetParam().levels), DacTo8Bit(dac), 1) << "value " << value;
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, SixelPercentageTest,
                         testing::Values(LevelCase{"Rounded", SixelLevels::Rounded},
                                         LevelCase{"Truncated", SixelLevels::Truncated},
                                         LevelCase{"ThroughSixteenBits", SixelLevels::ThroughSixteenBits}),
                         [](const testing::TestParamInfo<LevelCase>& param) { return std::string(param.param.name); });

// Levels read off screenshots of grey registers at every percentage: xterm
// 379 (-ti vt340) and mlterm 3.9.0 under Xvfb. No single percentage brings
// 223 back within 1 in both (87 % is 222 in xterm and 221 in mlterm, 88 %
// is 225 and 224), so the way is the terminal's.
TEST(SixelLevel, IsWhatTheTerminalsShowed) {
    struct Seen {
        SixelLevels levels;
        int percentage;
        int level;
    };
    for (const Seen& seen :
         {Seen{SixelLevels::ThroughSixteenBits, 9, 23}, Seen{SixelLevels::ThroughSixteenBits, 27, 69},
          Seen{SixelLevels::ThroughSixteenBits, 87, 222}, Seen{SixelLevels::ThroughSixteenBits, 88, 225},
          Seen{SixelLevels::Truncated, 9, 22}, Seen{SixelLevels::Truncated, 27, 68},
          Seen{SixelLevels::Truncated, 87, 221}, Seen{SixelLevels::Truncated, 88, 224},
          Seen{SixelLevels::Rounded, 1, 3}, Seen{SixelLevels::Rounded, 100, 255}}) {
        EXPECT_EQ(SixelLevel(seen.percentage, seen.levels), seen.level) << seen.percentage << " %";
    }
}

// ---------------------------------------------------------------------------
// Whole images, decoded.

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::array<int, 3>> palette;
};

Decoded Decode(std::string sixel) {
    unsigned char* pixels = nullptr;
    unsigned char* palette = nullptr;
    Decoded decoded;
    int colours = 0;
    const SIXELSTATUS status =
        sixel_decode_raw(reinterpret_cast<unsigned char*>(sixel.data()), static_cast<int>(sixel.size()), &pixels,
                         &decoded.width, &decoded.height, &palette, &colours, nullptr);
    EXPECT_TRUE(SIXEL_SUCCEEDED(status)) << sixel_helper_format_error(status);
    if (SIXEL_SUCCEEDED(status)) {
        decoded.pixels.assign(pixels, pixels + static_cast<std::ptrdiff_t>(decoded.width) * decoded.height);
        for (int i = 0; i < colours; ++i) {
            decoded.palette.push_back({palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]});
        }
    }
    std::free(pixels);
    std::free(palette);
    return decoded;
}

// The window's picture of the frame in an area of this size, as palette
// indices: the scaler given each index as its own colour.
std::vector<std::uint8_t> WindowPicture(const Frame& frame, int width, int height) {
    std::array<std::uint32_t, 256> identity{};
    for (std::size_t i = 0; i < identity.size(); ++i) {
        identity[i] = static_cast<std::uint32_t>(i);
    }
    std::vector<std::uint32_t> surface(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    FrameScaler scaler;
    scaler.Draw(frame.pixels, identity,
                Surface32{reinterpret_cast<std::uint8_t*>(surface.data()), width, height, 4 * width});
    return {surface.begin(), surface.end()};
}

Frame RandomFrame(std::mt19937& random, bool noise) {
    Frame frame{};
    pixel_fixtures::FillRandomPalette(frame.palette, random);
    std::uniform_int_distribution<int> index(0, 255);
    std::uniform_int_distribution<int> run(1, 40);
    for (std::size_t i = 0; i < frame.pixels.size();) {
        const auto colour = static_cast<std::uint8_t>(index(random));
        const auto length = noise ? 1 : static_cast<std::size_t>(run(random));
        for (std::size_t end = std::min(frame.pixels.size(), i + length); i < end; ++i) {
            frame.pixels[i] = colour;
        }
    }
    return frame;
}

const std::vector<Frame>& TestFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> made;
        std::mt19937 random(0x5157);
        made.push_back(RandomFrame(random, true));
        made.push_back(RandomFrame(random, false));
        intro_test::RunIntroFrames(300, [&](int number, IntroState& /*state*/) {
            if (number == 40 || number == 300) {
                made.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return made;
    }();
    return frames;
}

struct AreaCase {
    const char* name;
    DisplayArea area;
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.name; }

class SixelImageTest : public testing::TestWithParam<AreaCase> {};

TEST_P(SixelImageTest, DecodesToTheWindowsPicture) {
    const DisplayArea area = GetParam().area;
    SixelWriter writer(area);
    for (std::size_t f = 0; f < TestFrames().size(); ++f) {
        const Frame& frame = TestFrames()[f];
        std::string sixel;
        writer.Write(frame.pixels, frame.palette, sixel);
        ASSERT_EQ(sixel.find('\x1b', 1), sixel.size() - 2) << "one escape sequence, from DCS to ST";
        const Decoded decoded = Decode(sixel);
        ASSERT_EQ(decoded.width, area.x + area.width);
        ASSERT_EQ(decoded.height, area.y + area.height);
        const bool unscaled = area.width == DisplayWidth && area.height == DisplayHeight;
        const std::vector<std::uint8_t> expected =
            unscaled ? std::vector<std::uint8_t>(frame.pixels.begin(), frame.pixels.end())
                     : WindowPicture(frame, area.width, area.height);
        for (int y = 0; y < area.height; ++y) {
            for (int x = 0; x < area.width; ++x) {
                const DacColour& want = frame.palette[expected[static_cast<std::size_t>(y * area.width + x)]];
                const std::uint8_t got =
                    decoded.pixels[static_cast<std::size_t>((area.y + y) * decoded.width + area.x + x)];
                ASSERT_LT(got, decoded.palette.size());
                const std::array<int, 3>& colour = decoded.palette[got];
                ASSERT_NEAR(colour[0], DacTo8Bit(want.red), 1) << "frame " << f << ", x " << x << ", y " << y;
                ASSERT_NEAR(colour[1], DacTo8Bit(want.green), 1) << "frame " << f << ", x " << x << ", y " << y;
                ASSERT_NEAR(colour[2], DacTo8Bit(want.blue), 1) << "frame " << f << ", x " << x << ", y " << y;
            }
        }
    }
}

// Unscaled, scaled up (by whole and by odd steps), scaled down, and away
// from the image's top-left by rows that are not a whole band.
INSTANTIATE_TEST_SUITE_P(Areas, SixelImageTest,
                         testing::Values(AreaCase{"Unscaled", {0, 0, 320, 200}},
                                         AreaCase{"FourThree", {0, 0, 320, 240}}, AreaCase{"Double", {0, 0, 640, 480}},
                                         AreaCase{"Letterboxed", {37, 11, 640, 480}},
                                         AreaCase{"OddSteps", {5, 3, 424, 318}}, AreaCase{"Smaller", {2, 7, 160, 120}},
                                         AreaCase{"Tiny", {0, 0, 4, 3}}),
                         [](const testing::TestParamInfo<AreaCase>& param) { return std::string(param.param.name); });

// Only the colours the frame uses get registers, each defined once, before
// any sixel, the most used numbered first.
TEST(SixelImage, DefinesTheColoursItUsesBeforeDrawing) {
    Frame frame{};
    frame.pixels.fill(7);
    frame.pixels[1234] = 200;
    frame.palette[7] = DacColour{63, 0, 31};
    frame.palette[200] = DacColour{1, 2, 3};
    std::string sixel;
    SixelWriter(DisplayArea{0, 0, 320, 200}).Write(frame.pixels, frame.palette, sixel);
    const std::string header = "\x1bP0;1;0q\"1;1;320;200#0;2;100;0;49#1;2;1;3;5#0";
    EXPECT_EQ(sixel.substr(0, header.size()), header);
    EXPECT_EQ(sixel.find(";2;", header.size()), std::string::npos);
}

// Indices of one colour are one register: the band has one row of sixels
// for them.
TEST(SixelImage, GivesIndicesOfOneColourOneRegister) {
    Frame frame{};
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
        frame.pixels[i] = static_cast<std::uint8_t>(i % 3 == 0 ? 7 : i % 3 == 1 ? 9 : 200);
    }
    frame.palette[7] = DacColour{10, 20, 30};
    frame.palette[9] = DacColour{10, 20, 30};
    frame.palette[200] = DacColour{10, 20, 31};
    std::string sixel;
    SixelWriter(DisplayArea{0, 0, 320, 200}).Write(frame.pixels, frame.palette, sixel);
    std::size_t definitions = 0;
    for (std::size_t at = sixel.find(";2;"); at != std::string::npos; at = sixel.find(";2;", at + 1)) {
        ++definitions;
    }
    EXPECT_EQ(definitions, 2U);
    const std::string firstBand = sixel.substr(0, sixel.find('-'));
    EXPECT_EQ(firstBand.find("$#2"), std::string::npos) << firstBand;
}

}  // namespace
