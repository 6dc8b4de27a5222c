// Who may call now: at most so many callers at once, so many from one
// address, and a connect rate per address (a bucket of tokens that refills
// at a steady rate). Time is passed in, so the rules can be tried with any
// clock.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

struct CallerLimitSettings {
    int callers = 64;
    int perAddress = 3;
    double connectsPerMinute = 10;  // per address, after the burst
    int burst = 5;                  // connects an address may make at once
};

enum class Admission { Admitted, ServerFull, AddressFull, TooFast };

// The one line a refused caller reads (CR LF ended, plain ASCII).
std::string_view RefusalLine(Admission why);

class CallerLimits {
public:
    using Clock = std::chrono::steady_clock;
    explicit CallerLimits(CallerLimitSettings settings);

    // Admitted callers count against the limits until Leave.
    Admission Admit(const std::string& address, Clock::time_point now);
    void Leave(const std::string& address);

    int Callers() const { return callers_; }
    // How many addresses are remembered (bounded, however many call).
    std::size_t Remembered() const { return addresses_.size(); }

    // The most addresses whose rate is remembered: past it the ones with a
    // full bucket and no caller are forgotten, as they are owed nothing.
    static constexpr std::size_t MostRemembered = 4096;

private:
    struct Address {
        int callers = 0;
        double tokens = 0;
        Clock::time_point filled;
    };
    void Refill(Address& address, Clock::time_point now) const;
    void Forget(Clock::time_point now);

    CallerLimitSettings settings_;
    int callers_ = 0;
    std::map<std::string, Address, std::less<>> addresses_;
};
