// What drawing the display in pixels costs, over frames 201..1000 of the
// running intro, in processor time a frame, and bytes a frame (mean and
// most of any frame):
//   Sixel/ours/320x200       our sixel writer, the frame unscaled
//   Sixel/libsixel/320x200   libsixel 1.10 on the same palette-indexed frame
//   Sixel/ours/640x480       our writer at twice the 4:3 size
//   Kitty/png, Kitty/rgb     the kitty image as the PNG with the palette, and
//                            as zlib-deflated RGB, each in its base64 commands

#include <benchmark/benchmark.h>
#include <sixel.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <vector>

#include "bench/intro_frames.h"
#include "hosts/terminal/kitty_graphics.h"
#include "hosts/terminal/sixel.h"
#include "picture/capture.h"

namespace {

using intro_frames::FirstFrame;
using intro_frames::IntroFrames;
using intro_frames::LastFrame;
using intro_frames::ThreadSeconds;

// Each frame in turn, timed by encode(frame) -> its bytes.
template <typename Encode>
void EncodeFrames(benchmark::State& state, const Encode& encode) {
    const std::vector<Frame>& frames = IntroFrames();
    std::size_t next = 0;
    std::size_t bytes = 0;
    std::size_t most = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        const Frame& frame = frames[next % frames.size()];
        const double start = ThreadSeconds();
        const std::size_t size = encode(frame);
        state.SetIterationTime(ThreadSeconds() - start);
        bytes += size;
        most = std::max(most, size);
        ++count;
        ++next;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(count);
    state.counters["mostBytes"] = static_cast<double>(most);
}

void OurSixel(benchmark::State& state, DisplayArea area) {
    SixelWriter writer(area);
    std::string out;
    EncodeFrames(state, [&](const Frame& frame) {
        out.clear();
        writer.Write(frame.pixels, frame.palette, out);
        return out.size();
    });
}

int CountBytes(char* /*data*/, int size, void* count) {
    *static_cast<std::size_t*>(count) += static_cast<std::size_t>(size);
    return 0;
}

// libsixel given the frame as 8-bit palette indices with the frame's
// palette, as it takes them without a colour search of its own.
void LibSixel(benchmark::State& state) {
    std::size_t count = 0;
    sixel_output_t* output = nullptr;
    sixel_dither_t* dither = nullptr;
    if (SIXEL_FAILED(sixel_output_new(&output, CountBytes, &count, nullptr)) ||
        SIXEL_FAILED(sixel_dither_new(&dither, 256, nullptr))) {
        state.SkipWithError("libsixel could not start");
        return;
    }
    sixel_dither_set_pixelformat(dither, SIXEL_PIXELFORMAT_PAL8);
    std::array<unsigned char, 3 * 256> palette{};
    std::vector<unsigned char> pixels(DisplayPixels);
    EncodeFrames(state, [&](const Frame& frame) {
        for (std::size_t i = 0; i < 256; ++i) {
            palette[3 * i] = DacTo8Bit(frame.palette[i].red);
            palette[3 * i + 1] = DacTo8Bit(frame.palette[i].green);
            palette[3 * i + 2] = DacTo8Bit(frame.palette[i].blue);
        }
        sixel_dither_set_palette(dither, palette.data());
        std::copy(frame.pixels.begin(), frame.pixels.end(), pixels.begin());
        count = 0;
        sixel_encode(pixels.data(), DisplayWidth, DisplayHeight, 8, dither, output);
        return count;
    });
    sixel_dither_unref(dither);
    sixel_output_unref(output);
}

void Kitty(benchmark::State& state, KittyImageFormat format) {
    const PictureArea area = FitKittyPicture(TerminalSize{160, 50}, 9, 18);
    std::string out;
    EncodeFrames(state, [&](const Frame& frame) {
        out.clear();
        WriteKittyImage(KittyImageData(frame.pixels, frame.palette, format), format, area, out);
        return out.size();
    });
}

void Register(const char* name, void (*bench)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, bench)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(LastFrame - FirstFrame + 1);
}

const bool registered = [] {
    Register("Sixel/ours/320x200", [](benchmark::State& state) { OurSixel(state, DisplayArea{0, 0, 320, 200}); });
    Register("Sixel/libsixel/320x200", LibSixel);
    Register("Sixel/ours/640x480", [](benchmark::State& state) { OurSixel(state, DisplayArea{0, 0, 640, 480}); });
    Register("Kitty/png", [](benchmark::State& state) { Kitty(state, KittyImageFormat::IndexedPng); });
    Register("Kitty/rgb", [](benchmark::State& state) { Kitty(state, KittyImageFormat::DeflatedRgb); });
    return true;
}();

}  // namespace
