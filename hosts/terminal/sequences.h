// Every escape sequence the terminal code sends, in one table. (What the
// cell encoder writes inside a frame, cursor moves and colours, it builds
// from the pieces at the end.)
#pragma once

#include <string_view>

namespace sequences {

// Taking the screen over and giving it back.
inline constexpr std::string_view AlternateScreen = "\x1b[?1049h";
inline constexpr std::string_view MainScreen = "\x1b[?1049l";
inline constexpr std::string_view HideCursor = "\x1b[?25l";
inline constexpr std::string_view ShowCursor = "\x1b[?25h";
inline constexpr std::string_view ResetColours = "\x1b[0m";
inline constexpr std::string_view TakeOver = "\x1b[?1049h\x1b[?25l";
inline constexpr std::string_view GiveBack = "\x1b[0m\x1b[?25h\x1b[?1049l";

// A frame is one synchronized update: the terminal shows it whole.
inline constexpr std::string_view SyncBegin = "\x1b[?2026h";
inline constexpr std::string_view SyncEnd = "\x1b[?2026l";
// The default colours first, so the cleared screen takes the terminal's
// own background rather than the last colour drawn.
inline constexpr std::string_view ResetAndClear = "\x1b[0m\x1b[2J";
// Cancels a sequence the terminal is in the middle of (CAN), then ends a
// string it may be in (ST: a sixel image, a kitty graphics command), when
// output was dropped wherever it stopped.
inline constexpr std::string_view Cancel = "\x18\x1b\\";

// The kitty keyboard protocol: flags 1 (keys told apart), 2 (press, repeat
// and release reported) and 8 (every key, text keys too, as an escape
// sequence) pushed, and popped again.
inline constexpr std::string_view KittyKeyboardPush = "\x1b[>11u";
inline constexpr std::string_view KittyKeyboardPop = "\x1b[<u";

// The questions asked once, at the start, in one write. The primary device
// attributes come last: every terminal answers them, after the rest, so
// their answer ends the wait.
inline constexpr std::string_view KittyKeyboardQuery = "\x1b[?u";
inline constexpr std::string_view VersionQuery = "\x1b[>0q";         // XTVERSION
inline constexpr std::string_view CtermAttributesQuery = "\x1b[<c";  // CTerm's own attributes
inline constexpr std::string_view KittyGraphicsQuery = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
inline constexpr std::string_view CellPixelsQuery = "\x1b[16t";
inline constexpr std::string_view TextAreaPixelsQuery = "\x1b[14t";
inline constexpr std::string_view DeviceAttributesQuery = "\x1b[c";
inline constexpr std::string_view Probe =
    "\x1b[?u"
    "\x1b[>0q"
    "\x1b[<c"
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[16t"
    "\x1b[14t"
    "\x1b[c";

// The pieces of a frame.
inline constexpr std::string_view ControlSequenceIntroducer = "\x1b[";

}  // namespace sequences
