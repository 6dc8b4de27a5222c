#include "wire/caller_log.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "text/printable.h"

std::string FormatCallerLine(const CallerRecord& record) {
    const std::time_t start = std::chrono::system_clock::to_time_t(record.start);
    std::tm utc{};
    gmtime_r(&start, &utc);
    std::array<char, 32> when{};
    std::strftime(when.data(), when.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f", static_cast<double>(record.lasted.count()) / 1000.0);
    return std::string(when.data()) + " caller=\"" + PrintableInQuotes(record.address) + "\" term=\"" +
           PrintableInQuotes(record.terminalType) + "\" size=" + std::to_string(record.columns) + "x" +
           std::to_string(record.rows) + " seconds=" + seconds.data() + " sent=" + std::to_string(record.bytesSent) +
           " received=" + std::to_string(record.bytesReceived) + " end=" + PrintableInQuotes(record.ending);
}
