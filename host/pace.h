// The pace at which a host shows frames: the VGA's mode-13h refresh unless
// told otherwise. The intro's own loop has no timer; the host waits here.
#pragma once

#include <chrono>

// 25.175 MHz dot clock over 800 x 449 dots a frame: the one frame rate of
// the window and the terminal. Recordings keep it as the exact ratio.
inline constexpr long VgaDotClockHz = 25'175'000;
inline constexpr long VgaDotsPerFrame = 800 * 449;
inline constexpr double VgaRefreshHz = static_cast<double>(VgaDotClockHz) / static_cast<double>(VgaDotsPerFrame);

// The time a pacer reads and waits on: the steady clock, or a test's own.
class PaceClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    PaceClock() = default;
    PaceClock(const PaceClock&) = delete;
    PaceClock& operator=(const PaceClock&) = delete;
    virtual ~PaceClock() = default;
    virtual TimePoint Now() = 0;
    virtual void SleepUntil(TimePoint deadline) = 0;
};

// The machine's steady clock.
PaceClock& SteadyClock();

class FramePacer {
public:
    // framesPerSecond 0: no waiting at all.
    explicit FramePacer(double framesPerSecond, PaceClock& clock = SteadyClock());

    // Sleeps until the next frame's deadline. Deadlines are counted from the
    // start, so waiting never drifts; after a stall longer than a frame the
    // count starts afresh instead of rushing to catch up.
    void WaitForNextFrame();

    double FramesPerSecond() const { return framesPerSecond_; }

private:
    using Duration = std::chrono::steady_clock::duration;
    PaceClock& clock_;
    double framesPerSecond_;
    Duration period_{};
    PaceClock::TimePoint start_;
    long long frames_ = 0;
};
