// The terminal host's picture: each character cell shows the block symbol
// and two colours that fit the pixels it covers best (hosts/terminal/terminal_cells.h).
// Only cells whose look changed since the last frame are written, and each
// frame is one synchronized update. When more cells changed than a frame's
// share of bytes can redraw, those that gain the most are redrawn and the
// rest wait for a later frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_cells.h"
#include "hosts/terminal/terminal_size.h"

// Where the picture sits on the terminal, in character cells.
struct PictureArea {
    int left;
    int top;
    int columns;
    int rows;
    bool operator==(const PictureArea&) const = default;
};

// The largest 4:3 picture the terminal holds, centred, with cells of the
// given size in pixels; where that is not known, a cell is taken to be
// twice as tall as it is wide, so the picture is columns x 2 rows square
// half cells with columns : 2 rows = 4 : 3. Never more cells across or down
// than the display has pixels: a larger picture only repeats them.
PictureArea FitPicture(TerminalSize size, PixelSize cell = {});

class FrameEncoder {
public:
    FrameEncoder(TerminalSize size, ColourDepth depth, SymbolSet symbols, PixelSize cell = {});

    // The terminal now has this size: the next frame clears it and draws
    // every cell afresh.
    void Resize(TerminalSize size, PixelSize cell = {});

    // The bytes that bring the terminal from the last frame to this one.
    std::string Encode(std::span<const std::uint8_t, DisplayPixels> pixels, const std::array<DacColour, 256>& palette);

    PictureArea Area() const { return area_; }
    // What each cell of the picture shows after the last frame, row by row.
    const std::vector<CellLook>& Shown() const { return shown_; }

private:
    struct Selection {
        float least;       // cells that gain more are redrawn,
        std::size_t ties;  // and this many of those that gain exactly as much
    };
    Selection SelectRedrawn();
    void ForgetTerminalState();
    void MoveCursor(std::string& out, int row, int column);
    void SetColours(std::string& out, ColourCode foreground, ColourCode background);
    void AppendColour(std::string& out, char layer, ColourCode colour) const;
    void AppendCell(std::string& out, const CellLook& cell);

    ColourDepth depth_;
    SymbolSet symbols_;
    PictureArea area_{};
    CellFitter fitter_;
    std::vector<CellLook> looks_;  // what each picture cell is to show
    std::vector<float> gains_;     // how much nearer that is than what it shows
    std::vector<float> ranked_;    // the gains above nothing, partly sorted
    std::vector<CellLook> shown_;  // what each picture cell shows now
    float cellBytes_;              // what a redrawn cell cost in the last frame
    std::size_t lastBytes_ = 0;    // the last frame's length
    bool clearPending_ = true;
    int cursorRow_ = -1;  // -1: where the cursor is, is not known
    int cursorColumn_ = -1;
    ColourCode foreground_{};
    ColourCode background_{};
};
