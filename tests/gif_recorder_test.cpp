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
#include "tests/decode_video.h"
#include "tests/executable_run.h"
#include "tests/scripted_intro.h"

namespace {

using Rgb = std::vector<std::uint8_t>;  // 320 x 240 x 3, or 320 x 200 x 3 for a screenshot

constexpr int Width = 320;
constexpr int Height = 240;  // the GIF's: 4:3 with square pixels

// The display's row that a 240-row picture shows at row y: nearest
// neighbour, sampled at the row's middle.
int SourceRow(int y) { return static_cast<int>((y + 0.5) * 200.0 / Height); }

// 320 x 200 pixels as a viewer shows them at 4:3.
Rgb StretchedTo4By3(const Rgb& rgb200) {
    Rgb rgb;
    rgb.reserve(static_cast<std::size_t>(Width * Height * 3));
    for (int y = 0; y < Height; ++y) {
        const auto row = rgb200.begin() + SourceRow(y) * Width * 3;
        rgb.insert(rgb.end(), row, row + Width * 3);
    }
    return rgb;
}

// What the frame looks like in the GIF: each 6-bit component c becomes
// round(c x 255 / 63), each row where the 4:3 picture has it.
Rgb ToRgb(const Frame& frame) {
    Rgb rgb;
    rgb.reserve(frame.pixels.size() * 3);
    for (const std::uint8_t index : frame.pixels) {
        const DacColour colour = frame.palette[index];
        for (const int c : {colour.red, colour.green, colour.blue}) {
            rgb.push_back(static_cast<std::uint8_t>(std::lround(c * 255.0 / 63.0)));
        }
    }
    return StretchedTo4By3(rgb);
}

// The rows of the 240-row picture that show display rows top to
// top + height - 1, found by looking at every row.
PixelBox InGif(const PixelBox& box) {
    int first = Height;
    int last = -1;
    for (int y = 0; y < Height; ++y) {
        if (SourceRow(y) >= box.top && SourceRow(y) < box.top + box.height) {
            first = std::min(first, y);
            last = y;
        }
    }
    return PixelBox{box.left, first, box.width, last - first + 1};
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
            const auto at = static_cast<std::size_t>(((box.Top + y) * Width + box.Left + x) * 3);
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
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK || gif->SWidth != Width || gif->SHeight != Height ||
        gif->SColorMap == nullptr || gif->ImageCount == 0) {
        DGifCloseFile(gif, &error);
        return result;
    }
    result.signature = bytes.substr(0, 6);
    result.loopsForever = HasLoopForever(gif->SavedImages[0].ExtensionBlocks, gif->SavedImages[0].ExtensionBlockCount);
    Rgb screen(static_cast<std::size_t>(Width * Height * 3), 0);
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

// Frames 4 cs apart: each gets an image of its own.
constexpr double EveryFrameKept = 25;

struct ChangeCase {
    const char* name;
    std::function<void(Frame& first, Frame& second)> change;
    PixelBox box;  // the display's pixels the second image must cover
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

