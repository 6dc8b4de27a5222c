// The pace at which a host shows frames: the VGA's mode-13h refresh unless
// told otherwise. The intro's own loop has no timer; the host waits here.
#pragma once

#include <chrono>

// 25.175 MHz dot clock over 800 x 449 dots a frame; recordings keep the
// exact ratio.
inline constexpr long VgaDotClockHz = 25'175'000;
inline constexpr long VgaDotsPerFrame = 800 * 449;
inline constexpr double VgaRefreshHz = static_cast<double>(VgaDotClockHz) / static_cast<double>(VgaDotsPerFrame);

class FramePacer {
public:
    // framesPerSecond 0: no waiting at all.
    explicit FramePacer(double framesPerSecond);

    // Sleeps until the next frame's deadline. Deadlines are counted from the
    // start, so waiting never drifts; after a stall longer than a frame the
    // count starts afresh instead of rushing to catch up.
    void WaitForNextFrame();

    double FramesPerSecond() const { return framesPerSecond_; }

private:
    using Clock = std::chrono::steady_clock;
    double framesPerSecond_;
    Clock::duration period_{};
    Clock::time_point start_;
    long long frames_ = 0;
};
