#include "posix/pace.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "posix/ways_out.h"

namespace {

// poll's timeout in whole milliseconds, rounded up so a wait never ends
// before its deadline, and at most a day so it fits.
int MillisecondsUntil(PaceClock::TimePoint deadline, PaceClock::TimePoint now) {
    constexpr long long Day = 24LL * 3600 * 1000;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::clamp<long long>(left, 0, Day));
}

}  // namespace

WakeableClock::WakeableClock(std::vector<int> alsoWatched) : alsoWatched_(std::move(alsoWatched)) {}

PaceClock::TimePoint WakeableClock::Now() { return std::chrono::steady_clock::now(); }

void WakeableClock::SleepUntil(TimePoint deadline) {
    std::vector<pollfd> watched{{WakeUpDescriptor(), POLLIN, 0}};
    for (const int descriptor : alsoWatched_) {
        watched.push_back({descriptor, POLLIN, 0});
    }
    for (TimePoint now = Now(); now < deadline; now = Now()) {
        const int ready = poll(watched.data(), watched.size(), MillisecondsUntil(deadline, now));
        // A signal's handler has run: whatever it asked for is seen now.
        if (ready > 0 || (ready < 0 && errno == EINTR)) {
            static_cast<void>(TakeWakeUps());
            return;
        }
    }
}

PaceClock& SteadyClock() {
    static WakeableClock clock;
    return clock;
}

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
    const auto deadline = start_ + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(
                                       static_cast<double>(frames_) / framesPerSecond_));
    const auto now = clock_.Now();
    if (now > deadline + period_) {
        start_ = now;
        frames_ = 0;
        return;
    }
    clock_.SleepUntil(deadline);
}
