// A terminal in miniature, for the tests of the terminal host: it takes the
// bytes the picture sends and keeps what each cell shows, and it refuses
// anything the picture may not send, a write past the right edge included.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "hosts/terminal/terminal_frame.h"

namespace terminal_test {

// Replays a terminal byte stream onto a grid of cells and reports the first thing it doesn't
// accept as a failed gtest assertion. TerminalModel::Apply loops over Step, which consumes one
// cancel, escape sequence or UTF-8 character per turn; sequences go on to Control and its helpers,
// characters to Put. Cursor, colours and grid carry over from one Apply to the next, so a stream
// must be applied in the order it was sent. The write counts start again with each Apply, which
// lets a test see how much a single batch redrew.
struct ShownColour {
    enum Kind { Default, Rgb, Xterm } kind = Default;
    std::uint32_t value = 0;
    bool operator==(const ShownColour&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const ShownColour& colour) {
    const char* kinds[] = {"default", "rgb", "xterm"};
    // The names are indexed by the enum's value, so their order must follow Kind.
    return out << kinds[colour.kind] << ' ' << colour.value;
}

struct ShownCell {
    char32_t symbol = U' ';
    ShownColour foreground;
    ShownColour background;
    int writes = 0;  // in the last Apply
};

// The characters a cell may show: a blank, the block elements U+2580..U+259F
// but the shades, and the sextants U+1FB00..U+1FB3B.
inline bool IsPictureSymbol(char32_t symbol) {
    const auto code = static_cast<std::uint32_t>(symbol);
    return code == ' ' || (code >= 0x2580 && code <= 0x259F && (code < 0x2591 || code > 0x2593)) ||
           (code >= 0x1FB00 && code <= 0x1FB3B);
}

// One UTF-8 character from the start of bytes, and its length; 0 when the
// bytes do not start with a whole, shortest-form character.
inline char32_t DecodeUtf8(std::string_view bytes, std::size_t& length) {
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    length = 0;
    if (bytes.empty()) {
        return 0;
    }
    const std::uint32_t first = byte(0);
    // The leading bits of the first byte give the length; a continuation byte (10xxxxxx) matches
    // none of the patterns and yields 0.
    std::size_t count = first < 0x80             ? 1
                        : (first & 0xE0) == 0xC0 ? 2
                        : (first & 0xF0) == 0xE0 ? 3
                        : (first & 0xF8) == 0xF0 ? 4
                                                 : 0;
    if (count == 0 || bytes.size() < count) {
        return 0;
    }
    // The shift leaves the payload bits of the first byte: for three bytes 0x7F >> 3 is 0x0F. So
    // E2 96 80 starts as 2, becomes 0x96 and ends as 0x2580.
    std::uint32_t code = count == 1 ? first : first & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(i) & 0x3F);
    }
    // The smallest code that needs each length, indexed by count. C0 A0 decodes to 0x20, below the
    // 0x80 that two bytes require, and is refused.
    constexpr std::array<std::uint32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    if (code < least[count]) {
        return 0;
    }
    length = count;
    return static_cast<char32_t>(code);
}

class TerminalModel {
public:
    static constexpr char Cancel = '\x18';

    explicit TerminalModel(TerminalSize size) { Resize(size); }

    // Like a real terminal, what fits of the old contents stays.
    void Resize(TerminalSize size) {
        // The index of the row just past the last one is the number of cells.
        std::vector<ShownCell> cells(Index(size, size.rows, 0));
        for (int row = 0; row < std::min(size.rows, size_.rows); ++row) {
            for (int column = 0; column < std::min(size.columns, size_.columns); ++column) {
                cells[Index(size, row, column)] = At(row, column);
            }
        }
        // Must come after the copy, since At finds the old cells through the old size_.
        size_ = size;
        cells_ = std::move(cells);
    }

