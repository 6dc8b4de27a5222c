// The bytes that bring a board terminal's screen from the last frame to
// this one: only cells whose look changed, each placed with a cursor move
// where the cursor is not already, colours as ANSI-BBS SGR (bold for a
// bright foreground, blink for a bright background where iCE colours are
// on), the symbol as its code page 437 byte. The bottom-right cell is never
// written: a CTerm terminal scrolls the screen when it is. When more cells
// changed than the frame's bytes allow, those nearest to gain most are drawn
// and the rest wait (never queued). A frame that draws anything starts with
// ESC [ H (cursor home), a form nothing else in it takes: one a frame.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bbs/board_cells.h"

class BoardFrameEncoder {
public:
    BoardFrameEncoder(int columns, int rows, BoardColours colours);

    // The caller's screen has a new size: the next frame clears and redraws.
    void Resize(int columns, int rows);

    // What turns the terminal over to us: iCE colours on where they are
    // used, the cursor hidden, the screen cleared.
    std::string Start() const;

    // At most budget bytes (0: no limit) of the changes for this frame.
    std::string Encode(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette,
                       std::size_t budget);

    int Columns() const { return fitter_.Columns(); }
    int Rows() const { return fitter_.Rows(); }
    BoardColours Colours() const { return colours_; }
    // What each cell shows after the last frame.
    const std::vector<BoardCell>& Shown() const { return shown_; }

private:
    void MoveTo(std::string& out, int row, int column);
    void SetColours(std::string& out, const BoardCell& cell);
    void SetSixteen(std::string& out, const BoardCell& cell) const;
    void SetTrueColour(std::string& out, const BoardCell& cell) const;
    float LeastGainDrawn(std::size_t budget);

    BoardColours colours_;
    BoardCellFitter fitter_;
    std::vector<BoardCell> looks_;
    std::vector<float> gains_;
    std::vector<float> ranked_;
    std::vector<BoardCell> shown_;
    bool clearPending_ = true;
    int cursorRow_ = -1;  // -1: not known
    int cursorColumn_ = -1;
    bool attributesKnown_ = false;
    std::uint32_t foreground_ = 0;
    std::uint32_t background_ = 0;
    float cellBytes_ = 8;  // what a drawn cell cost, on average, in the last frame
};
