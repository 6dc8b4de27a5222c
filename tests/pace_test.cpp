// The pacer against a clock the test moves by hand: where it sleeps to, how
// it recovers from a stall, and that its deadlines follow the rate it is
// given; and the one wait for the next frame, woken by signals and by the
// host's descriptors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <vector>

#include "posix/event_wait.h"
#include "posix/pace.h"
#include "posix/ways_out.h"

namespace {

using std::chrono::milliseconds;

// Time passes only when the pacer sleeps or the test says so. A wake-up
// (a key, a signal) set for a moment ends the sleep that spans it there.
class FakeClock final : public PaceClock {
public:
    TimePoint Now() override { return now_; }
    void SleepUntil(TimePoint deadline) override {
        sleeps_.push_back(deadline - origin_);
        if (wakeAt_ && *wakeAt_ < deadline) {
            now_ = std::max(now_, *wakeAt_);
            wakeAt_.reset();
        } else if (deadline > now_) {
            now_ = deadline;
        }
    }
    void Advance(std::chrono::steady_clock::duration by) { now_ += by; }
    void WakeAt(std::chrono::steady_clock::duration after) { wakeAt_ = origin_ + after; }
    std::chrono::steady_clock::duration Elapsed() const { return now_ - origin_; }
    const std::vector<std::chrono::steady_clock::duration>& Sleeps() const { return sleeps_; }

private:
    TimePoint origin_ = TimePoint{} + std::chrono::hours(1);
    TimePoint now_ = origin_;
    std::optional<TimePoint> wakeAt_;
    std::vector<std::chrono::steady_clock::duration> sleeps_;
};

TEST(FramePacer, SleepsToEachDeadlineCountedFromTheStartWithoutDrift) {
    FakeClock clock;
    FramePacer pacer(100.0, clock);
    pacer.WaitForNextFrame();
    clock.Advance(milliseconds(3));  // a frame's own work
    pacer.WaitForNextFrame();
    clock.Advance(milliseconds(9));
    pacer.WaitForNextFrame();
    EXPECT_EQ(clock.Sleeps(),
              (std::vector<std::chrono::steady_clock::duration>{milliseconds(10), milliseconds(20), milliseconds(30)}));
}

TEST(FramePacer, AfterAStallLongerThanAFrameStartsAfreshInsteadOfRushing) {
    FakeClock clock;
    FramePacer pacer(100.0, clock);
    pacer.WaitForNextFrame();          // sleeps to 10 ms
    clock.Advance(milliseconds(100));  // now 110 ms: deadline 20 ms is long past
    pacer.WaitForNextFrame();          // no sleep, the count restarts at 110 ms
    pacer.WaitForNextFrame();          // sleeps to 120 ms
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::steady_clock::duration>{milliseconds(10), milliseconds(120)}));
}

TEST(FramePacer, ALateFrameWithinOnePeriodIsCaughtUpNotSkipped) {
    FakeClock clock;
    FramePacer pacer(100.0, clock);
    pacer.WaitForNextFrame();
    clock.Advance(milliseconds(15));  // now 25 ms: past 20 ms, but within a period
    pacer.WaitForNextFrame();         // asked to sleep to 20 ms, which is already past
    pacer.WaitForNextFrame();         // back on the grid at 30 ms
    EXPECT_EQ(clock.Sleeps(),
              (std::vector<std::chrono::steady_clock::duration>{milliseconds(10), milliseconds(20), milliseconds(30)}));
}

TEST(FramePacer, DeadlinesFollowTheRateItIsGiven) {
    for (const double rate : {VgaRefreshHz, 1.0, 60.0, 10000.0}) {
        FakeClock clock;
        FramePacer pacer(rate, clock);
        for (int frame = 0; frame < 1000; ++frame) {
            pacer.WaitForNextFrame();
        }
        const double seconds = std::chrono::duration<double>(clock.Sleeps().back()).count();
        EXPECT_NEAR(seconds, 1000.0 / rate, 1e-6) << rate;
    }
}

TEST(FramePacer, RateZeroNeverWaits) {
    FakeClock clock;
    FramePacer pacer(0.0, clock);
    for (int frame = 0; frame < 100; ++frame) {
        pacer.WaitForNextFrame();
    }
    EXPECT_TRUE(clock.Sleeps().empty());
}

}  // namespace

namespace {

// The slowest pace of the old pacer (0.05 a second) kept a key waiting 20 s:
// a wake-up ends the frame at once, and the next frame keeps to the grid
// instead of starting a new one.
TEST(FramePacer, AWakeUpEndsTheWaitAtOnceAndTheGridStays) {
    FakeClock clock;
    FramePacer pacer(1.0, clock);
    clock.WakeAt(milliseconds(250));
    pacer.WaitForNextFrame();
    EXPECT_EQ(clock.Elapsed(), milliseconds(250));
    pacer.WaitForNextFrame();
    EXPECT_EQ(clock.Elapsed(), milliseconds(2000));
}

TEST(FramePacer, PacesAllowedAreZeroOrOneTo10000) {
    for (const double allowed : {0.0, 1.0, VgaRefreshHz, 10000.0}) {
        EXPECT_TRUE(PaceAllowed(allowed)) << allowed;
    }
    for (const double refused : {-1.0, 1e-300, 1e-9, 0.05, 0.999, 10000.001, 1e300}) {
        EXPECT_FALSE(PaceAllowed(refused)) << refused;
    }
}

// The real wait, with deadlines an hour away: only a wake-up or a ready
// descriptor can end it before the test's own time-out.
TEST(WaitForEvent, ANotedSignalEndsTheWaitAtOnceAndIsTakenOnce) {
    const RunSignals signals;
    raise(SIGTERM);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForEvent(start + std::chrono::hours(1), WaitSet{}), WaitEnd::Signal);
    EXPECT_TRUE(RunSignals::Take().stop);
    EXPECT_FALSE(RunSignals::Take().stop);
    // The wake-up was taken: the next wait lasts until its deadline.
    const auto next = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForEvent(next + milliseconds(20), WaitSet{}), WaitEnd::Deadline);
    EXPECT_GE(std::chrono::steady_clock::now() - next, milliseconds(20));
}

TEST(WaitForEvent, AContinueCancelsAStopNotYetTaken) {
    const RunSignals signals;
    raise(SIGTSTP);
    raise(SIGCONT);
    const NotedSignals noted = RunSignals::Take();
    EXPECT_FALSE(noted.suspend);
    EXPECT_TRUE(noted.resume);
    static_cast<void>(TakeWakeUps());
}

TEST(WaitForEvent, AReadyDescriptorOfTheHostEndsTheWait) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(WaitForEvent(later, WaitSet{{}, {ends[1]}}), WaitEnd::HostReady);  // room to write
    ASSERT_EQ(write(ends[1], "k", 1), 1);
    EXPECT_EQ(WaitForEvent(later, WaitSet{{ends[0]}, {}}), WaitEnd::HostReady);
    close(ends[0]);
    close(ends[1]);
}

TEST(WaitForEvent, InputAlreadyReadOrAPollingHostIsCollectedBeforeTheDeadline) {
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    WaitSet waiting;
    waiting.inputWaiting = true;
    EXPECT_EQ(WaitForEvent(later, waiting), WaitEnd::HostReady);
    WaitSet polling;
    polling.pollEvery = milliseconds(1);
    EXPECT_EQ(WaitForEvent(later, polling), WaitEnd::HostReady);
}

}  // namespace
