// What the terminal's benchmarks encode and how they time it: frames
// 201..1000 of the running intro, and the processor time a thread has used.
#pragma once

#include <ctime>
#include <vector>

#include "picture/capture.h"
#include "tests/scripted_intro.h"

namespace intro_frames {

inline constexpr int FirstFrame = 201;
inline constexpr int LastFrame = 1000;

// Frames FirstFrame..LastFrame of the intro as the terminal host sees them.
inline const std::vector<Frame>& IntroFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> captured;
        captured.reserve(LastFrame - FirstFrame + 1);
        intro_test::RunIntroFrames(LastFrame, [&](int frame, IntroState& /*state*/) {
            if (frame >= FirstFrame) {
                captured.push_back(CaptureDisplay(ViewAdapter()));
            }
        });
        return captured;
    }();
    return frames;
}

// The processor time this thread has used: what the share of a core is made
// of, and unlike the wall clock not stretched by other processes.
inline double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace intro_frames
