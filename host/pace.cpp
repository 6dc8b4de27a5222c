/*
 * Paces frames against a replaceable clock, counting each deadline from a shared start time that a
 * long stall moves.
 */
#include "host/pace.h"

#include <thread>

namespace {

class MachineClock final : public PaceClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void SleepUntil(TimePoint deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

PaceClock& SteadyClock() {
    static MachineClock clock;
    return clock;
}

FramePacer::FramePacer(double framesPerSecond, PaceClock& clock)
    : clock_(clock), framesPerSecond_(framesPerSecond), start_(clock.Now()) {
    if (framesPerSecond > 0) {
        period_ = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
    }
}

void FramePacer::WaitForNextFrame() {
    if (framesPerSecond_ <= 0) {
        return;
    }
    ++frames_;
    const auto deadline = start_ + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(
                                       static_cast<double>(frames_) / framesPerSecond_));
    const auto now = clock_.Now();
    // At 50 frames a second the third deadline is 60 ms after the start: at 75 ms the sleep
    // returns at once and the count goes on, past 80 ms it restarts from now.
    if (now > deadline + period_) {
        start_ = now;
        frames_ = 0;
        return;
    }
    clock_.SleepUntil(deadline);
}
