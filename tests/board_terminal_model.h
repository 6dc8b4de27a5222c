// A board terminal as the tests see one: it reads ANSI-BBS bytes (cursor
// moves, SGR with bold and blink, 24-bit colours, clears) into a screen of
// code page 437 cells, wraps as CTerm does (the cursor goes to the next line
// as soon as the last column is written) and notes when it would scroll.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ModelCell {
    std::uint8_t ch = ' ';
    std::uint32_t foreground = 7;  // CGA number, or 0xRRGGBB after a 24-bit SGR
    std::uint32_t background = 0;
    bool operator==(const ModelCell&) const = default;
};

class BoardTerminalModel {
public:
    BoardTerminalModel(int columns, int rows)
        : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    void Feed(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const auto byte = static_cast<std::uint8_t>(bytes[i]);
            if (byte == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                i = Sequence(bytes, i + 2);
            } else if (byte == '\r') {
                column_ = 0;
            } else if (byte == '\n') {
                LineFeed();
            } else {
                Put(byte);
            }
        }
    }

    const ModelCell& At(int row, int column) const { return cells_[static_cast<std::size_t>(row * columns_ + column)]; }
    bool Scrolled() const { return scrolled_; }
    int Row() const { return row_; }
    int Column() const { return column_; }
    bool IceColours() const { return ice_; }
    bool CursorHidden() const { return hidden_; }

private:
    static int Colour(int sgr) { return ((sgr & 1) << 2) | (sgr & 2) | ((sgr & 4) >> 2); }

    void LineFeed() {
        if (row_ == rows_ - 1) {
            scrolled_ = true;
        } else {
            ++row_;
        }
    }

    void Put(std::uint8_t byte) {
        ModelCell& cell = cells_[static_cast<std::size_t>(row_ * columns_ + column_)];
        cell.ch = byte;
        cell.foreground = trueForeground_ ? foreground_ : foreground_ + (bold_ ? 8 : 0);
        cell.background = trueBackground_ ? background_ : background_ + (blink_ && ice_ ? 8 : 0);
        if (column_ == columns_ - 1) {
            column_ = 0;
            LineFeed();
        } else {
            ++column_;
        }
    }

    std::size_t Sequence(std::string_view bytes, std::size_t at) {
        std::string parameters;
        while (at < bytes.size() && (bytes[at] < 0x40 || bytes[at] > 0x7E)) {
            parameters += bytes[at++];
        }
        if (at >= bytes.size()) {
            return at;
        }
        const char final = bytes[at];
        std::vector<int> numbers;
        const bool privateMode = !parameters.empty() && parameters[0] == '?';
        std::string digits = privateMode ? parameters.substr(1) : parameters;
        int value = -1;
        for (const char ch : digits + ';') {
            if (ch == ';') {
                numbers.push_back(value);
                value = -1;
            } else {
                value = (value < 0 ? 0 : value * 10) + (ch - '0');
            }
        }
        const auto number = [&](std::size_t i, int fallback) {
            return i < numbers.size() && numbers[i] >= 0 ? numbers[i] : fallback;
        };
        switch (final) {
            case 'H':
                row_ = number(0, 1) - 1;
                column_ = number(1, 1) - 1;
                break;
            case 'C': column_ = std::min(columns_ - 1, column_ + number(0, 1)); break;
            case 'J': cells_.assign(cells_.size(), ModelCell{' ', 7, 0}); break;
            case 'h':
            case 'l':
                if (privateMode && number(0, 0) == 33) {
                    ice_ = final == 'h';
                }
                if (privateMode && number(0, 0) == 25) {
                    hidden_ = final == 'l';
                }
                break;
            case 'm': Graphics(numbers); break;
            default: break;
        }
        return at;
    }

    void Graphics(const std::vector<int>& numbers) {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const int n = numbers[i] < 0 ? 0 : numbers[i];
            if (n == 0) {
                bold_ = blink_ = trueForeground_ = trueBackground_ = false;
                foreground_ = 7;
                background_ = 0;
            } else if (n == 1) {
                bold_ = true;
            } else if (n == 5) {
                blink_ = true;
            } else if (n >= 30 && n <= 37) {
                foreground_ = static_cast<std::uint32_t>(Colour(n - 30));
                trueForeground_ = false;
            } else if (n >= 40 && n <= 47) {
                background_ = static_cast<std::uint32_t>(Colour(n - 40));
                trueBackground_ = false;
            } else if ((n == 38 || n == 48) && i + 4 < numbers.size() && numbers[i + 1] == 2) {
                const auto rgb =
                    static_cast<std::uint32_t>((numbers[i + 2] << 16) | (numbers[i + 3] << 8) | numbers[i + 4]);
                (n == 38 ? foreground_ : background_) = rgb;
                (n == 38 ? trueForeground_ : trueBackground_) = true;
                i += 4;
            }
        }
    }

    int columns_;
    int rows_;
    std::vector<ModelCell> cells_;
    int row_ = 0;
    int column_ = 0;
    bool scrolled_ = false;
    bool bold_ = false;
    bool blink_ = false;
    bool ice_ = false;
    bool hidden_ = false;
    bool trueForeground_ = false;
    bool trueBackground_ = false;
    std::uint32_t foreground_ = 7;
    std::uint32_t background_ = 0;
};
