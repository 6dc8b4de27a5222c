#include "recorders/video_recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "picture/capture.h"
#include "posix/pace.h"
#include "recorders/recorder.h"
#include "tests/decode_video.h"
#include "tests/executable_run.h"
#include "tests/scripted_intro.h"

namespace {

using Rgb = std::vector<std::uint8_t>;

// The frames the intro shows, from its first on.
std::vector<Frame> IntroFrames(int count) {
    std::vector<Frame> frames;
    frames.reserve(static_cast<std::size_t>(count));
    intro_test::RunIntroFrames(count, [&](int, IntroState&) { frames.push_back(CaptureDisplay(ViewAdapter())); });
    return frames;
}

// What the frame shows, each pixel `across` wide and `down` tall.
Rgb ToRgb(const Frame& frame, int across = 1, int down = 1) {
    Rgb rgb;
    rgb.reserve(frame.pixels.size() * 3 * static_cast<std::size_t>(across * down));
    for (int y = 0; y < 200 * down; ++y) {
        for (int x = 0; x < 320 * across; ++x) {
            const DacColour c = frame.palette[frame.pixels[static_cast<std::size_t>((y / down) * 320 + x / across)]];
            for (const std::uint8_t component : {c.red, c.green, c.blue}) {
                rgb.push_back(DacTo8Bit(component));
            }
        }
    }
    return rgb;
}

std::string TemporaryPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() / ("intro_video_test_" + std::to_string(getpid()) + name)).string();
}

bool Record(RecordingFormat format, const std::string& path, const std::vector<Frame>& frames, double fps) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const std::unique_ptr<Recorder> recorder = MakeRecorder(format, file, fps);
    for (const Frame& frame : frames) {
        recorder->AddFrame(frame);
    }
    return recorder->Finish();
}

double MeanDifference(const Rgb& a, const Rgb& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        sum += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
    }
    return sum / static_cast<double>(a.size());
}

TEST(VideoRecorder, LosslessRecordingDecodesToTheFramesShownByteForByte) {
    const std::vector<Frame> frames = IntroFrames(30);
    const std::string path = TemporaryPath(".mkv");
    ASSERT_TRUE(Record(RecordingFormat::Matroska, path, frames, 0));
    const DecodedVideo video = DecodeVideo(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(video.decoded);
    EXPECT_EQ(video.codec, AV_CODEC_ID_FFV1);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 200);
    EXPECT_EQ(av_cmp_q(video.sampleAspect, AVRational{5, 6}), 0)
        << video.sampleAspect.num << ":" << video.sampleAspect.den;
    ASSERT_EQ(video.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(video.frames[i], ToRgb(frames[i])) << "frame " << i;
    }
}

struct ShareableCase {
    const char* name;
    RecordingFormat format;
    AVCodecID codec;
    double framesPerSecond;
    AVRational rate;
    // Matroska counts time in milliseconds, so WebM carries the rate only
    // as a frame duration in nanoseconds.
    double rateTolerance;
};

void PrintTo(const ShareableCase& shareable, std::ostream* out) { *out << shareable.name; }

class ShareableVideo : public testing::TestWithParam<ShareableCase> {};

