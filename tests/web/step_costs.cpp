// What each step of a frame costs in WebAssembly, run by node: the page's
// whole-frame figure says how much the page pays, this says where. Google
// Benchmark does not build for wasm, so each step is timed here by the clock
// around many calls on the input it meets in the running intro, and the
// median of several rounds is printed.
//
// node step_costs.js

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "intro/driver.h"
#include "intro/fire.h"
#include "intro/logo.h"
#include "intro/message.h"
#include "intro/smooth.h"
#include "platform/machine.h"
#include "sword/sword.h"
#include "video/graphics.h"

namespace {

constexpr int WarmUpFrames = 300;
constexpr int CallsPerRound = 2000;
constexpr int Rounds = 7;
constexpr std::int16_t MessageTop = 160;
constexpr std::uint8_t MessageColour = 255;

PixelBuffer fireBuffer;
PixelBuffer frameBuffer;

struct Snapshot {
    PixelBuffer fireBeforeBurn;
    PixelBuffer frameBeforeMessage;
    PixelBuffer frameBeforeSmooth;
    std::int16_t scrollX = 0;
    std::vector<SwordPose> poses;  // the sword in each warm-up frame
};

// The inputs of each step in the frame after the warm-up; the intro is left
// running for the whole-frame figure.
Snapshot WarmSnapshot(IntroState& state) {
    Snapshot s{};
    for (int f = 0; f < WarmUpFrames; ++f) {
        RenderFrame(state);
        s.poses.push_back(PoseOf(state));
    }
    fireBuffer = *state.fireBuffer;
    SeedSparks(fireBuffer);
    s.fireBeforeBurn = fireBuffer;
    BurnFire(fireBuffer);
    StretchFire(fireBuffer, frameBuffer);
    s.frameBeforeMessage = frameBuffer;
    s.scrollX = static_cast<std::int16_t>(state.scrollX);
    DrawMessage(Message, s.scrollX, MessageTop, MessageColour, frameBuffer);
    DrawLogo(frameBuffer);
    s.frameBeforeSmooth = frameBuffer;
    return s;
}

// Microseconds a call of step(), timed alone after prepare() lays down its
// input; the median of the rounds.
template <typename Prepare, typename Step>
double MicrosecondsOf(Prepare&& prepare, Step&& step) {
    std::array<double, Rounds> rounds{};
    for (double& round : rounds) {
        double total = 0.0;
        for (int call = 0; call < CallsPerRound; ++call) {
            prepare();
            const auto start = std::chrono::steady_clock::now();
            step();
            const auto stop = std::chrono::steady_clock::now();
            total += std::chrono::duration<double, std::micro>(stop - start).count();
        }
        round = total / CallsPerRound;
    }
    std::sort(rounds.begin(), rounds.end());
    return rounds[Rounds / 2];
}

void Print(const char* step, double microseconds) { std::printf("%-13s %6.2f us\n", step, microseconds); }

}  // namespace

int main() {
    ResetMachine();
    IntroState state;
    StartIntro(state);
    const Snapshot s = WarmSnapshot(state);
    Print("BurnFire", MicrosecondsOf([&] { fireBuffer = s.fireBeforeBurn; }, [] { BurnFire(fireBuffer); }));
    Print("StretchFire", MicrosecondsOf([] {}, [] { StretchFire(fireBuffer, frameBuffer); }));
    Print("DrawMessage",
          MicrosecondsOf([&] { frameBuffer = s.frameBeforeMessage; },
                         [&] { DrawMessage(Message, s.scrollX, MessageTop, MessageColour, frameBuffer); }));
    Print("DrawLogo", MicrosecondsOf([&] { frameBuffer = s.frameBeforeMessage; }, [] { DrawLogo(frameBuffer); }));
    Print("SmoothBand", MicrosecondsOf([&] { frameBuffer = s.frameBeforeSmooth; }, [] { SmoothBand(frameBuffer); }));
    std::size_t pose = 0;
    Print("RenderSword", MicrosecondsOf(
                             [&] {
                                 frameBuffer = s.frameBeforeSmooth;
                                 pose = (pose + 1) % s.poses.size();
                             },
                             [&] { RenderSword(s.poses[pose], frameBuffer); }));
    Print("RenderFrame", MicrosecondsOf([] {}, [&] { RenderFrame(state); }));
    return 0;
}
