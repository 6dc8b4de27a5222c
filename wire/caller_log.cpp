#include "wire/caller_log.h"

#include <array>
#include <cstdio>
#include <ctime>

std::string EscapeForLog(std::string_view text) {
    static constexpr std::array<char, 16> Hex{'0', '1', '2', '3', '4', '5', '6', '7',
                                              '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (ch == '\\' || ch == '"') {
            out += '\\';
            out += ch;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += Hex[byte >> 4];
            out += Hex[byte & 0x0F];
        }
    }
    return out;
}

std::string FormatCallerLine(const CallerRecord& record) {
    const std::time_t start = std::chrono::system_clock::to_time_t(record.start);
    std::tm utc{};
    gmtime_r(&start, &utc);
    std::array<char, 32> when{};
    std::strftime(when.data(), when.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    std::array<char, 32> seconds{};
    std::snprintf(seconds.data(), seconds.size(), "%.1f", static_cast<double>(record.lasted.count()) / 1000.0);
    return std::string(when.data()) + " caller=\"" + EscapeForLog(record.address) + "\" term=\"" +
           EscapeForLog(record.terminalType) + "\" size=" + std::to_string(record.columns) + "x" +
           std::to_string(record.rows) + " seconds=" + seconds.data() + " sent=" + std::to_string(record.bytesSent) +
           " received=" + std::to_string(record.bytesReceived) + " end=" + EscapeForLog(record.ending);
}
