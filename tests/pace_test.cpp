// The pacer against a clock the test moves by hand: where it sleeps to, how
// it recovers from a stall, and that its deadlines follow the rate it is given.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "host/pace.h"

namespace {

using std::chrono::milliseconds;

// Time passes only when the pacer sleeps or the test says so.
class FakeClock final : public PaceClock {
public:
    TimePoint Now() override { return now_; }
    void SleepUntil(TimePoint deadline) override {
        sleeps_.push_back(deadline - origin_);
        if (deadline > now_) {
            now_ = deadline;
        }
    }
    void Advance(std::chrono::steady_clock::duration by) { now_ += by; }
    const std::vector<std::chrono::steady_clock::duration>& Sleeps() const { return sleeps_; }

private:
    TimePoint origin_ = TimePoint{} + std::chrono::hours(1);
    TimePoint now_ = origin_;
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
    pacer.WaitForNextFrame();            // sleeps to 10 ms
    clock.Advance(milliseconds(100));    // now 110 ms: deadline 20 ms is long past
    pacer.WaitForNextFrame();            // no sleep, the count restarts at 110 ms
    pacer.WaitForNextFrame();            // sleeps to 120 ms
    EXPECT_EQ(clock.Sleeps(),
              (std::vector<std::chrono::steady_clock::duration>{milliseconds(10), milliseconds(120)}));
}

TEST(FramePacer, ALateFrameWithinOnePeriodIsCaughtUpNotSkipped) {
    FakeClock clock;
    FramePacer pacer(100.0, clock);
    pacer.WaitForNextFrame();
    clock.Advance(milliseconds(15));  // now 25 ms: past 20 ms, but within a period
    pacer.WaitForNextFrame();         // asked to sleep to 20 ms, which is already past
    pacer.WaitForNextFrame();         // back on the grid at 30 ms
    EXPECT_EQ(clock.Sleeps(), (std::vector<std::chrono::steady_clock::duration>{milliseconds(10), milliseconds(20),
                                                                              milliseconds(30)}));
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
