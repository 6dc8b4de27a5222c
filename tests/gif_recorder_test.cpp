#include "recorders/gif_recorder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "posix/pace.h"
#include "tests/scripted_intro.h"
#include "tests/executable_run.h"

namespace {

using Rgb = std::vector<std::uint8_t>;  // 320 x 200 x 3

// What a pixel of the frame looks like: each 6-bit component c becomes
// round(c x 255 / 63).
Rgb ToRgb(const Frame& frame) {
    Rgb rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (const std::uint8_t index : frame.pixels) {
        const DacColour colour = frame.palette[index];
        for (const int c : {colour.red, colour.green, colour.blue}) {
            rgb.push_back(static_cast<std::uint8_t>(std::lround(c * 255.0 / 63.0)));
        }
    }
    return rgb;
}

struct DecodedGif {
    bool decoded = false;
    std::string signature;
    bool loopsForever = false;
    std::vector<PixelBox> boxes;
    std::vector<bool> ownPalette;
    std::vector<int> delays;
    std::vector<int> disposals;
    std::vector<Rgb> screens;  // what the screen shows after each image
};

struct MemoryReader {
    const std::string* bytes;
    std::size_t position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* into, int length) {
    auto& reader = *static_cast<MemoryReader*>(gif->UserData);
    const std::size_t count = std::min(static_cast<std::size_t>(length), reader.bytes->size() - reader.position);
    std::copy_n(reader.bytes->begin() + static_cast<std::ptrdiff_t>(reader.position), count, into);
    reader.position += count;
    return static_cast<int>(count);
}

bool HasLoopForever(const ExtensionBlock* blocks, int count) {
    for (int i = 0; i + 1 < count; ++i) {
        const ExtensionBlock& name = blocks[i];
        const ExtensionBlock& data = blocks[i + 1];
        if (name.Function == APPLICATION_EXT_FUNC_CODE && name.ByteCount == 11 &&
            std::string(reinterpret_cast<const char*>(name.Bytes), 11) == "NETSCAPE2.0" &&
            data.Function == CONTINUE_EXT_FUNC_CODE && data.ByteCount == 3 && data.Bytes[0] == 1 &&
            data.Bytes[1] == 0 && data.Bytes[2] == 0) {
            return true;
        }
    }
    return false;
}

// Paints one image onto the screen with its own colours or the global ones.
void Composite(const GifFileType& gif, const SavedImage& image, Rgb& screen) {
    const GifImageDesc& box = image.ImageDesc;
    const ColorMapObject* colours = box.ColorMap != nullptr ? box.ColorMap : gif.SColorMap;
    for (int y = 0; y < box.Height; ++y) {
        for (int x = 0; x < box.Width; ++x) {
            const GifColorType colour = colours->Colors[image.RasterBits[y * box.Width + x]];
            const auto at = static_cast<std::size_t>(((box.Top + y) * 320 + box.Left + x) * 3);
            screen[at] = colour.Red;
            screen[at + 1] = colour.Green;
            screen[at + 2] = colour.Blue;
        }
    }
}

DecodedGif DecodeGif(const std::string& bytes) {
    DecodedGif result;
    MemoryReader reader{&bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->SWidth != 320 || gif->SHeight != 200 ||
        gif->SColorMap == nullptr || gif->ImageCount == 0) {
        DGifCloseFile(gif, &error);
        return result;
    }
    result.signature = bytes.substr(0, 6);
    result.loopsForever =
        HasLoopForever(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
    Rgb screen(320 * 200 * 3, 0);
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& box = image.ImageDesc;
        result.boxes.push_back(PixelBox{box.Left, box.Top, box.Width, box.Height});
        result.ownPalette.push_back(box.ColorMap != nullptr);
        GraphicsControlBlock control{};
        if (DGifSavedExtensionToGCB(gif, i, &control) != GIF_OK) {
            DGifCloseFile(gif, &error);
            return result;
        }
        result.delays.push_back(control.DelayTime);
        result.disposals.push_back(control.DisposalMode);
        Composite(*gif, image, screen);
        result.screens.push_back(screen);
    }
    result.decoded = true;
    DGifCloseFile(gif, &error);
    return result;
}

// Records the frames into memory and decodes what was written.
DecodedGif RecordAndDecode(const std::vector<Frame>& frames, double framesPerSecond) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* file = open_memstream(&buffer, &size);
    if (file == nullptr) {
        return DecodedGif{};
    }
    bool finished = false;
    {
        GifRecorder recorder(file, framesPerSecond);
        for (const Frame& frame : frames) {
            recorder.AddFrame(frame);
        }
        finished = recorder.Finish();
    }
    const std::string bytes(buffer, size);
    std::free(buffer);
    return finished ? DecodeGif(bytes) : DecodedGif{};
}

