#include "windows/console_stops.h"

#include <atomic>

#include "posix/output_file.h"

namespace {

std::atomic<bool> stopAsked{false};
std::atomic<HANDLE> stopEvent{nullptr};

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI TakeControlEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: {
            stopAsked = true;
            const HANDLE wake = stopEvent;
            if (wake != nullptr) {
                SetEvent(wake);
            }
            return TRUE;
        }
        default:
            // The process ends as soon as this returns: nothing unfinished
            // may stay behind.
            RemoveUnfinishedOutputs();
            return FALSE;
    }
}

}  // namespace

ConsoleStops::ConsoleStops() {
    stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetConsoleCtrlHandler(TakeControlEvent, TRUE);
}

ConsoleStops::~ConsoleStops() {
    SetConsoleCtrlHandler(TakeControlEvent, FALSE);
    const HANDLE wake = stopEvent.exchange(nullptr);
    if (wake != nullptr) {
        CloseHandle(wake);
    }
}

bool ConsoleStops::Take() { return stopAsked.exchange(false); }

HANDLE ConsoleStops::Event() { return stopEvent; }
