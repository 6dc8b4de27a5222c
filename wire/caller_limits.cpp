#include "wire/caller_limits.h"

#include <algorithm>

std::string_view RefusalLine(Admission why) {
    switch (why) {
        case Admission::ServerFull: return "The show is full right now; please call again in a few minutes.\r\n";
        case Admission::AddressFull: return "Too many shows are running for your address already.\r\n";
        case Admission::TooFast: return "You are calling too often; please wait a minute.\r\n";
        case Admission::Admitted: break;
    }
    return "";
}

CallerLimits::CallerLimits(CallerLimitSettings settings) : settings_(settings) {}

void CallerLimits::Refill(Address& address, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - address.filled).count();
    if (minutes > 0) {
        address.tokens =
            std::min(static_cast<double>(settings_.burst), address.tokens + minutes * settings_.connectsPerMinute);
        address.filled = now;
    }
}

void CallerLimits::Forget(Clock::time_point now) {
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        Refill(it->second, now);
        const bool owedNothing = it->second.callers == 0 && it->second.tokens >= settings_.burst;
        it = owedNothing ? addresses_.erase(it) : std::next(it);
    }
}

Admission CallerLimits::Admit(const std::string& address, Clock::time_point now) {
    if (callers_ >= settings_.callers) {
        return Admission::ServerFull;
    }
    auto found = addresses_.find(address);
    if (found == addresses_.end()) {
        if (addresses_.size() >= MostRemembered) {
            Forget(now);
        }
        if (addresses_.size() >= MostRemembered) {
            return Admission::ServerFull;  // every remembered address still owed: a flood
        }
        found = addresses_.emplace(address, Address{0, static_cast<double>(settings_.burst), now}).first;
    }
    Address& entry = found->second;
    Refill(entry, now);
    if (entry.callers >= settings_.perAddress) {
        return Admission::AddressFull;
    }
    if (entry.tokens < 1) {
        return Admission::TooFast;
    }
    entry.tokens -= 1;
    ++entry.callers;
    ++callers_;
    return Admission::Admitted;
}

void CallerLimits::Leave(const std::string& address) {
    const auto found = addresses_.find(address);
    if (found == addresses_.end() || found->second.callers == 0) {
        return;
    }
    --found->second.callers;
    --callers_;
}