bool SameBox(const PixelBox& a, const PixelBox& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

// Every index a colour of its own, so only the changes a test makes show.
Frame DistinctColourFrame(std::uint32_t seed) {
    auto frame = std::make_unique<Frame>();
    for (std::size_t i = 0; i < 256; ++i) {
        frame->palette[i] = DacColour{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i / 64),
                                     static_cast<std::uint8_t>((i * 5) % 64)};
    }
    std::mt19937 random(seed);
    for (std::uint8_t& pixel : frame->pixels) {
        pixel = static_cast<std::uint8_t>(8 + random() % 248);  // leaves indices 0..7 off screen
    }
    return *frame;
}

void SetPixel(Frame& frame, int x, int y, std::uint8_t index) {
    frame.pixels[static_cast<std::size_t>(y * 320 + x)] = index;
}

struct ChangeCase {
    const char* name;
    std::function<void(Frame& first, Frame& second)> change;
    PixelBox box;  // what the second image must cover
    bool ownPalette;
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class GifRecorderChange : public testing::TestWithParam<ChangeCase> {};

TEST_P(GifRecorderChange, SecondImageCoversExactlyTheChangedColours) {
    const ChangeCase& change = GetParam();
    std::vector<Frame> frames{DistinctColourFrame(1)};
    for (int y = 30; y < 40; ++y) {
        for (int x = 10; x < 20; ++x) {
            SetPixel(frames[0], x, y, 7);
        }
    }
    frames.push_back(frames[0]);
    change.change(frames[0], frames[1]);

    const DecodedGif gif = RecordAndDecode(frames, VgaRefreshHz);
    ASSERT_TRUE(gif.decoded);
    ASSERT_EQ(gif.boxes.size(), 2U);
    EXPECT_TRUE(SameBox(gif.boxes[0], PixelBox{0, 0, 320, 200}));
    EXPECT_FALSE(gif.ownPalette[0]);
    EXPECT_TRUE(SameBox(gif.boxes[1], change.box))
        << gif.boxes[1].left << "," << gif.boxes[1].top << " " << gif.boxes[1].width << "x" << gif.boxes[1].height;
    EXPECT_EQ(gif.ownPalette[1], change.ownPalette);
    EXPECT_EQ(gif.disposals, (std::vector<int>{DISPOSE_DO_NOT, DISPOSE_DO_NOT}));
    EXPECT_TRUE(gif.screens[0] == ToRgb(frames[0]));
    EXPECT_TRUE(gif.screens[1] == ToRgb(frames[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GifRecorderChange,
    testing::Values(
        ChangeCase{"OnePixel", [](Frame&, Frame& f) { SetPixel(f, 123, 45, 3); }, {123, 45, 1, 1}, false},
        ChangeCase{"TwoFarPixels",
                   [](Frame&, Frame& f) {
                       SetPixel(f, 5, 190, 3);
                       SetPixel(f, 300, 3, 4);
                   },
                   {5, 3, 296, 188},
                   false},
        ChangeCase{"Nothing", [](Frame&, Frame&) {}, {0, 0, 1, 1}, false},
        ChangeCase{"ShownColourOfPalette", [](Frame&, Frame& f) { f.palette[7] = DacColour{63, 0, 0}; },
                   {10, 30, 10, 10}, true},
        ChangeCase{"UnshownColourOfPalette", [](Frame&, Frame& f) { f.palette[2] = DacColour{63, 0, 0}; },
                   {0, 0, 1, 1}, true},
        ChangeCase{"OtherIndexSameColour",
                   [](Frame& first, Frame& f) {
                       first.palette[6] = first.palette[7];
                       f.palette[6] = f.palette[7];
                       SetPixel(f, 12, 33, 6);
                   },
                   {0, 0, 1, 1}, false}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return std::string(param.param.name); });

// Oracle: random frames with random changes of pixels and palette composite
// back to exactly the frames recorded.
TEST(GifRecorder, RandomFramesCompositeToExactlyTheFramesRecorded) {
    std::mt19937 random(2024);
    std::vector<Frame> frames{DistinctColourFrame(7)};
    const auto firstPalette = frames[0].palette;
    for (int i = 1; i < 40; ++i) {
        Frame next = frames.back();
        switch (random() % 4) {
            case 0: next.palette[random() % 256] = DacColour{static_cast<std::uint8_t>(random() % 64), 0, 0}; break;
            case 1: next.palette = firstPalette; break;
            default: break;
        }
        for (unsigned strokes = random() % 4; strokes > 0; --strokes) {
            const int x = static_cast<int>(random() % 320);
            const int y = static_cast<int>(random() % 200);
            const int w = 1 + static_cast<int>(random() % static_cast<unsigned>(320 - x));
            const int h = 1 + static_cast<int>(random() % static_cast<unsigned>(200 - y));
            for (int row = y; row < y + h; ++row) {
                for (int column = x; column < x + w; ++column) {
                    SetPixel(next, column, row, static_cast<std::uint8_t>(random()));
                }
            }
        }
        frames.push_back(next);
    }
    const DecodedGif gif = RecordAndDecode(frames, VgaRefreshHz);
    ASSERT_TRUE(gif.decoded);
    ASSERT_EQ(gif.screens.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(gif.screens[i] == ToRgb(frames[i])) << "frame " << i;
    }
}

// Over any run of frames the delays add up to the real time shown, to within
// half a centisecond, and each is the frame period rounded down or up.
TEST(GifRecorder, DelaysKeepThePaceWithoutDrift) {
    for (const double framesPerSecond : {VgaRefreshHz, 60.0, 24.0, 100.0, 7.3, 1000.0}) {
        const double period = 100.0 / framesPerSecond;
        long long total = 0;
        for (std::uint64_t frame = 0; frame < 20000; ++frame) {
            const int delay = FrameDelayCentiseconds(frame, framesPerSecond);
            ASSERT_TRUE(delay == std::floor(period) || delay == std::ceil(period)) << framesPerSecond;
            total += delay;
            ASSERT_LE(std::abs(static_cast<double>(total) - static_cast<double>(frame + 1) * period), 0.5 + 1e-9)
                << framesPerSecond << " at frame " << frame;
        }
    }
}

TEST(GifRecorder, UnpacedFramesAreRecordedAtTheVgaRefresh) {
    const std::vector<Frame> frames(100, DistinctColourFrame(3));
    const DecodedGif gif = RecordAndDecode(frames, 0);
    ASSERT_TRUE(gif.decoded);
    long long total = 0;
    for (const int delay : gif.delays) {
        total += delay;
    }
    EXPECT_EQ(total, 143);  // 100 frames at 25.175 MHz / (800 x 449) = 142.68 cs
}

Rgb ReadPngAsRgb(const std::filesystem::path& path) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&reader, path.c_str()) == 0 || reader.width != 320 || reader.height != 200) {
        return {};
    }
    reader.format = PNG_FORMAT_RGB;
    Rgb rgb(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, rgb.data(), 0, nullptr) == 0) {
        return {};
    }
    return rgb;
}

