// The Windows form of the wait for the next frame: a waitable timer for the
// deadline, the console's Ctrl-C and Ctrl-Break, and the thread's window
// messages, in one MsgWaitForMultipleObjectsEx. A window host has no
// descriptors: its messages are what it collects.
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "posix/event_wait.h"
#include "windows/console_stops.h"

namespace {

// Windows 10 1803 and later keep such a timer to well under a millisecond;
// mingw-w64's headers do not name the flag yet.
constexpr DWORD CreateWaitableTimerHighResolution = 0x00000002;
constexpr UINT FinestSystemTimerMilliseconds = 1;

// One timer for the whole run. Where the high-resolution kind is missing
// (older Windows), a plain timer with the system timer at its finest, 1 ms,
// keeps the pace instead of the default 15.6 ms steps.
class FrameTimer {
public:
    FrameTimer() {
        timer_ = CreateWaitableTimerExW(nullptr, nullptr, CreateWaitableTimerHighResolution, TIMER_ALL_ACCESS);
        if (timer_ == nullptr) {
            timer_ = CreateWaitableTimerW(nullptr, FALSE, nullptr);
            finerSystemTimer_ = timeBeginPeriod(FinestSystemTimerMilliseconds) == TIMERR_NOERROR;
        }
    }
    FrameTimer(const FrameTimer&) = delete;
    FrameTimer& operator=(const FrameTimer&) = delete;
    ~FrameTimer() {
        if (finerSystemTimer_) {
            timeEndPeriod(FinestSystemTimerMilliseconds);
        }
        if (timer_ != nullptr) {
            CloseHandle(timer_);
        }
    }

    // Goes off at the time given, or at once when it has passed.
    HANDLE SetFor(std::chrono::steady_clock::time_point wakeAt) {
        const auto left = std::chrono::ceil<std::chrono::nanoseconds>(wakeAt - std::chrono::steady_clock::now());
        // Negative: relative to now, in units of 100 ns.
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<long long>(left.count() / 100, 1);
        SetWaitableTimer(timer_, &due, 0, nullptr, nullptr, FALSE);
        return timer_;
    }

private:
    HANDLE timer_ = nullptr;
    bool finerSystemTimer_ = false;
};

FrameTimer& TheTimer() {
    static FrameTimer timer;
    return timer;
}

}  // namespace

WaitEnd WaitForEvent(std::chrono::steady_clock::time_point deadline, const WaitSet& set) {
    if (set.inputWaiting) {
        return WaitEnd::HostReady;
    }
    const bool polling = set.pollEvery.count() > 0;
    const auto wakeAt = polling ? std::min(deadline, std::chrono::steady_clock::now() + set.pollEvery) : deadline;
    std::array<HANDLE, 2> handles{TheTimer().SetFor(wakeAt), ConsoleStops::Event()};
    const DWORD count = handles[1] != nullptr ? 2 : 1;
    // MWMO_INPUTAVAILABLE: messages already queued count too, not only new ones.
    const DWORD woken = MsgWaitForMultipleObjectsEx(count, handles.data(), INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 + 1 && count == 2) {
        return WaitEnd::Signal;
    }
    if (woken == WAIT_OBJECT_0 + count || (polling && wakeAt < deadline && woken == WAIT_OBJECT_0)) {
        return WaitEnd::HostReady;
    }
    return WaitEnd::Deadline;
}
