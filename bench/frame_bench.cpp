// The cost of every step of an intro frame, of a whole frame, and of the
// straightforward form of each step beside it, all in one run.
//
// Each benchmark times its step with the clock itself (manual time), so the
// untimed preparation of its input stays out of the figure. Where a
// straightforward form exists, the same iteration times it on the same input
// and the ratio straightforward / fast is a counter on the benchmark's line.
// The frame is set against the memory floor: three copies of 64000 bytes.

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "intro/driver.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "reference/reference.h"
#include "sword/geometry.h"
#include "sword/sword.h"
#include "video/graphics.h"

namespace {

constexpr int WarmUpFrames = 300;
constexpr int SwordCycleFrames = 600;
constexpr std::int16_t MessageTop = 160;
constexpr std::uint8_t MessageColour = 255;

PixelBuffer fireBuffer;
PixelBuffer frameBuffer;
PixelBuffer referenceBuffer;
std::array<PixelBuffer, 4> floorBuffers;

// A freshly started intro on a freshly powered emulated PC.
IntroState StartedIntro() {
    ResetMachine();
    IntroState state;
    StartIntro(state);
    return state;
}

// The inputs each step meets in the running intro, taken from the frame that
// follows the warm-up.
struct Snapshot {
    PixelBuffer fireBeforeBurn;
    PixelBuffer frameBeforeMessage;
    PixelBuffer frameBeforeSmooth;
};

const Snapshot& WarmSnapshot() {
    static const Snapshot snapshot = [] {
        IntroState state = StartedIntro();
        for (int f = 0; f < WarmUpFrames; ++f) {
            RenderFrame(state);
        }
        Snapshot s{};
        fireBuffer = *state.fireBuffer;
        SeedSparks(fireBuffer);
        s.fireBeforeBurn = fireBuffer;
        BurnFire(fireBuffer);
        StretchFire(fireBuffer, frameBuffer);
        s.frameBeforeMessage = frameBuffer;
        DrawMessage(Message, static_cast<std::int16_t>(state.scrollX), MessageTop, MessageColour, frameBuffer);
        DrawLogo(frameBuffer);
        s.frameBeforeSmooth = frameBuffer;
        return s;
    }();
    return snapshot;
}

template <typename Step>
double NanosecondsOf(Step&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    benchmark::ClobberMemory();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(stop - start).count();
}

// Totals over a run of iterations: the fast step, and what it is set against.
struct Pair {
    double fast = 0.0;
    double other = 0.0;

    void Report(benchmark::State& state, const char* otherName, const char* ratioName) const {
        const auto iterations = static_cast<double>(state.iterations());
        state.counters[otherName] = benchmark::Counter(other / iterations / 1000.0);
        state.counters[ratioName] = benchmark::Counter(other / fast);
    }
};

// Times step() and straightforward() on the same input, which prepare()
// lays down untimed before each of them.
template <typename Prepare, typename Step, typename Straightforward>
void TimeAgainstStraightforward(benchmark::State& state, Prepare&& prepare, Step&& step,
                                Straightforward&& straightforward) {
    Pair totals;
    while (state.KeepRunning()) {
        prepare();
        const double fast = NanosecondsOf(step);
        prepare();
        totals.other += NanosecondsOf(straightforward);
        totals.fast += fast;
        state.SetIterationTime(fast * 1e-9);
    }
    totals.Report(state, "straightforward_us", "speedup");
}

void SeedSparksBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    while (state.KeepRunning()) {
        fireBuffer = snapshot.fireBeforeBurn;
        state.SetIterationTime(NanosecondsOf([] { SeedSparks(fireBuffer); }) * 1e-9);
    }
}

void BurnFireBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    TimeAgainstStraightforward(
        state, [&] { fireBuffer = snapshot.fireBeforeBurn; }, [] { BurnFire(fireBuffer); },
        [] { reference::BurnFire(fireBuffer); });
}

void StretchFireBench(benchmark::State& state) {
    WarmSnapshot();
    TimeAgainstStraightforward(
        state, [] {}, [] { StretchFire(fireBuffer, frameBuffer); }, [] { reference::StretchFire(fireBuffer, referenceBuffer); });
}

void DrawMessageBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    const auto x = static_cast<std::int16_t>(state.range(0));
    const std::uint8_t* font = BiosGetFont8x16();
    TimeAgainstStraightforward(
        state,
        [&] {
            frameBuffer = snapshot.frameBeforeMessage;
            referenceBuffer = snapshot.frameBeforeMessage;
        },
        [&] { DrawMessage(Message, x, MessageTop, MessageColour, frameBuffer); },
        [&] { reference::DrawMessage(Message, x, MessageTop, MessageColour, font, referenceBuffer); });
}

void DrawLogoBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    TimeAgainstStraightforward(
        state,
        [&] {
            frameBuffer = snapshot.frameBeforeMessage;
            referenceBuffer = snapshot.frameBeforeMessage;
        },
        [] { DrawLogo(frameBuffer); }, [] { reference::DrawLogo(referenceBuffer); });
}

void SmoothBandBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    TimeAgainstStraightforward(
        state,
        [&] {
            frameBuffer = snapshot.frameBeforeSmooth;
            referenceBuffer = snapshot.frameBeforeSmooth;
        },
        [] { SmoothBand(frameBuffer); }, [] { reference::SmoothBand(referenceBuffer); });
}

// The sword's poses in the first frames of the intro.
std::vector<SwordPose> SwordCycle() {
    IntroState state = StartedIntro();
    std::vector<SwordPose> poses;
    for (int f = 0; f < SwordCycleFrames; ++f) {
        RenderFrame(state);
        poses.push_back(PoseOf(state));
    }
    return poses;
}

void RenderSwordBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    const std::vector<SwordPose> poses = SwordCycle();
    std::size_t next = 0;
    Pair totals;
    while (state.KeepRunning()) {
        const SwordPose& pose = poses[next];
        next = (next + 1) % poses.size();
        frameBuffer = snapshot.frameBeforeSmooth;
        referenceBuffer = snapshot.frameBeforeSmooth;
        const double fast = NanosecondsOf([&] { RenderSword(pose, frameBuffer); });
        totals.other += NanosecondsOf([&] {
            reference::RenderSword(pose.angleX, pose.angleY, pose.angleZ, pose.frameCount, referenceBuffer);
        });
        totals.fast += fast;
        state.SetIterationTime(fast * 1e-9);
    }
    totals.Report(state, "straightforward_us", "speedup");
}

void ShowBufferBench(benchmark::State& state) {
    WarmSnapshot();
    while (state.KeepRunning()) {
        state.SetIterationTime(NanosecondsOf([] { ShowBuffer(frameBuffer, VideoMemory); }) * 1e-9);
    }
}

// Three copies of 64000 bytes between distinct buffers: what a frame would
// cost if it did nothing but move its pixels through memory.
void CopyThreeBuffers() {
    std::memcpy(floorBuffers[1].data(), floorBuffers[0].data(), floorBuffers[0].size());
    std::memcpy(floorBuffers[2].data(), floorBuffers[1].data(), floorBuffers[1].size());
    std::memcpy(floorBuffers[3].data(), floorBuffers[2].data(), floorBuffers[2].size());
    benchmark::DoNotOptimize(floorBuffers.data());
}

void MemoryFloorBench(benchmark::State& state) {
    while (state.KeepRunning()) {
        state.SetIterationTime(NanosecondsOf(CopyThreeBuffers) * 1e-9);
    }
}

// Whole frames of the intro after its warm-up, each set against the memory
// floor timed in the same iteration.
void FrameBench(benchmark::State& state) {
    IntroState intro = StartedIntro();
    for (int f = 0; f < WarmUpFrames; ++f) {
        RenderFrame(intro);
    }
    Pair totals;
    while (state.KeepRunning()) {
        const double frame = NanosecondsOf([&] { RenderFrame(intro); });
        totals.other += NanosecondsOf(CopyThreeBuffers);
        totals.fast += frame;
        state.SetIterationTime(frame * 1e-9);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["floor_us"] = benchmark::Counter(totals.other / iterations / 1000.0);
    state.counters["frame_per_floor"] = benchmark::Counter(totals.fast / totals.other);
}

}  // namespace

BENCHMARK(SeedSparksBench)->Name("SeedSparks")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BurnFireBench)->Name("BurnFire")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(StretchFireBench)->Name("StretchFire")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawMessageBench)
    ->Name("DrawMessage")
    ->Arg(315)
    ->Arg(0)
    ->Arg(-1200)
    ->Arg(-2550)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawLogoBench)->Name("DrawLogo")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SmoothBandBench)->Name("SmoothBand")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RenderSwordBench)->Name("RenderSword")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ShowBufferBench)->Name("ShowBuffer")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MemoryFloorBench)->Name("MemoryFloor")->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameBench)->Name("Frame")->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
