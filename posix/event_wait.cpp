#include "posix/event_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "posix/ways_out.h"

namespace {

// poll's timeout in whole milliseconds, rounded up so a wait never ends
// before its deadline, and at most a day so it fits.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    constexpr long long Day = 24LL * 3600 * 1000;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, Day));
}

std::vector<pollfd> Watched(const WaitSet& set) {
    std::vector<pollfd> watched{{WakeUpDescriptor(), POLLIN, 0}};
    for (const int descriptor : set.readable) {
        watched.push_back({descriptor, POLLIN, 0});
    }
    for (const int descriptor : set.writable) {
        watched.push_back({descriptor, POLLOUT, 0});
    }
    return watched;
}

}  // namespace

WaitEnd WaitForEvent(std::chrono::steady_clock::time_point deadline, const WaitSet& set) {
    if (set.inputWaiting) {
        return WaitEnd::HostReady;
    }
    std::vector<pollfd> watched = Watched(set);
    const bool polling = set.pollEvery.count() > 0;
    const auto wakeAt = polling ? std::min(deadline, std::chrono::steady_clock::now() + set.pollEvery) : deadline;
    const int ready = poll(watched.data(), watched.size(), MillisecondsUntil(wakeAt));
    if ((ready < 0 && errno == EINTR) || (ready > 0 && watched[0].revents != 0)) {
        static_cast<void>(TakeWakeUps());
        return WaitEnd::Signal;
    }
    if (ready > 0 || (polling && wakeAt < deadline)) {
        return WaitEnd::HostReady;
    }
    return WaitEnd::Deadline;
}
