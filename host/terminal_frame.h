// The terminal host's picture: each character cell shows two pixels, one
// above the other, as an upper half block whose foreground is the upper pixel
// and whose background is the lower one. Only the cells that changed since
// the last frame are written, and each frame is one synchronized update.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/ports.h"

struct TerminalSize {
    int columns;
    int rows;
};

// Where the picture sits on the terminal, in character cells.
struct PictureArea {
    int left;
    int top;
    int columns;
    int rows;
    bool operator==(const PictureArea&) const = default;
};

// The largest 4:3 picture the terminal holds, centred. A cell is about twice
// as tall as it is wide, so each half cell is square and the picture is
// columns x 2 rows half cells with columns : 2 rows = 4 : 3.
PictureArea FitPicture(TerminalSize size);

enum class ColourDepth { TrueColour, Xterm256 };

// The xterm colour nearest to the given one (squared distance in RGB), from
// the 6 x 6 x 6 cube (16..231) and the grey ramp (232..255).
std::uint8_t NearestXtermColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

class FrameEncoder {
public:
    FrameEncoder(TerminalSize size, ColourDepth depth);

    // The terminal now has this size: the next frame clears it and draws
    // every cell afresh.
    void Resize(TerminalSize size);

    // The bytes that bring the terminal from the last frame to this one.
    std::string Encode(std::span<const std::uint8_t, DisplayPixels> pixels,
                       const std::array<DacColour, 256>& palette);

    PictureArea Area() const { return area_; }

private:
    // A colour as the terminal is told it: 0xRRGGBB, or an xterm colour number.
    using ColourCode = std::uint32_t;
    struct Cell {
        ColourCode upper;
        ColourCode lower;
        bool operator==(const Cell&) const = default;
    };

    std::array<ColourCode, 256> ColourCodes(const std::array<DacColour, 256>& palette) const;
    void ForgetTerminalState();
    void MoveCursor(std::string& out, int row, int column);
    void SetColours(std::string& out, ColourCode foreground, ColourCode background);
    void AppendColour(std::string& out, char layer, ColourCode colour) const;
    void AppendCell(std::string& out, Cell cell);

    ColourDepth depth_;
    PictureArea area_{};
    std::vector<std::size_t> sourceColumns_;  // the display column each picture column shows
    std::vector<std::size_t> sourceRows_;     // where in the display each half-cell row starts
    std::vector<Cell> shown_;         // what each picture cell shows now
    bool clearPending_ = true;
    int cursorRow_ = -1;  // -1: where the cursor is, is not known
    int cursorColumn_ = -1;
    ColourCode foreground_{};
    ColourCode background_{};
};
