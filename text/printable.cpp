#include "text/printable.h"

#include <algorithm>
#include <array>

namespace {

// The length of the UTF-8 character at the start of `text` and its code
// point; 0 when it does not start with one (a stray or overlong byte, a
// surrogate, past U+10FFFF).
std::size_t DecodeUtf8(std::string_view text, char32_t& point) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) {
        return 0;
    }
    point = static_cast<char32_t>(lead & (0x7FU >> length));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U) {
            return 0;
        }
        point = (point << 6) | static_cast<char32_t>(byte(i) & 0x3FU);
    }
    constexpr std::array<char32_t, 5> Least{0, 0, 0x80, 0x800, 0x10000};
    const bool valid = point >= Least[length] && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
    return valid ? length : 0;
}

// C1 controls, the bidirectional marks, embeddings, overrides and isolates,
// and the separators that end a line.
bool ControlsTheLine(char32_t point) {
    return (point >= 0x80 && point <= 0x9F) || point == 0x061C || point == 0x200E || point == 0x200F ||
           (point >= 0x2028 && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069);
}

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        out += "0123456789abcdef"[(value >> static_cast<unsigned>(shift)) & 0xFU];
    }
}

enum class Quotes : bool { AsTheyAre, Escaped };

void AppendAscii(std::string& out, unsigned char c, Quotes quotes) {
    static constexpr std::string_view Named = R"(\a\b\t\n\v\f\r)";  // 7 to 13
    if (c == '\\') {
        out += "\\\\";
    } else if (c == '"' && quotes == Quotes::Escaped) {
        out += "\\\"";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (c >= 7 && c <= 13) {
        out += Named.substr(static_cast<std::size_t>(c - 7) * 2, 2);
    } else if (c == 0x1B) {
        out += "\\e";
    } else {
        AppendHex(out, "\\x", c, 2);
    }
}

std::string Escape(std::string_view text, Quotes quotes) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text[0]);
        char32_t point = 0;
        const std::size_t length = lead < 0x80 ? 1 : DecodeUtf8(text, point);
        if (lead < 0x80) {
            AppendAscii(out, lead, quotes);
        } else if (length == 0) {
            AppendHex(out, "\\x", lead, 2);
        } else if (ControlsTheLine(point)) {
            AppendHex(out, "\\u", static_cast<unsigned>(point), 4);
        } else {
            out += text.substr(0, length);
        }
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    return out;
}

}  // namespace

std::string Printable(std::string_view text) { return Escape(text, Quotes::AsTheyAre); }

std::string PrintableInQuotes(std::string_view text) { return Escape(text, Quotes::Escaped); }
