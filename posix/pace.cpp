#include "posix/pace.h"

FramePacer::FramePacer(double framesPerSecond, PaceClock& clock)
    : clock_(clock), framesPerSecond_(PaceAllowed(framesPerSecond) ? framesPerSecond : 0), start_(clock.Now()) {
    if (framesPerSecond_ > 0) {
        period_ = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(1.0 / framesPerSecond_));
    }
}

void FramePacer::WaitForNextFrame() {
    if (framesPerSecond_ <= 0) {
        return;
    }
    ++frames_;
    const auto deadline = start_ + std::chrono::duration_cast<Duration>(
                                       std::chrono::duration<double>(static_cast<double>(frames_) / framesPerSecond_));
    const auto now = clock_.Now();
    if (now > deadline + period_) {
        start_ = now;
        frames_ = 0;
        return;
    }
    clock_.SleepUntil(deadline);
}
