// The window's processor scaler against its floor: one memcpy of a whole
// window surface of the same size, timed in the same iteration.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "picture/frame_scaler.h"

namespace {

// Elapsed time since start, in nanoseconds. ClobberMemory comes before the clock is read, so the
// compiler must finish the writes being timed before the interval ends.
double NanosecondsSince(std::chrono::steady_clock::time_point start) {
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Manual timing: the benchmark's own time is the scaler's alone, while the memcpy shows up only in
// the two counters.
void FrameScalerBench(benchmark::State& state) {
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    // The fixed seed gives each run and size the same picture and palette.
    std::mt19937 random(3);
    std::vector<std::uint8_t> indices(DisplayPixels);
    for (std::uint8_t& index : indices) {
        index = static_cast<std::uint8_t>(random());
    }
    std::array<std::uint32_t, 256> colours{};
    for (std::uint32_t& colour : colours) {
        colour = static_cast<std::uint32_t>(random());
    }
    // Widened before multiplying; 2880 x 1800 gives 20,736,000 bytes.
    const std::size_t bytes = std::size_t{4} * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> surface(bytes);
    const std::vector<std::uint8_t> copySource(bytes, 0x5A);
    // A pitch of exactly width * 4 leaves no padding between rows, so a memcpy of bytes covers
    // just what Draw fills.
    const Surface32 target{surface.data(), width, height, width * 4};
    const std::span<const std::uint8_t, DisplayPixels> source(indices.data(), DisplayPixels);
    FrameScaler scaler;
    scaler.Draw(source, colours, target);  // the column and row maps, made once a size

    double scaled = 0.0;
    double copied = 0.0;
    while (state.KeepRunning()) {
        auto start = std::chrono::steady_clock::now();
        scaler.Draw(source, colours, target);
        benchmark::DoNotOptimize(surface.data());
        const double scaleTime = NanosecondsSince(start);
        start = std::chrono::steady_clock::now();
        // Overwrites the scaled picture, so after the first iteration each Draw starts on a
        // surface the copy has just written.
        std::memcpy(surface.data(), copySource.data(), bytes);
        benchmark::DoNotOptimize(surface.data());
        copied += NanosecondsSince(start);
        scaled += scaleTime;
        // SetIterationTime takes seconds.
        state.SetIterationTime(scaleTime * 1e-9);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["memcpy_us"] = benchmark::Counter(copied / iterations / 1000.0);
    // Ratio of the two totals: 300 ns scaled against 100 ns copied gives 3.
    state.counters["per_memcpy"] = benchmark::Counter(scaled / copied);
}

}  // namespace

// The default window, a full-HD desktop's full screen (pillarboxed), a HiDPI one.
BENCHMARK(FrameScalerBench)
    ->Name("FrameScaler")
    ->Args({960, 720})
    ->Args({1920, 1080})
    ->Args({2880, 1800})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
