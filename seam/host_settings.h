// What the command line (or the page's address) tells a host about how to
// show the intro.
#pragma once

// The symbols a cell may show: halves (upper and lower), blocks (the
// halves, quadrants, lower and left eighths) or blocks and the sextants
// U+1FB00..U+1FB3B, which not every font has.
enum class SymbolSet { Halves, Blocks, Sextants };

// The colours the terminal is told: as its environment announces
// (COLORTERM=truecolor or 24bit: 24-bit, else xterm's 256), or as asked.
enum class TerminalColours { Announced, TrueColour, Xterm256 };

// How the terminal draws the picture: as its answers to the questions at
// the start say (kitty's graphics, else sixel, else cells), or as asked.
enum class TerminalPixels { Auto, Kitty, Sixel, Cells };

// A size in character cells; 0 x 0: the terminal's own.
struct CellCount {
    int columns = 0;
    int rows = 0;
};

struct HostSettings {
    double framesPerSecond = 0;             // 0: as fast as the machine allows
    int scale = 3;                          // the window starts 320 x scale wide, 240 x scale high
    bool fullscreen = false;                // the window fills the desktop
    SymbolSet symbols = SymbolSet::Blocks;  // what the terminal draws cells with
    TerminalColours colours = TerminalColours::Announced;
    CellCount terminalSize;  // the terminal's picture fits this many cells
    TerminalPixels pixels = TerminalPixels::Auto;
};
