// The sign-off screen for a board's caller: the text page's own code page
// 437 bytes (never UTF-8) with its colours as ANSI-BBS SGR, each row placed
// by a cursor move (a CTerm terminal wraps at the last column at once, so
// CR LF after a full row would leave a blank line), the bottom-right cell
// never written, and the cursor left on the given row, column 0.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// Bytes a terminal would act on rather than show (NUL, BEL, BS, TAB, LF,
// FF, CR, ESC) go out as blanks; every other byte is its CP437 glyph.
std::string RenderBoardTextScreen(std::span<const std::uint8_t> cells, int cursorRow, bool colour, bool iceColours);
