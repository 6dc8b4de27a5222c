// Ctrl-C and Ctrl-Break at the console count as a key going down, so the
// intro leaves through its own exit sequence (text mode, the sign-off
// screen, exit code 0), as SIGINT does on POSIX systems. Closing the console
// window, logging off or shutting down removes the unfinished output files
// before Windows ends the program.
#pragma once

#include <windows.h>

class ConsoleStops {
public:
    // Handles the console's control events until destroyed.
    ConsoleStops();
    ConsoleStops(const ConsoleStops&) = delete;
    ConsoleStops& operator=(const ConsoleStops&) = delete;
    ~ConsoleStops();

    // True once for each Ctrl-C or Ctrl-Break that came.
    static bool Take();

    // Set when one comes, for a wait to end on; nullptr while none is
    // handled.
    static HANDLE Event();
};
