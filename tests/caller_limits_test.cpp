// Who may call: the cap on callers, the cap per address, the connect rate
// per address with its burst and refill, and the memory of addresses kept
// bounded under a flood. Time is given, never waited for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/caller_limits.h"
#include "wire/caller_log.h"

namespace {

using Clock = CallerLimits::Clock;
using std::chrono::seconds;

const Clock::time_point Start{};

TEST(CallerLimits, TheCapsOnCallersAndPerAddressHoldUntilSomeoneLeaves) {
    CallerLimits limits({.callers = 4, .perAddress = 2, .connectsPerMinute = 100, .burst = 100});
    EXPECT_EQ(limits.Admit("a", Start), Admission::Admitted);
    EXPECT_EQ(limits.Admit("a", Start), Admission::Admitted);
    EXPECT_EQ(limits.Admit("a", Start), Admission::AddressFull);
    EXPECT_EQ(limits.Admit("b", Start), Admission::Admitted);
    EXPECT_EQ(limits.Admit("c", Start), Admission::Admitted);
    EXPECT_EQ(limits.Admit("d", Start), Admission::ServerFull);
    EXPECT_EQ(limits.Callers(), 4);
    limits.Leave("a");
    EXPECT_EQ(limits.Admit("d", Start), Admission::Admitted);
    EXPECT_EQ(limits.Admit("a", Start), Admission::ServerFull);
    limits.Leave("nobody");  // never admitted: changes nothing
    EXPECT_EQ(limits.Callers(), 4);
}

TEST(CallerLimits, AnAddressMayConnectInABurstThenAtTheSteadyRate) {
    CallerLimits limits({.callers = 100, .perAddress = 100, .connectsPerMinute = 6, .burst = 3});
    struct Step {
        int atSecond;
        Admission expected;
    };
    // 6 a minute: a token every 10 seconds after the burst of 3.
    const std::vector<Step> steps{{0, Admission::Admitted}, {0, Admission::Admitted}, {1, Admission::Admitted},
                                  {2, Admission::TooFast},  {9, Admission::TooFast},  {11, Admission::Admitted},
                                  {12, Admission::TooFast}, {22, Admission::Admitted}};
    for (const Step& step : steps) {
        EXPECT_EQ(limits.Admit("x", Start + seconds(step.atSecond)), step.expected) << "at " << step.atSecond;
    }
    EXPECT_EQ(limits.Admit("y", Start + seconds(22)), Admission::Admitted) << "another address has its own bucket";
    // Long quiet fills the bucket only to the burst.
    int admitted = 0;
    for (int i = 0; i < 10; ++i) {
        admitted += limits.Admit("x", Start + seconds(10000)) == Admission::Admitted ? 1 : 0;
    }
    EXPECT_EQ(admitted, 3);
}

TEST(CallerLimits, AFloodOfAddressesIsRememberedWithinBounds) {
    CallerLimits limits({.callers = 10, .perAddress = 1, .connectsPerMinute = 1, .burst = 1});
    for (std::size_t i = 0; i < CallerLimits::MostRemembered * 2; ++i) {
        const std::string address = "2001:db8::" + std::to_string(i);
        const Admission admission = limits.Admit(address, Start + seconds(static_cast<int>(i / 100)));
        if (admission == Admission::Admitted) {
            limits.Leave(address);
        }
        ASSERT_LE(limits.Remembered(), CallerLimits::MostRemembered);
    }
    // Once they have all refilled, a new caller is let in again.
    EXPECT_EQ(limits.Admit("192.0.2.1", Start + seconds(100000)), Admission::Admitted);
}

TEST(CallerLimits, EachRefusalHasItsOwnPlainLine) {
    std::vector<std::string_view> lines;
    for (const Admission why : {Admission::ServerFull, Admission::AddressFull, Admission::TooFast}) {
        const std::string_view line = RefusalLine(why);
        EXPECT_TRUE(line.ends_with("\r\n")) << line;
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        for (const char ch : line.substr(0, line.size() - 2)) {
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
        }
        for (const std::string_view other : lines) {
            EXPECT_NE(line, other);
        }
        lines.push_back(line);
    }
}

TEST(CallerLog, OneLineSaysWhenWhoWhatSizeHowLongHowMuchAndHowItEnded) {
    CallerRecord record;
    record.start = std::chrono::system_clock::time_point(seconds(1'800'000'000));
    record.address = "192.0.2.7";
    record.terminalType = "ANSI\r\nfake 127.0.0.1 line";
    record.columns = 80;
    record.rows = 25;
    record.lasted = std::chrono::milliseconds(12345);
    record.bytesSent = 987654;
    record.bytesReceived = 12;
    record.ending = "key";
    EXPECT_EQ(FormatCallerLine(record),
              "2027-01-15T08:00:00Z caller=\"192.0.2.7\" term=\"ANSI\\r\\nfake 127.0.0.1 line\" size=80x25 "
              "seconds=12.3 sent=987654 received=12 end=key");
}

}  // namespace