std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("gif_recorder_test_" + std::to_string(getpid()) + "_" + name);
}

// The built intro, headless, against the same 40 frames shown by the intro
// run inside this test and against its own screenshot.
TEST(GifRecorderEndToEnd, HeadlessRecordingHoldsEveryFrameShown) {
    const auto gifPath = TempPath("run.gif");
    const auto pngPath = TempPath("last.png");
    const ExecutableRun run = RunExecutable("--host headless --frames 40 --record '" + gifPath.string() +
                                            "' --screenshot '" + pngPath.string() + "' >/dev/null");
    ASSERT_EQ(run.exitCode, 0);
    const std::string bytes = ReadFile(gifPath);
    const Rgb screenshot = ReadPngAsRgb(pngPath);
    std::filesystem::remove(gifPath);
    std::filesystem::remove(pngPath);

    const DecodedGif gif = DecodeGif(bytes);
    ASSERT_TRUE(gif.decoded);
    EXPECT_EQ(gif.signature, "GIF89a");
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.screens.size(), 40U);
    ASSERT_FALSE(screenshot.empty());
    EXPECT_TRUE(gif.screens.back() == screenshot);

    std::vector<Rgb> shown;
    intro_test::RunIntroFrames(40, [&](int, IntroState&) { shown.push_back(ToRgb(CaptureDisplay(ViewAdapter()))); });
    ASSERT_EQ(shown.size(), 40U);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        ASSERT_TRUE(gif.screens[i] == shown[i]) << "frame " << i;
    }

    double seconds = 0;
    for (const int delay : gif.delays) {
        seconds += delay / 100.0;
    }
    EXPECT_NEAR(seconds, 40 / VgaRefreshHz, 0.01);
}

TEST(GifRecorderEndToEnd, RunWithoutFramesRecordsOneBlackScreen) {
    const auto gifPath = TempPath("empty.gif");
    const ExecutableRun run = RunExecutable("--host headless --heap 127999 --record '" + gifPath.string() + "' >/dev/null");
    EXPECT_EQ(run.exitCode, 203);
    const DecodedGif gif = DecodeGif(ReadFile(gifPath));
    std::filesystem::remove(gifPath);
    ASSERT_TRUE(gif.decoded);
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.screens.size(), 1U);
    EXPECT_TRUE(gif.screens[0] == Rgb(320 * 200 * 3, 0));
}

// A file that cannot be made fails the run (code 1) before a frame is drawn.
TEST(GifRecorderEndToEnd, UnwritableRecordingFailsBeforeAnythingIsDrawn) {
    const ExecutableRun run = RunExecutable("--frames 5 --record /nonexistent/dir/run.gif 2>/dev/null");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.empty());
}

}  // namespace