TEST_P(ShareableVideo, HasEveryFrameAtTheRateEnlargedFiveBySix) {
    const ShareableCase& c = GetParam();
    const std::vector<Frame> frames = IntroFrames(24);
    const std::string path = TemporaryPath(c.name);
    ASSERT_TRUE(Record(c.format, path, frames, c.framesPerSecond));
    const DecodedVideo video = DecodeVideo(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(video.decoded);
    EXPECT_EQ(video.codec, c.codec);
    EXPECT_EQ(video.width, 1600);
    EXPECT_EQ(video.height, 1200);
    EXPECT_NEAR(av_q2d(video.frameRate), av_q2d(c.rate), c.rateTolerance)
        << video.frameRate.num << "/" << video.frameRate.den;
    if (c.rateTolerance == 0) {
        EXPECT_EQ(av_cmp_q(video.frameRate, c.rate), 0) << video.frameRate.num << "/" << video.frameRate.den;
    }
    ASSERT_EQ(video.frames.size(), frames.size());
    // Lossy, but each frame is its own picture, enlarged in place.
    for (const std::size_t i : {std::size_t{0}, frames.size() / 2, frames.size() - 1}) {
        const Rgb expected = ToRgb(frames[i], 5, 6);
        ASSERT_EQ(video.frames[i].size(), expected.size());
        EXPECT_LT(MeanDifference(video.frames[i], expected), 3.0) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(MeanDifference(video.frames[i], ToRgb(frames[0], 5, 6)),
                      MeanDifference(video.frames[i], expected))
                << "frame " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ShareableVideo,
    testing::Values(ShareableCase{".mp4", RecordingFormat::Mp4, AV_CODEC_ID_H264, 0, AVRational{25175000, 359200}, 0},
                    ShareableCase{".paced.mp4", RecordingFormat::Mp4, AV_CODEC_ID_H264, 30, AVRational{30, 1}, 0},
                    ShareableCase{".webm", RecordingFormat::WebM, AV_CODEC_ID_VP9, 0, AVRational{25175000, 359200},
                                  1e-4}),
    [](const testing::TestParamInfo<ShareableCase>& testCase) {
        std::string name = testCase.param.name + 1;
        for (char& ch : name) {
            ch = ch == '.' ? '_' : ch;
        }
        return name;
    });

TEST(VideoRecorder, FrameRateIsTheVgaRefreshExactlyUnlessPaced) {
    struct Case {
        double framesPerSecond;
        int numerator, denominator;
    };
    for (const Case& c : {Case{0, 125875, 1796}, Case{VgaRefreshHz, 125875, 1796}, Case{30, 30, 1},
                          Case{29.97, 2997, 100}, Case{12.5, 25, 2}, Case{1, 1, 1}}) {
        const FrameRate rate = VideoFrameRate(c.framesPerSecond);
        EXPECT_EQ(rate.numerator, c.numerator) << c.framesPerSecond;
        EXPECT_EQ(rate.denominator, c.denominator) << c.framesPerSecond;
    }
    EXPECT_EQ(125875.0 / 1796.0, VgaRefreshHz);
}

TEST(Recorder, FormatComesFromTheExtension) {
    struct Case {
        const char* path;
        std::optional<RecordingFormat> format;
    };
    for (const Case& c : {
             Case{"intro.gif", RecordingFormat::Gif},
             Case{"/tmp/a.b/intro.MKV", RecordingFormat::Matroska},
             Case{"intro.mp4", RecordingFormat::Mp4},
             Case{"x.tar.webm", RecordingFormat::WebM},
             Case{"intro.avi", std::nullopt},
             Case{"intro", std::nullopt},
             Case{"gif", std::nullopt},
             Case{".gif", std::nullopt},
             Case{"dir.gif/intro", std::nullopt},
             Case{"intro.gif.", std::nullopt},
             Case{"intro.mp4x", std::nullopt},
         }) {
        EXPECT_EQ(RecordingFormatFor(c.path), c.format) << c.path;
    }
}

// Debian's libavcodec has all three encoders.
TEST(Recorder, EveryFormatCanBeWrittenHere) {
    for (const RecordingFormat format :
         {RecordingFormat::Gif, RecordingFormat::Matroska, RecordingFormat::Mp4, RecordingFormat::WebM}) {
        std::string whyNot;
        EXPECT_TRUE(RecordingFormatAvailable(format, whyNot)) << whyNot;
    }
}

// Each format's file starts as its kind of file does.
TEST(Recorder, EachFormatWritesItsOwnKindOfFile) {
    struct Case {
        RecordingFormat format;
        std::size_t offset;
        std::string magic;
    };
    const std::vector<Frame> frames = IntroFrames(2);
    for (const Case& c :
         {Case{RecordingFormat::Gif, 0, "GIF89a"}, Case{RecordingFormat::Matroska, 0, "\x1a\x45\xdf\xa3"},
          Case{RecordingFormat::Mp4, 4, "ftyp"}, Case{RecordingFormat::WebM, 0, "\x1a\x45\xdf\xa3"}}) {
        const std::string path = TemporaryPath(".magic");
        ASSERT_TRUE(Record(c.format, path, frames, 0));
        const std::string bytes = ReadFile(path);
        std::filesystem::remove(path);
        EXPECT_EQ(bytes.substr(c.offset, c.magic.size()), c.magic) << static_cast<int>(c.format);
    }
}

// A full disk fails the recording, whatever its format, at the first
// frame whose bytes reach the file, and names the cause. Noise compresses
// badly, so the bytes reach the file at once.
TEST(Recorder, AFailedWriteIsReportedAtOnceWithItsCause) {
    std::mt19937 random(5);
    std::vector<Frame> frames = IntroFrames(1);
    for (int i = 0; i < 4; ++i) {
        frames.push_back(frames[0]);
        for (std::uint8_t& pixel : frames.back().pixels) {
            pixel = static_cast<std::uint8_t>(random());
        }
    }
    for (const RecordingFormat format :
         {RecordingFormat::Gif, RecordingFormat::Matroska, RecordingFormat::Mp4, RecordingFormat::WebM}) {
        std::FILE* full = std::fopen("/dev/full", "wb");
        ASSERT_NE(full, nullptr);
        const std::unique_ptr<Recorder> recorder = MakeRecorder(format, full, 0);
        EXPECT_EQ(recorder->Failure(), "") << static_cast<int>(format);
        constexpr std::size_t Most = 40;
        std::size_t added = 0;
        while (added < Most && recorder->AddFrame(frames[added % frames.size()])) {
            ++added;
        }
        EXPECT_LT(added, Most) << static_cast<int>(format);
        EXPECT_FALSE(recorder->AddFrame(frames[0])) << static_cast<int>(format);
        EXPECT_FALSE(recorder->Finish()) << static_cast<int>(format);
        EXPECT_EQ(recorder->Failure(), "No space left on device") << static_cast<int>(format);
    }
}

// The command line records what the headless host shows, frame for frame.
TEST(RecordingExecutable, LosslessRecordingHoldsExactlyTheHeadlessFrames) {
    const std::vector<Frame> frames = IntroFrames(30);
    const std::string path = TemporaryPath(".run.mkv");
    const ExecutableRun run = RunExecutable("--host headless --frames 30 --record '" + path + "'");
    const DecodedVideo video = DecodeVideo(path);
    std::filesystem::remove(path);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(video.decoded);
    ASSERT_EQ(video.frames.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(video.frames[i], ToRgb(frames[i])) << "frame " << i;
    }
}

TEST(RecordingExecutable, Mp4HasEveryFrameAtTheVgaRefreshAt1600x1200) {
    const std::string path = TemporaryPath(".run.mp4");
    const ExecutableRun run = RunExecutable("--host headless --frames 20 --record '" + path + "'");
    const DecodedVideo video = DecodeVideo(path);
    std::filesystem::remove(path);
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_TRUE(video.decoded);
    EXPECT_EQ(video.frames.size(), 20U);
    EXPECT_EQ(video.width, 1600);
    EXPECT_EQ(video.height, 1200);
    EXPECT_EQ(av_cmp_q(video.frameRate, AVRational{125875, 1796}), 0)
        << video.frameRate.num << "/" << video.frameRate.den;
}

std::string Quoted(const std::string& path) { return std::string(1, '\'').append(path).append(1, '\''); }

const char* const Extensions[] = {"gif", "mkv", "mp4", "webm"};

// A run with no end but a key, writing to a device that is always full:
// the first failed write ends it, with exit code 1 and the cause, and the
// device stays what it was.
TEST(RecordingExecutable, AFullDeviceEndsTheRunAtTheFirstFailedWrite) {
    const std::filesystem::path folder = TemporaryPath(".full");
    std::filesystem::create_directories(folder);
    for (const char* extension : Extensions) {
        const std::string path = (folder / (std::string("full.") + extension)).string();
        std::filesystem::create_symlink("/dev/full", path);
        std::string command = "timeout 120 '";
        command.append(INTRO_EXECUTABLE).append("' --host headless --record ").append(Quoted(path));
        const ExecutableRun run = RunShell(command + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, 1) << extension;
        EXPECT_EQ(run.output, std::string(PROGRAM_NAME ": cannot write the recording ")
                                  .append(Quoted(path))
                                  .append(": No space left on device\n"));
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_TRUE(std::filesystem::is_character_file(path));
    }
    const std::string shot = (folder / "full.png").string();
    std::filesystem::create_symlink("/dev/full", shot);
    const ExecutableRun run =
        RunExecutable("--host headless --frames 1 --screenshot " + Quoted(shot) + " 2>&1 >/dev/null");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("No space left on device"), std::string::npos) << run.output;
    std::filesystem::remove_all(folder);
}

// A disk that fills up mid-recording (a small tmpfs of a mount namespace of
// its own): the run ends at the first failed write with the real cause, the
// file under its name is as it was, no temporary file stays.
TEST(RecordingExecutable, ADiskThatFillsUpEndsTheRunAndLeavesTheFileAsItWas) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting a small disk needs root";
    }
    const std::filesystem::path folder = TemporaryPath(".disk");
    std::filesystem::create_directories(folder / "disk");
    for (const char* extension : Extensions) {
        const std::string disk = (folder / "disk").string();
        const std::string recording = disk + "/run." + extension;
        const std::string errors = (folder / "errors").string();
        std::string script = "mount -t tmpfs -o size=256k tmpfs " + Quoted(disk) + " || exit 99; ";
        script.append("echo before > ").append(Quoted(recording)).append("; timeout 120 ");
        script.append(Quoted(INTRO_EXECUTABLE)).append(" --host headless --record ").append(Quoted(recording));
        script.append(" 2>").append(Quoted(errors)).append(" >/dev/null; echo exit \\$?; ls -A ").append(Quoted(disk));
        script.append("; cat ").append(Quoted(recording));
        std::string command = "unshare -m sh -c \"";
        command.append(script).append("\"");
        const ExecutableRun run = RunShell(command);
        if (run.exitCode == 99) {
            GTEST_SKIP() << "no mount namespace here";
        }
        EXPECT_EQ(run.output, std::string("exit 1\nrun.").append(extension).append("\nbefore\n"));
        EXPECT_EQ(ReadFile(errors), std::string(PROGRAM_NAME ": cannot write the recording ")
                                        .append(Quoted(recording))
                                        .append(": No space left on device\n"));
    }
    std::filesystem::remove_all(folder);
}