    // Stops at the first failure, with the cells changed so far left as they are. The offset in
    // the message is where reading had got to, which for a refused control sequence is just past
    // its final byte.
    testing::AssertionResult Apply(std::string_view bytes) {
        for (ShownCell& cell : cells_) {
            cell.writes = 0;
        }
        writes_ = 0;
        std::size_t at = 0;
        while (at < bytes.size()) {
            auto result = Step(bytes, at);
            if (!result) {
                return result << " at byte " << at;
            }
        }
        if (inSync_) {
            return testing::AssertionFailure() << "a synchronized update is left open";
        }
        return testing::AssertionSuccess();
    }

    // The reference does not outlive a Resize, which replaces the cells. The position is not
    // checked against the size.
    const ShownCell& At(int row, int column) const { return cells_[Index(size_, row, column)]; }
    int Writes() const { return writes_; }

private:
    static std::size_t Index(TerminalSize size, int row, int column) {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(size.columns) +
               static_cast<std::size_t>(column);
    }

    // CAN drops the sequence or character in progress: after output was
    // dropped wherever it stopped, only the end of a string (ST) and of a
    // synchronized update may follow, as the terminal may or may not be in one.
    testing::AssertionResult Step(std::string_view bytes, std::size_t& at) {
        if (bytes[at] == Cancel) {
            ++at;
            // Matched as a whole instead of going through Synchronize, which would refuse an end
            // when no update is open.
            if (!bytes.substr(at).starts_with("\x1b\\\x1b[?2026l")) {
                return testing::AssertionFailure() << "a cancel not followed by the end of the update";
            }
            // Two bytes of ST and eight of the end of the update.
            at += 10;
            inSync_ = false;
            return testing::AssertionSuccess();
        }
        const std::size_t cancel = bytes.find(Cancel, at);
        // Without this case a lone ESC would fall through to the character decoding below and be
        // refused.
        if (bytes[at] == '\x1b' && cancel == at + 1) {
            at = cancel;  // a sequence cut after its first byte
            return testing::AssertionSuccess();
        }
        if (bytes.substr(at).starts_with("\x1b[")) {
            const std::size_t final = bytes.find_first_of("hlmHCJ", at + 2);
            // A missing final byte is npos, larger than any position, so a cancel also wins when
            // the sequence never ends.
            if (cancel < final) {
                at = cancel;
                return testing::AssertionSuccess();
            }
            if (final == std::string_view::npos) {
                return testing::AssertionFailure() << "an unfinished escape sequence";
            }
            const std::string_view parameters = bytes.substr(at + 2, final - at - 2);
            at = final + 1;
            return Control(parameters, bytes[final]);
        }
        std::size_t length = 0;
        const char32_t symbol = DecodeUtf8(bytes.substr(at), length);
        // A UTF-8 character has at most four bytes, so one cut short leaves at most three before
        // the cancel.
        if (length == 0 && cancel != std::string_view::npos && cancel - at < 4) {
            at = cancel;  // a character cut short
            return testing::AssertionSuccess();
        }
        if (length == 0 || !IsPictureSymbol(symbol)) {
            return testing::AssertionFailure() << "an unexpected byte " << static_cast<int>(bytes[at]);
        }
        at += length;
        return Put(symbol);
    }

    testing::AssertionResult Put(char32_t symbol) {
        // There is no wrapping: after a write in the last column column_ equals the width, and the
        // cursor must be moved before the next write. A Resize to a smaller size can also leave it
        // outside.
        if (column_ >= size_.columns || row_ >= size_.rows) {
            return testing::AssertionFailure() << "a cell written past the edge";
        }
        ShownCell& cell = cells_[Index(size_, row_, column_)];
        // The new value is built before it is assigned, so cell.writes still holds the old count.
        cell = ShownCell{symbol, foreground_, background_, cell.writes + 1};
        ++writes_;
        ++column_;
        return testing::AssertionSuccess();
    }

