// What the terminal host's picture costs and how good it is, at 160x50 (a
// 133x50-cell picture), for each colour depth and symbol set:
//   time      encoding one frame of the running intro after the one before
//             (fitting every cell and writing the changed ones), in
//             processor time
//   bytes     written a frame, the mean over frames 202..1000, each after
//             the one before (mostBytes: the most of any of them)
//   psnr300, psnr1000   PSNR of the picture the terminal shows after
//             frames 300 and 1000 against the true picture
//             (tests/cell_picture.h says how both are drawn)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "bench/intro_frames.h"
#include "hosts/terminal/terminal_frame.h"
#include "picture/capture.h"
#include "platform/ports.h"
#include "tests/cell_picture.h"

namespace {

constexpr TerminalSize Size{160, 50};
using intro_frames::FirstFrame;
using intro_frames::IntroFrames;
using intro_frames::LastFrame;
using intro_frames::ThreadSeconds;

double ShownPsnr(const FrameEncoder& encoder, const Frame& frame, ColourDepth depth) {
    const PictureArea area = encoder.Area();
    return cell_picture::Psnr(
        cell_picture::Draw(cell_picture::DrawnCells(encoder.Shown(), depth), area.columns, area.rows),
        cell_picture::TruePicture(frame, area.columns, area.rows));
}

// One pass over the frames, each encoded after the one before.
void TerminalEncodeBench(benchmark::State& state, ColourDepth depth, SymbolSet symbols) {
    const std::vector<Frame>& frames = IntroFrames();
    FrameEncoder encoder(Size, depth, symbols);
    std::size_t next = 0;
    std::size_t bytes = 0;
    std::size_t most = 0;
    std::map<int, double> psnr;
    for (auto _ : state) {
        const Frame& frame = frames[next];
        const double start = ThreadSeconds();
        const std::string out = encoder.Encode(frame.pixels, frame.palette);
        state.SetIterationTime(ThreadSeconds() - start);
        // The first frame draws every cell: only what follows counts.
        if (next > 0) {
            bytes += out.size();
            most = std::max(most, out.size());
        }
        const int number = FirstFrame + static_cast<int>(next);
        if (number == 300 || number == 1000) {
            psnr[number] = ShownPsnr(encoder, frame, depth);
        }
        ++next;
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(frames.size() - 1);
    state.counters["mostBytes"] = static_cast<double>(most);
    state.counters["psnr300"] = psnr[300];
    state.counters["psnr1000"] = psnr[1000];
}

void Register(const char* name, ColourDepth depth, SymbolSet symbols) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& state) { TerminalEncodeBench(state, depth, symbols); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(LastFrame - FirstFrame + 1);
}

const bool registered = [] {
    Register("TerminalEncode/24bit/half", ColourDepth::TrueColour, SymbolSet::Halves);
    Register("TerminalEncode/24bit/blocks", ColourDepth::TrueColour, SymbolSet::Blocks);
    Register("TerminalEncode/24bit/sextant", ColourDepth::TrueColour, SymbolSet::Sextants);
    Register("TerminalEncode/256/half", ColourDepth::Xterm256, SymbolSet::Halves);
    Register("TerminalEncode/256/blocks", ColourDepth::Xterm256, SymbolSet::Blocks);
    Register("TerminalEncode/256/sextant", ColourDepth::Xterm256, SymbolSet::Sextants);
    return true;
}();

}  // namespace