// A file size limit (ulimit -f) reached mid-recording, with SIGXFSZ caught
// or ignored: "File too large", exit 1, and nothing left in the folder.
// (The full disk above takes every format; here the GIF's own writer and
// the muxers' one.)
TEST(RecordingExecutable, AFileSizeLimitEndsTheRunWithItsCause) {
    const std::filesystem::path folder = TemporaryPath(".limit");
    std::filesystem::create_directories(folder);
    for (const char* signal : {"", "trap '' XFSZ; "}) {
        for (const char* extension : {"gif", "mkv"}) {
            const std::string path = (folder / (std::string("run.") + extension)).string();
            std::string command = "ulimit -f 200; ";
            command.append(signal).append("timeout 120 ").append(Quoted(INTRO_EXECUTABLE));
            command.append(" --host headless --record ").append(Quoted(path)).append(" 2>&1 >/dev/null");
            const ExecutableRun run = RunShell(command);
            EXPECT_EQ(run.exitCode, 1) << signal << extension;
            EXPECT_EQ(run.output, std::string(PROGRAM_NAME ": cannot write the recording ")
                                      .append(Quoted(path))
                                      .append(": File too large\n"));
            EXPECT_TRUE(std::filesystem::is_empty(folder)) << signal << extension;
        }
    }
    std::filesystem::remove_all(folder);
}