    testing::AssertionResult Control(std::string_view parameters, char final) {
        const std::vector<int> numbers = Numbers(parameters);
        switch (final) {
            case 'h':
            case 'l': return Synchronize(parameters, final == 'h');
            case 'm': return SelectColours(numbers);
            case 'H':
                // Positions on the wire count from 1: "12;40" becomes row 11, column 39. Any other
                // number of parameters turns into -1, which MoveTo refuses.
                return MoveTo(numbers.size() == 2 ? numbers[0] - 1 : -1, numbers.size() == 2 ? numbers[1] - 1 : -1);
            case 'C': return MoveTo(row_, column_ + (numbers.empty() ? 1 : numbers[0]));
            default: return Erase(parameters);
        }
    }

    testing::AssertionResult Synchronize(std::string_view parameters, bool begin) {
        // Updates must alternate strictly: a begin inside an open update and an end without one
        // both fail.
        if (parameters != "?2026" || begin == inSync_) {
            return testing::AssertionFailure() << "a stray mode change " << parameters;
        }
        inSync_ = begin;
        return testing::AssertionSuccess();
    }

    testing::AssertionResult SelectColours(const std::vector<int>& numbers) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] == 0) {
                foreground_ = ShownColour{};
                background_ = ShownColour{};
                continue;
            }
            ShownColour* layer = numbers[i] == 38 ? &foreground_ : numbers[i] == 48 ? &background_ : nullptr;
            // The bound check comes first, so a truncated selection is refused, not read past the
            // end. 38;5;196 stores Xterm 196 and skips the two numbers it used.
            if (layer != nullptr && i + 2 < numbers.size() && numbers[i + 1] == 5) {
                *layer = ShownColour{ShownColour::Xterm, static_cast<std::uint32_t>(numbers[i + 2])};
                i += 2;
            } else if (layer != nullptr && i + 4 < numbers.size() && numbers[i + 1] == 2) {
                // Packed as 0xRRGGBB: 255, 128, 0 gives 0xFF8000.
                const auto rgb =
                    static_cast<std::uint32_t>((numbers[i + 2] << 16) | (numbers[i + 3] << 8) | numbers[i + 4]);
                *layer = ShownColour{ShownColour::Rgb, rgb};
                i += 4;
            } else {
                return testing::AssertionFailure() << "an unknown colour selection";
            }
        }
        return testing::AssertionSuccess();
    }

    testing::AssertionResult MoveTo(int row, int column) {
        if (row < 0 || row >= size_.rows || column < 0 || column >= size_.columns) {
            return testing::AssertionFailure() << "the cursor moved off the screen to " << row << ", " << column;
        }
        row_ = row;
        column_ = column;
        return testing::AssertionSuccess();
    }

    // A terminal erases with the background colour in force.
    testing::AssertionResult Erase(std::string_view parameters) {
        if (parameters != "2") {
            return testing::AssertionFailure() << "an unknown erase " << parameters;
        }
        for (ShownCell& cell : cells_) {
            // Resets each cell's writes, so clearing doesn't count as drawing; the total in
            // writes_ stays.
            cell = ShownCell{U' ', foreground_, background_, 0};
        }
        return testing::AssertionSuccess();
    }

    static std::vector<int> Numbers(std::string_view parameters) {
        std::vector<int> numbers;
        // A private parameter such as "?2026" gives an empty list; Synchronize compares the text
        // itself.
        while (!parameters.empty() && parameters.front() != '?') {
            int value = 0;
            const auto [end, error] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), value);
            // An empty or overflowing number becomes -1, so "5;;7" gives 5, -1, 7.
            numbers.push_back(error == std::errc{} ? value : -1);
            parameters.remove_prefix(static_cast<std::size_t>(end - parameters.data()));
            if (!parameters.empty()) {
                // Dropping one character per turn, whatever it is, also guarantees that the loop
                // ends.
                parameters.remove_prefix(1);
            }
        }
        return numbers;
    }

    // Starts empty so that the constructor's Resize finds no old cells to copy.
    TerminalSize size_{0, 0};
    std::vector<ShownCell> cells_;
    // Zero-based, unlike the positions in the sequences.
    int row_ = 0;
    int column_ = 0;
    ShownColour foreground_;
    ShownColour background_;
    bool inSync_ = false;
    int writes_ = 0;
};

}  // namespace terminal_test
