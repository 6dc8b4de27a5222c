// The kitty image commands read back as a terminal reads them: the chunks
// put together, base64 undone, the PNG decoded by libpng (or the RGB
// inflated by zlib), and the picture compared with the frame's colours.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "hosts/terminal/kitty_graphics.h"
#include "picture/capture.h"
#include "tests/pixel_fixtures.h"
#include "tests/scripted_intro.h"

namespace {

struct Command {
    std::map<std::string, std::string> keys;
    std::string payload;
};

// Every APC G command of the bytes, and what lies outside them.
std::vector<Command> ReadCommands(const std::string& bytes, std::string& outside) {
    std::vector<Command> commands;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = bytes.find("\x1b_G", at);
        outside += bytes.substr(at, start == std::string::npos ? std::string::npos : start - at);
        if (start == std::string::npos) {
            break;
        }
        const std::size_t end = bytes.find("\x1b\\", start);
        EXPECT_NE(end, std::string::npos) << "a command without its end";
        if (end == std::string::npos) {
            break;
        }
        const std::string body = bytes.substr(start + 3, end - start - 3);
        const std::size_t semicolon = body.find(';');
        Command command;
        command.payload = semicolon == std::string::npos ? "" : body.substr(semicolon + 1);
        const std::string control = body.substr(0, semicolon);
        for (std::size_t from = 0; from < control.size();) {
            std::size_t comma = control.find(',', from);
            comma = comma == std::string::npos ? control.size() : comma;
            const std::string pair = control.substr(from, comma - from);
            const std::size_t equals = pair.find('=');
            EXPECT_NE(equals, std::string::npos) << pair;
            command.keys[pair.substr(0, equals)] = pair.substr(equals + 1);
            from = comma + 1;
        }
        commands.push_back(command);
        at = end + 2;
    }
    return commands;
}

std::string FromBase64(const std::string& text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        if (c >= 'a' && c <= 'z')
            value = c - 'a' + 26;
        if (c >= '0' && c <= '9')
            value = c - '0' + 52;
        if (c == '+')
            value = 62;
        if (c == '/')
            value = 63;
        if (c == '=')
            break;
        EXPECT_GE(value, 0) << "not base64: " << c;
        bits = bits << 6U | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>(bits >> static_cast<unsigned>(count) & 0xFFU);
        }
    }
    return bytes;
}

std::vector<std::uint8_t> PngToRgb(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        ADD_FAILURE() << "libpng: " << image.message;
        return {};
    }
    EXPECT_EQ(image.width, 320U);
    EXPECT_EQ(image.height, 200U);
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    EXPECT_NE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr), 0) << image.message;
    return rgb;
}

std::vector<std::uint8_t> InflateRgb(const std::string& deflated) {
    std::vector<std::uint8_t> rgb(3 * DisplayPixels);
    uLongf size = rgb.size();
    EXPECT_EQ(uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(deflated.data()), deflated.size()), Z_OK);
    EXPECT_EQ(size, rgb.size());
    return rgb;
}

std::vector<std::uint8_t> FrameRgb(const Frame& frame) {
    std::vector<std::uint8_t> rgb;
    for (const std::uint8_t index : frame.pixels) {
        const DacColour& dac = frame.palette[index];
        rgb.insert(rgb.end(), {DacTo8Bit(dac.red), DacTo8Bit(dac.green), DacTo8Bit(dac.blue)});
    }
    return rgb;
}

