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
#include "platform/bios.h"
#include "platform/display.h"
#include "platform/random.h"
#include "sword/geometry.h"
#include "sword/sword.h"
#include "reference/reference.h"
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

// The driver's counter rules, kept here because the driver's own frame loop
// never returns.
void AdvanceAngle(std::int32_t& angle, std::int32_t step) {
    angle += step;
    if (angle > 255) {
        angle = 0;
    }
}

void AdvanceCounters() {
    AdvanceAngle(AngleX, 11);
    AdvanceAngle(AngleY, 10);
    AdvanceAngle(AngleZ, 6);
    ScrollX -= 5;
    FrameCount = static_cast<std::int16_t>(FrameCount + 1);
    if (ScrollX < -2550) {
        ScrollX = 320;
    }
}

void DrawFrameAfterBurn() {
    StretchFire();
    DrawMessage(Message, static_cast<std::int16_t>(ScrollX), MessageTop, MessageColour, *FrameBuffer);
    DrawLogo(*FrameBuffer);
    SmoothBand();
    RenderSword();
    ShowBuffer(*FrameBuffer, VideoMemory);
}

// One frame in the driver's order.
void RunFrame() {
    AdvanceCounters();
    SeedSparks();
    BurnFire();
    DrawFrameAfterBurn();
}

// The inputs each step meets in the running intro, taken from the frame that
// follows the warm-up.
struct Snapshot {
    PixelBuffer fireBeforeBurn;
    PixelBuffer frameBeforeMessage;
    PixelBuffer frameBeforeSmooth;
};

void StartIntroState() {
    InitTrigTables();
    RandomReset();
    fireBuffer.fill(0);
    frameBuffer.fill(0);
    FireBuffer = &fireBuffer;
    FrameBuffer = &frameBuffer;
    FrameCount = 0;
    ScrollX = 320;
    AngleX = 0;
    AngleY = 0;
    AngleZ = 0;
    for (int f = 0; f < WarmUpFrames; ++f) {
        RunFrame();
    }
}

const Snapshot& WarmSnapshot() {
    static const Snapshot snapshot = [] {
        StartIntroState();
        Snapshot s{};
        AdvanceCounters();
        SeedSparks();
        s.fireBeforeBurn = fireBuffer;
        BurnFire();
        StretchFire();
        s.frameBeforeMessage = frameBuffer;
        DrawMessage(Message, static_cast<std::int16_t>(ScrollX), MessageTop, MessageColour, *FrameBuffer);
        DrawLogo(*FrameBuffer);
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
        state.SetIterationTime(NanosecondsOf([] { SeedSparks(); }) * 1e-9);
    }
}

void BurnFireBench(benchmark::State& state) {
    const Snapshot& snapshot = WarmSnapshot();
    TimeAgainstStraightforward(
        state, [&] { fireBuffer = snapshot.fireBeforeBurn; }, [] { BurnFire(); },
        [] { reference::BurnFire(fireBuffer); });
}

void StretchFireBench(benchmark::State& state) {
    WarmSnapshot();
    TimeAgainstStraightforward(
        state, [] {}, [] { StretchFire(); }, [] { reference::StretchFire(fireBuffer, referenceBuffer); });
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
        [] { SmoothBand(); }, [] { reference::SmoothBand(referenceBuffer); });
}

struct SwordPose {
    std::int32_t angleX, angleY, angleZ;
    std::int16_t frameCount;
};

// The angles and frame counts of the first frames of the intro, as the
// driver's counters give them.
std::vector<SwordPose> SwordCycle() {
    FrameCount = 0;
    ScrollX = 320;
    AngleX = 0;
    AngleY = 0;
    AngleZ = 0;
    std::vector<SwordPose> poses;
    for (int f = 0; f < SwordCycleFrames; ++f) {
        AdvanceCounters();
        poses.push_back({AngleX, AngleY, AngleZ, FrameCount});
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
        AngleX = pose.angleX;
        AngleY = pose.angleY;
        AngleZ = pose.angleZ;
        FrameCount = pose.frameCount;
        frameBuffer = snapshot.frameBeforeSmooth;
        referenceBuffer = snapshot.frameBeforeSmooth;
        const double fast = NanosecondsOf([] { RenderSword(); });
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

// Whole frames in the driver's order, continuing the warmed-up intro, each
// set against the memory floor timed in the same iteration.
void FrameBench(benchmark::State& state) {
    StartIntroState();
    Pair totals;
    while (state.KeepRunning()) {
        const double frame = NanosecondsOf(RunFrame);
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
