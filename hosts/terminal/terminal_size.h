// How big a terminal is, in character cells and, where it says, in pixels.
#pragma once

struct TerminalSize {
    int columns;
    int rows;
    bool operator==(const TerminalSize&) const = default;
};

// 0 x 0: not known.
struct PixelSize {
    int width = 0;
    int height = 0;
    bool Known() const { return width > 0 && height > 0; }
    bool operator==(const PixelSize&) const = default;
};

// A terminal's window as its link reports it: cells, and the pixels of the
// whole text area where the link tells them.
struct WindowSize {
    TerminalSize cells;
    PixelSize pixels;
    bool operator==(const WindowSize&) const = default;
};
