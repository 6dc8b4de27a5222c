// The console on Windows: where the sign-off screen goes, and writing it
// there as the PC's text mode shows it.
#pragma once

#include <cstdint>
#include <span>

// Where standard output leads, decided once at the start.
enum class StandardOutput {
    Console,  // a console shared with whoever started the program (cmd, PowerShell, a terminal)
    Stream,   // a pipe or a file
    None,     // no console: the program was started by a double click
};

// A double click gives a console program a console of its own in a visible
// window of its own, which only that program is attached to and which
// closes with it: that console is let go at once (its window closes) and
// the answer is None. Standard output and standard error then write
// nowhere, as on /dev/null. A console whose window is hidden (a terminal
// behind a pseudo-console, wine's console on a Unix terminal) is shown
// elsewhere, and is taken as a Console.
StandardOutput TakeStandardOutput();

// The text page's rows above cursorRow (cells: 80 character/attribute pairs
// a row) written over the console's visible window from its top, after
// clearing it, as the mode switch to text mode clears the screen: the
// characters in code page 437 and, with colour, each attribute as the
// console's own (its bits are the PC's: blue, green, red, bright, for the
// foreground and then the background); without colour in the console's
// own attribute. The cursor is left on cursorRow, column 0. False when
// standard output is no console.
bool WriteTextPageToConsole(std::span<const std::uint8_t> cells, int cursorRow, bool colour);