    const DecodedGif gif = RecordAndDecode(frames, EveryFrameKept);
    ASSERT_TRUE(gif.decoded);
    ASSERT_EQ(gif.boxes.size(), 2U);
    EXPECT_TRUE(SameBox(gif.boxes[0], PixelBox{0, 0, Width, Height}));
    EXPECT_FALSE(gif.ownPalette[0]);
    EXPECT_TRUE(SameBox(gif.boxes[1], InGif(change.box)))
        << gif.boxes[1].left << "," << gif.boxes[1].top << " " << gif.boxes[1].width << "x" << gif.boxes[1].height;
    EXPECT_EQ(gif.ownPalette[1], change.ownPalette);
    EXPECT_EQ(gif.disposals, (std::vector<int>{DISPOSE_DO_NOT, DISPOSE_DO_NOT}));
    EXPECT_TRUE(gif.screens[0] == ToRgb(frames[0]));
    EXPECT_TRUE(gif.screens[1] == ToRgb(frames[1]));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GifRecorderChange,
    testing::Values(ChangeCase{"OnePixel", [](Frame&, Frame& f) { SetPixel(f, 123, 45, 3); }, {123, 45, 1, 1}, false},
                    ChangeCase{"TwoFarPixels",
                               [](Frame&, Frame& f) {
                                   SetPixel(f, 5, 190, 3);
                                   SetPixel(f, 300, 3, 4);
                               },
                               {5, 3, 296, 188},
                               false},
                    ChangeCase{"Nothing", [](Frame&, Frame&) {}, {0, 0, 1, 1}, false},
                    ChangeCase{"ShownColourOfPalette",
                               [](Frame&, Frame& f) {
                                   f.palette[7] = DacColour{63, 0, 0};
                               },
                               {10, 30, 10, 10},
                               true},
                    ChangeCase{"UnshownColourOfPalette",
                               [](Frame&, Frame& f) {
                                   f.palette[2] = DacColour{63, 0, 0};
                               },
                               {0, 0, 1, 1},
                               true},
                    ChangeCase{"OtherIndexSameColour",
                               [](Frame& first, Frame& f) {
                                   first.palette[6] = first.palette[7];
                                   f.palette[6] = f.palette[7];
                                   SetPixel(f, 12, 33, 6);
                               },
                               {0, 0, 1, 1},
                               false}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return std::string(param.param.name); });

Frame RandomlyChanged(const Frame& before, const std::array<DacColour, 256>& firstPalette, std::mt19937& random) {
    Frame next = before;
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
    return next;
}

// Oracle: random frames with random changes of pixels and palette composite
// back to exactly the frames recorded.
TEST(GifRecorder, RandomFramesCompositeToExactlyTheFramesRecorded) {
    std::mt19937 random(2024);
    std::vector<Frame> frames{DistinctColourFrame(7)};
    for (int i = 1; i < 40; ++i) {
        frames.push_back(RandomlyChanged(frames.back(), frames[0].palette, random));
    }
    const DecodedGif gif = RecordAndDecode(frames, EveryFrameKept);
    ASSERT_TRUE(gif.decoded);
    ASSERT_EQ(gif.screens.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(gif.screens[i] == ToRgb(frames[i])) << "frame " << i;
    }
}

// Every fifth row twice, the middle one of each five: 4:3 with square
// pixels, each colour exact, each display row once or twice.
TEST(GifRecorder, PictureIs4By3WithEveryFifthRowRepeated) {
    std::vector<int> times(200, 0);
    for (int y = 0; y < Height; ++y) {
        ++times[static_cast<std::size_t>(SourceRow(y))];
    }
    for (int row = 0; row < 200; ++row) {
        EXPECT_EQ(times[static_cast<std::size_t>(row)], row % 5 == 2 ? 2 : 1) << row;
    }
    EXPECT_EQ(Width * 3, Height * 4);
    const DecodedGif gif = RecordAndDecode({DistinctColourFrame(5)}, 0);
    ASSERT_TRUE(gif.decoded);
    EXPECT_TRUE(gif.screens[0] == ToRgb(DistinctColourFrame(5)));
}

// Frame i marks itself in its top left pixels: its number in base 248, in
// the indices 8 to 255 DistinctColourFrame draws with.
Frame NumberedFrame(const Frame& base, std::uint64_t number) {
    Frame frame = base;
    for (int digit = 0; digit < 3; ++digit, number /= 248) {
        for (int y = 0; y < 200; ++y) {
            SetPixel(frame, digit, y, static_cast<std::uint8_t>(8 + number % 248));
        }
    }
    return frame;
}

std::uint64_t NumberShown(const Rgb& screen, const Frame& base) {
    std::uint64_t number = 0;
    for (int digit = 2; digit >= 0; --digit) {
        const auto at = static_cast<std::size_t>(digit * 3);
        std::uint64_t found = 0;
        for (std::uint64_t index = 8; index < 256; ++index) {
            const DacColour c = base.palette[index];
            if (screen[at] == DacTo8Bit(c.red) && screen[at + 1] == DacTo8Bit(c.green) &&
                screen[at + 2] == DacTo8Bit(c.blue)) {
                found = index - 8;
            }
        }
        number = number * 248 + found;
    }
    return number;
}

// When frame i comes on screen, in centiseconds, exactly.
double ShownAt(std::uint64_t frame, double framesPerSecond) {
    return static_cast<double>(frame) * 100.0 / (framesPerSecond == 0 ? VgaRefreshHz : framesPerSecond);
}

struct PaceCase {
    double framesPerSecond;
    std::uint64_t frames;
};

class GifPace : public testing::TestWithParam<PaceCase> {};

// What every player does with the delays: no delay under 2 cs (which they
// would stretch to 10), the total within one frame of the time shown, each
// image the frame that was on screen when it starts (the last may show the
// last frame up to 2 cs early), and no more frames dropped than the 2 cs
// need: no delay longer than the frames' own period, the last one 1 cs more.
TEST_P(GifPace, ImagesLastAtLeast2CsAndKeepTheTimeShown) {
    const auto [framesPerSecond, count] = GetParam();
    const Frame base = DistinctColourFrame(11);
    std::vector<Frame> frames;
    for (std::uint64_t i = 0; i < count; ++i) {
        frames.push_back(NumberedFrame(base, i));
    }
    const DecodedGif gif = RecordAndDecode(frames, framesPerSecond);
    ASSERT_TRUE(gif.decoded);
    const double period = ShownAt(1, framesPerSecond);
    const double longest = std::max(2.0, std::ceil(period));
    double start = 0;
    std::uint64_t previous = 0;
    for (std::size_t k = 0; k < gif.delays.size(); ++k) {
        const bool last = k + 1 == gif.delays.size();
        const std::uint64_t shown = NumberShown(gif.screens[k], base);
        ASSERT_GE(gif.delays[k], 2) << "image " << k;
        ASSERT_LE(gif.delays[k], longest + (last ? 1 : 0)) << "image " << k;
        ASSERT_TRUE(k == 0 || shown > previous) << "image " << k << " shows frame " << shown;
        ASSERT_LE(std::llround(ShownAt(shown, framesPerSecond)), start + (last ? 2 : 0)) << "image " << k;
        ASSERT_LT(start, std::llround(ShownAt(shown + 1, framesPerSecond))) << "image " << k;
        previous = shown;
        start += gif.delays[k];
    }
    // A recording too short for two images of 2 cs shows its last frame only.
    EXPECT_EQ(NumberShown(gif.screens[0], base), gif.screens.size() > 1 ? 0U : count - 1);
    EXPECT_EQ(previous, count - 1);
    const double real = ShownAt(count, framesPerSecond);
    EXPECT_LE(std::abs(start - std::max(real, 2.0)), std::max(period, 0.5)) << start << " cs for " << real;
}

INSTANTIATE_TEST_SUITE_P(Paces, GifPace,
                         testing::Values(PaceCase{0, 1}, PaceCase{0, 2}, PaceCase{0, 3}, PaceCase{0, 4},
                                         PaceCase{0, 701}, PaceCase{VgaRefreshHz, 100}, PaceCase{60, 61},
                                         PaceCase{50, 50}, PaceCase{100, 33}, PaceCase{24, 49}, PaceCase{7.3, 20},
                                         PaceCase{1, 3}, PaceCase{99, 200}),
                         [](const testing::TestParamInfo<PaceCase>& param) {
                             return "At" + std::to_string(std::lround(param.param.framesPerSecond * 1000)) + "mHz" +
                                    std::to_string(param.param.frames) + "Frames";
                         });

// Faster than one frame a centisecond the time is kept to 1.5 cs.
TEST(GifRecorder, VeryFastPacesStillKeepTheTimeAndTheShortestDelay) {
    const Frame base = DistinctColourFrame(13);
    for (const double framesPerSecond : {1000.0, 10000.0}) {
        for (const std::uint64_t count : {1U, 5U, 19U, 25U, 300U}) {
            std::vector<Frame> frames;
            for (std::uint64_t i = 0; i < count; ++i) {
                frames.push_back(NumberedFrame(base, i));
            }
            const DecodedGif gif = RecordAndDecode(frames, framesPerSecond);
            ASSERT_TRUE(gif.decoded);
            int total = 0;
            for (const int delay : gif.delays) {
                EXPECT_GE(delay, 2) << framesPerSecond << " " << count;
                total += delay;
            }
            EXPECT_LE(std::abs(total - std::max(ShownAt(count, framesPerSecond), 2.0)), 1.5)
                << framesPerSecond << " " << count;
            EXPECT_EQ(NumberShown(gif.screens.back(), base), count - 1);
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

// The screenshot as the GIF would show it.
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
    return StretchedTo4By3(rgb);
}

std::filesystem::path TempPath(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("gif_recorder_test_" + std::to_string(getpid()) + "_" + name);
}

// The built intro, headless, against the same 40 frames shown by the intro
// run inside this test and against its own screenshot: each image is the
// frame on screen when it starts, the last the last frame shown.
TEST(GifRecorderEndToEnd, HeadlessRecordingShowsTheFramesOnScreenAtEachImage) {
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
    ASSERT_FALSE(screenshot.empty());
    EXPECT_TRUE(gif.screens.back() == screenshot);

    std::vector<Rgb> shown;
    intro_test::RunIntroFrames(40, [&](int, IntroState&) { shown.push_back(ToRgb(CaptureDisplay(ViewAdapter()))); });
    ASSERT_EQ(shown.size(), 40U);
    // 40 frames of 1.43 cs in images of 2 cs: 28 of them.
    ASSERT_EQ(gif.screens.size(), 28U);
    int start = 0;
    for (std::size_t k = 0; k + 1 < gif.screens.size(); ++k) {
        std::size_t onScreen = 0;
        while (onScreen + 1 < shown.size() && std::llround(ShownAt(onScreen + 1, 0)) <= start) {
            ++onScreen;
        }
        ASSERT_TRUE(gif.screens[k] == shown[onScreen]) << "image " << k << " at " << start << " cs";
        start += gif.delays[k];
    }
    EXPECT_TRUE(gif.screens.back() == shown.back());
    const int total = start + gif.delays.back();
    EXPECT_LE(std::abs(total - ShownAt(40, 0)), ShownAt(1, 0));
}

// Read as players read it, by FFmpeg's GIF demuxer: every image at least
// 2 cs (a shorter one it would show for 10), 600 frames of the VGA's 1.43 cs
// playing for 8.56 s, to within a frame.
TEST(GifRecorderEndToEnd, PlayersPlayTheRecordingAtTheRealPace) {
    const auto gifPath = TempPath("paced.gif");
    const ExecutableRun run =
        RunExecutable("--host headless --frames 600 --record '" + gifPath.string() + "' >/dev/null");
    ASSERT_EQ(run.exitCode, 0);
    const DecodedVideo video = DecodeVideo(gifPath.string());
    std::filesystem::remove(gifPath);
    ASSERT_TRUE(video.decoded);
    EXPECT_EQ(video.width, Width);
    EXPECT_EQ(video.height, Height);
    ASSERT_FALSE(video.durations.empty());
    ASSERT_EQ(video.frames.size(), video.durations.size());
    for (std::size_t i = 0; i < video.durations.size(); ++i) {
        ASSERT_GE(video.durations[i], 0.02 - 1e-9) << "image " << i;
    }
    const double seconds = video.starts.back() + video.durations.back();
    const double frame = 1 / VgaRefreshHz;
    EXPECT_NEAR(seconds, 600 * frame, frame) << seconds;
}

TEST(GifRecorderEndToEnd, RunWithoutFramesRecordsOneBlackScreen) {
    const auto gifPath = TempPath("empty.gif");
    const ExecutableRun run =
        RunExecutable("--host headless --heap 127999 --record '" + gifPath.string() + "' >/dev/null");
    EXPECT_EQ(run.exitCode, 203);
    const DecodedGif gif = DecodeGif(ReadFile(gifPath));
    std::filesystem::remove(gifPath);
    ASSERT_TRUE(gif.decoded);
    EXPECT_TRUE(gif.loopsForever);
    ASSERT_EQ(gif.screens.size(), 1U);
    EXPECT_TRUE(gif.screens[0] == Rgb(static_cast<std::size_t>(Width * Height * 3), 0));
}

// A file that cannot be made fails the run (code 1) before a frame is drawn.
TEST(GifRecorderEndToEnd, UnwritableRecordingFailsBeforeAnythingIsDrawn) {
    const ExecutableRun run = RunExecutable("--frames 5 --record /nonexistent/dir/run.gif 2>/dev/null");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.output.empty());
}

}  // namespace
