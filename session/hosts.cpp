#include "session/hosts.h"

#include <algorithm>
#include <array>

#include "hosts/terminal/terminal.h"
#include "hosts/window/window.h"
#include "seam/refresh.h"
#include "session/headless_kind.h"

namespace {

bool TerminalAvailable(std::string& whyNot) { return TerminalHostAvailable(whyNot) && TerminalCanShowPicture(whyNot); }

std::unique_ptr<Host> MakeTerminal(const HostSettings& settings) { return std::make_unique<TerminalHost>(settings); }

constexpr std::array WaysOutFacts{
    WayOutFacts{"a key", "finished", "0"},
    WayOutFacts{"`--frames N`: a key after frame N", "finished", "0"},
    WayOutFacts{"the window closed by the window manager, or destroyed", "finished", "0"},
    WayOutFacts{"SIGINT, SIGTERM", "finished", "0"},
    WayOutFacts{"SIGHUP, SIGQUIT, SIGPIPE and every other signal whose default action ends the process (SIGUSR1, "
                "SIGALRM, SIGSEGV, ...), and a terminal that is closed",
                "as before", "by the signal (128 + n)"},
    WayOutFacts{"SIGXFSZ (a file grew past `ulimit -f`)", "as before", "1"},
    WayOutFacts{"SIGTSTP (`kill -TSTP`; Ctrl-Z in the raw terminal is a key)", "-", "-"},
    WayOutFacts{"SIGCONT (`fg`)", "-", "-"},
    WayOutFacts{"the display went away", "finished", "1"},
    WayOutFacts{"refused at the start (a bad option or value, a host that cannot run here)", "as before", "2"},
    WayOutFacts{"an error (no window, the terminal or a file cannot be written)", "as before", "1"},
    WayOutFacts{"too little heap (`--heap 127999`)", "finished (a black frame)", "203"},
    WayOutFacts{"standard output cannot be written", "finished", "1"},
    WayOutFacts{"standard output's reader went away", "finished", "by SIGPIPE, or 141"},
    WayOutFacts{"SIGKILL",
                "a temporary file may stay (the next run writing that name removes it); the final name as before",
                "by SIGKILL"},
};
static_assert(WaysOutFacts.size() == WayOutCount);

constexpr std::array Kinds{
    HostKind{
        .name = "window",
        .summary = "an SDL window on the desktop",
        .description = "A window (SDL2) of 960x720 pixels, or the largest whole scale of 320x240 that fits the "
                       "screen, with the package's icon: the picture at the VGA's 4:3 with crisp pixels, letterboxed "
                       "when the window has another shape. A double click in the window switches full screen and "
                       "back without ending the intro; closing the window ends it as a key does.",
        .runsWhen = "a display answers (an X server named by *DISPLAY*, or a Wayland compositor named by "
                    "*WAYLAND_DISPLAY*)",
        .options = WindowOptions,
        .defaultFramesPerSecond = VgaRefreshHz,
        .chosenAutomatically = true,
        .availableHere = WindowHostAvailable,
        .make = MakeWindowHost,
        .waysOut = {"the intro's own end, sign-off screen", "like a key", "like a key", "like a key", "ends",
                    "one line ending in `File too large`", "stops", "goes on",
                    "`tarnwick-intro: the display went away`", "one line", "one line", "nothing shown",
                    "one line at exit", "quietly", "-"},
    },
    HostKind{
        .name = "terminal",
        .summary = "block symbols in the terminal it was started from",
        .description =
            "The terminal the program was started from (standard output, or the controlling terminal when "
            "standard output is redirected: the sign-off screen then goes to standard output), drawn with Unicode "
            "block symbols (see *--symbols*) in 24-bit or 256 colours (see *--depth*), fitted at 4:3 to the "
            "terminal's cells, whose size in pixels the terminal is asked for. Only changed cells are written; over "
            "a link too slow for every frame, frames are left out rather than queued. The plain text typed "
            "(printable keys, Enter, Tab; at most 64 bytes) is left queued for the shell; control keys, Esc and "
            "escape sequences, which a shell would act on, are not. A terminal that speaks the kitty keyboard "
            "protocol is asked to report every key, modifiers included, going down and coming up; the intro reads "
            "those reports itself (none is left for the shell), so Shift alone ends it, and the terminal's keyboard "
            "mode is restored when the intro ends.",
        .runsWhen = "standard output is a terminal, or the program has a controlling terminal",
        .options = TerminalOptions,
        .defaultFramesPerSecond = VgaRefreshHz,
        .chosenAutomatically = true,
        .availableHere = TerminalAvailable,
        .make = MakeTerminal,
        .waysOut = {"the same; the text typed stays queued for the shell, its controls taken out", "like a key", "-",
                    "like a key", "given back, then ends", "given back, one line", "given back, then stops",
                    "taken again, the whole picture drawn afresh", "-", "one line", "given back, one line",
                    "nothing shown", "one line at exit", "given back, then quietly", "left raw"},
    },
    HeadlessKind("Nothing is shown. Useful with *--frames*, *--screenshot* and *--record*.",
                 {"-", "like a key", "-", "like a key", "ends", "one line", "stops", "goes on", "-", "one line",
                  "one line", "nothing shown", "one line at exit", "quietly", "-"}),
};

}  // namespace

std::span<const WayOutFacts> WaysOut() { return WaysOutFacts; }

std::span<const HostKind> HostKinds() { return Kinds; }
