// The Windows program's hosts: its own window first, and headless; and what
// each way out leaves there.
#include <array>

#include "hosts/win32/win32_window.h"
#include "seam/refresh.h"
#include "session/headless_kind.h"
#include "session/hosts.h"

namespace {

constexpr std::array WaysOutFacts{
    WayOutFacts{"a key", "finished", "0"},
    WayOutFacts{"`--frames N`: a key after frame N", "finished", "0"},
    WayOutFacts{"the window closed", "finished", "0"},
    WayOutFacts{"Ctrl-C, Ctrl-Break at the console", "finished", "0"},
    WayOutFacts{"the console window closed, logging off, shutting down", "as before", "by Windows"},
    WayOutFacts{"-", "-", "-"},
    WayOutFacts{"-", "-", "-"},
    WayOutFacts{"-", "-", "-"},
    WayOutFacts{"-", "-", "-"},
    WayOutFacts{"refused at the start (a bad option or value, `--record`)", "as before", "2"},
    WayOutFacts{"an error (no window, a file cannot be written)", "as before", "1"},
    WayOutFacts{"too little heap (`--heap 127999`)", "finished (a black frame)", "203"},
    WayOutFacts{"standard output cannot be written", "finished", "1"},
    WayOutFacts{"standard output's reader went away", "finished", "1, quietly"},
    WayOutFacts{"ended from the task manager", "a temporary file may stay; the final name as before", "1"},
};
static_assert(WaysOutFacts.size() == WayOutCount);

constexpr std::array Kinds{
    HostKind{
        .name = "window",
        .summary = "a window on the desktop",
        .description = "A window of 960x720 pixels drawn by GDI, the picture at the VGA's 4:3 with crisp pixels, "
                       "letterboxed when the window has another shape; Alt+Enter fills the screen and back. Closing "
                       "the window ends the intro as a key does.",
        .runsWhen = "the program runs on a desktop",
        .options = Win32WindowOptions,
        .defaultFramesPerSecond = VgaRefreshHz,
        .chosenAutomatically = true,
        .availableHere = Win32WindowAvailable,
        .make = MakeWin32Window,
        .waysOut = {"the intro's own end, sign-off screen", "like a key", "like a key", "like a key", "ends", "-", "-",
                    "-", "-", "one line", "one line", "nothing shown", "one line at exit", "quietly", "-"},
    },
    HeadlessKind("Nothing is shown. Useful with *--frames* and *--screenshot*.",
                 {"-", "like a key", "-", "like a key", "ends", "-", "-", "-", "-", "one line", "one line",
                  "nothing shown", "one line at exit", "quietly", "-"}),
};

}  // namespace

std::span<const WayOutFacts> WaysOut() { return WaysOutFacts; }

std::span<const HostKind> HostKinds() { return Kinds; }