// Down a FIFO, which cannot go back: each format still arrives whole,
// every frame decodable (MP4 as fragments after its index).
TEST(RecordingExecutable, EveryFormatArrivesWholeThroughAFifo) {
    const std::filesystem::path folder = TemporaryPath(".fifo");
    std::filesystem::create_directories(folder);
    for (const char* extension : Extensions) {
        const std::string fifo = (folder / (std::string("stream.") + extension)).string();
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = ReadFile(fifo); });
        const ExecutableRun run = RunExecutable("--host headless --frames 20 --record " + Quoted(fifo) + " >/dev/null");
        reader.join();
        EXPECT_EQ(run.exitCode, 0) << extension;
        const std::string copy = (folder / (std::string("received.") + extension)).string();
        std::ofstream(copy, std::ios::binary) << received;
        const DecodedVideo video = DecodeVideo(copy);
        EXPECT_TRUE(video.decoded) << extension;
        // A GIF keeps the frames its 2 cs images need.
        EXPECT_EQ(video.frames.size(), std::string_view(extension) == "gif" ? 14U : 20U) << extension;
        std::filesystem::remove(fifo);
    }
    std::filesystem::remove_all(folder);
}

// Refused before anything runs: no file is made and nothing is drawn.
TEST(RecordingExecutable, UnknownExtensionIsRefusedWithCode2AndNoFile) {
    const std::string path = TemporaryPath(".avi");
    const ExecutableRun run = RunExecutable("--host headless --frames 1 --record '" + path + "' 2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_NE(run.output.find(".mkv"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
