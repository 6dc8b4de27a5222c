// What a board caller's picture costs a frame at 80x25 in sixteen colours,
// on frames 201..1000 of the running intro, each after the one before:
//   BoardFit     fitting every cell (its look and its gain over what is
//                shown), beside the straightforward fitter in reference/
//                on the same frames (straightforward_us, speedup)
//   BoardEncode  the whole frame as a show sends it: the fit and the bytes
//                of the changed cells within a frame's budget (bytes: the
//                mean written a frame)
// Both in processor time.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bbs/board_cells.h"
#include "bbs/board_frame.h"
#include "bench/intro_frames.h"
#include "hosts/remote/board_encoder.h"
#include "reference/board_cells.h"

namespace {

constexpr int Columns = 80;
constexpr int Rows = 25;
using intro_frames::FirstFrame;
using intro_frames::IntroFrames;
using intro_frames::LastFrame;
using intro_frames::ThreadSeconds;

template <typename Step>
double SecondsOf(Step&& step) {
    const double start = ThreadSeconds();
    step();
    benchmark::ClobberMemory();
    return ThreadSeconds() - start;
}

// Each frame fitted against the looks of the one before, as if the last
// frame had been drawn whole.
void BoardFitBench(benchmark::State& state, BoardColours colours) {
    const std::vector<Frame>& frames = IntroFrames();
    BoardCellFitter fast(Columns, Rows, colours);
    reference::BoardCellFitter straightforward(Columns, Rows, colours);
    std::vector<BoardCell> shown;
    std::vector<BoardCell> looks;
    std::vector<float> gains;
    std::vector<BoardCell> referenceLooks;
    std::vector<float> referenceGains;
    std::size_t next = 0;
    double fastSeconds = 0;
    double referenceSeconds = 0;
    for (auto _ : state) {
        const Frame& frame = frames[next];
        const double seconds = SecondsOf([&] { fast.Fit(frame.pixels, frame.palette, shown, looks, gains); });
        referenceSeconds +=
            SecondsOf([&] { straightforward.Fit(frame.pixels, frame.palette, shown, referenceLooks, referenceGains); });
        fastSeconds += seconds;
        state.SetIterationTime(seconds);
        shown = looks;
        next = (next + 1) % frames.size();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["straightforward_us"] = referenceSeconds / iterations * 1e6;
    state.counters["speedup"] = referenceSeconds / fastSeconds;
}

void BoardEncodeBench(benchmark::State& state, BoardColours colours) {
    const std::vector<Frame>& frames = IntroFrames();
    BoardFrameEncoder encoder(Columns, Rows, colours);
    std::size_t next = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Frame& frame = frames[next];
        std::string out;
        state.SetIterationTime(SecondsOf([&] { out = encoder.Encode(frame.pixels, frame.palette, BoardFrameBudget); }));
        // The first frame draws every cell: only what follows counts.
        if (next > 0) {
            bytes += out.size();
        }
        next = (next + 1) % frames.size();
    }
    state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(frames.size() - 1);
}

void Register(const char* name, void (*bench)(benchmark::State&, BoardColours), BoardColours colours) {
    benchmark::RegisterBenchmark(name, [=](benchmark::State& state) { bench(state, colours); })
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond)
        ->Iterations(LastFrame - FirstFrame + 1);
}

const bool registered = [] {
    Register("BoardFit/16", BoardFitBench, BoardColours::Sixteen);
    Register("BoardFit/ice", BoardFitBench, BoardColours::IceColours);
    Register("BoardEncode/16", BoardEncodeBench, BoardColours::Sixteen);
    Register("BoardEncode/ice", BoardEncodeBench, BoardColours::IceColours);
    return true;
}();

}  // namespace