const std::vector<Frame>& TestFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> made;
        std::mt19937 random(0x6B6974);
        Frame noise{};
        pixel_fixtures::FillRandomPalette(noise.palette, random);
        for (std::uint8_t& pixel : noise.pixels) {
            pixel = static_cast<std::uint8_t>(random() & 0xFFU);
        }
        made.push_back(noise);
        intro_test::RunIntroFrames(300, [&](int number, IntroState& /*state*/) {
            if (number == 300) {
                made.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return made;
    }();
    return frames;
}

struct FormatCase {
    const char* name;
    KittyImageFormat format;
    std::map<std::string, std::string> formatKeys;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class KittyImageTest : public testing::TestWithParam<FormatCase> {};

TEST_P(KittyImageTest, ReadsBackAsTheFramesColoursInChunksOverTheArea) {
    const FormatCase& c = GetParam();
    const PictureArea area{8, 1, 64, 23};
    for (const Frame& frame : TestFrames()) {
        std::string bytes;
        WriteKittyImage(KittyImageData(frame.pixels, frame.palette, c.format), c.format, area, bytes);
        std::string outside;
        const std::vector<Command> commands = ReadCommands(bytes, outside);
        EXPECT_EQ(outside, "");
        ASSERT_GE(commands.size(), 2U) << "a frame's image takes more than one chunk";
        std::map<std::string, std::string> first{{"a", "T"}, {"q", "2"},  {"C", "1"},  {"i", "1"},
                                                 {"p", "1"}, {"c", "64"}, {"r", "23"}, {"m", "1"}};
        first.insert(c.formatKeys.begin(), c.formatKeys.end());
        EXPECT_EQ(commands.front().keys, first);
        std::string base64;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            if (i > 0) {
                const std::map<std::string, std::string> more{{"m", i + 1 < commands.size() ? "1" : "0"}};
                EXPECT_EQ(commands[i].keys, more) << "chunk " << i;
            }
            EXPECT_LE(commands[i].payload.size(), 4096U);
            if (i + 1 < commands.size()) {
                EXPECT_EQ(commands[i].payload.size() % 4, 0U) << "chunks but the last are whole groups of four";
            }
            base64 += commands[i].payload;
        }
        const std::string data = FromBase64(base64);
        const std::vector<std::uint8_t> rgb =
            c.format == KittyImageFormat::IndexedPng ? PngToRgb(data) : InflateRgb(data);
        EXPECT_EQ(rgb, FrameRgb(frame));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, KittyImageTest,
                         testing::Values(FormatCase{"IndexedPng", KittyImageFormat::IndexedPng, {{"f", "100"}}},
                                         FormatCase{"DeflatedRgb",
                                                    KittyImageFormat::DeflatedRgb,
                                                    {{"f", "24"}, {"o", "z"}, {"s", "320"}, {"v", "200"}}}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return std::string(param.param.name); });

// The area's pixels are 4:3 but for rounding to whole cells, as large as
// the terminal allows and centred.
TEST(FitKittyPicture, IsTheLargestFourThreeAreaOfCellsCentred) {
    struct Case {
        TerminalSize size;
        int cellWidth, cellHeight;
        PictureArea area;
    };
    for (const Case& c : {Case{{80, 24}, 9, 18, {8, 0, 64, 24}}, Case{{80, 24}, 0, 0, {8, 0, 64, 24}},
                          Case{{200, 50}, 10, 20, {33, 0, 133, 50}}, Case{{40, 60}, 8, 16, {0, 22, 40, 15}},
                          Case{{0, 0}, 8, 16, {0, 0, 0, 0}}}) {
        EXPECT_EQ(FitKittyPicture(c.size, c.cellWidth, c.cellHeight), c.area)
            << c.size.columns << "x" << c.size.rows << " cells of " << c.cellWidth << "x" << c.cellHeight;
    }
    std::mt19937 random(43);
    for (int trial = 0; trial < 2000; ++trial) {
        const TerminalSize size{static_cast<int>(random() % 400) + 4, static_cast<int>(random() % 200) + 3};
        const int cellWidth = static_cast<int>(random() % 20) + 5;
        const int cellHeight = static_cast<int>(random() % 30) + 8;
        const PictureArea area = FitKittyPicture(size, cellWidth, cellHeight);
        ASSERT_GE(area.left, 0);
        ASSERT_GE(area.top, 0);
        ASSERT_LE(area.left + area.columns, size.columns);
        ASSERT_LE(area.top + area.rows, size.rows);
        ASSERT_LE(std::abs(2 * area.left + area.columns - size.columns), 1) << "centred across";
        ASSERT_LE(std::abs(2 * area.top + area.rows - size.rows), 1) << "centred down";
        // Within half a cell of 4:3 one way, filling the terminal the other.
        const double width = area.columns * cellWidth;
        const double height = area.rows * cellHeight;
        ASSERT_TRUE(std::abs(width - height * 4 / 3) <= cellWidth / 2.0 + 1 ||
                    std::abs(height - width * 3 / 4) <= cellHeight / 2.0 + 1)
            << width << "x" << height;
        ASSERT_TRUE(area.columns == size.columns || area.rows == size.rows);
    }
}

}  // namespace
