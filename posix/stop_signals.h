// Ctrl-C (SIGINT) and a termination request (SIGTERM) count as a key going
// down, so the intro leaves through its own exit sequence: text mode, the
// sign-off screen, exit code 0.
#pragma once

#include <csignal>

#include "seam/host.h"

class StopSignals {
public:
    // Catches both signals until destroyed; the handlers before are put back.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Sends a make code to keys when either signal has come.
    static void PassOn(const KeySink& keys);

private:
    struct sigaction previousInterrupt_ {};
    struct sigaction previousTerminate_ {};
};
