#include "host/pace.h"

#include <thread>

FramePacer::FramePacer(double framesPerSecond) : framesPerSecond_(framesPerSecond), start_(Clock::now()) {
    if (framesPerSecond > 0) {
        period_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
    }
}

void FramePacer::WaitForNextFrame() {
    if (framesPerSecond_ <= 0) {
        return;
    }
    ++frames_;
    const auto deadline = start_ + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(static_cast<double>(frames_) / framesPerSecond_));
    const auto now = Clock::now();
    if (now > deadline + period_) {
        start_ = now;
        frames_ = 0;
        return;
    }
    std::this_thread::sleep_until(deadline);
}
