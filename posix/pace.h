// The pace at which a run shows frames: the VGA's mode-13h refresh unless
// told otherwise. The intro's own loop has no timer; the session waits here.
#pragma once

#include <chrono>

#include "seam/refresh.h"

// The time a pacer reads and waits on: the steady clock, or a test's own.
class PaceClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    PaceClock() = default;
    PaceClock(const PaceClock&) = delete;
    PaceClock& operator=(const PaceClock&) = delete;
    virtual ~PaceClock() = default;
    virtual TimePoint Now() = 0;
    // Waits until the deadline, or less when something the clock listens to
    // happens first (a key, a signal).
    virtual void SleepUntil(TimePoint deadline) = 0;
};

class FramePacer {
public:
    // framesPerSecond 0: no waiting at all; a pace PaceAllowed refuses is taken as 0.
    FramePacer(double framesPerSecond, PaceClock& clock);

    // Sleeps until the next frame's deadline. Deadlines are counted from the
    // start, so waiting never drifts; after a stall longer than a frame the
    // count starts afresh instead of rushing to catch up. A wait cut short
    // by the clock ends the frame early; the next keeps the same grid.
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
