/*
 * Turns SIGINT and SIGTERM into key presses: the handler only sets a flag, which PassOn polls, and
 * destruction reinstates the earlier handlers.
 */
#include "host/stop_signals.h"

#include "host/scan_codes.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void NoteStop(int /*signal*/) { stopRequested = 1; }

void Catch(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous);
}

}  // namespace

StopSignals::StopSignals() {
    stopRequested = 0;
    Catch(SIGINT, previousInterrupt_);
    Catch(SIGTERM, previousTerminate_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
}

void StopSignals::PassOn(const KeySink& keys) {
    // The flag stays set, so each later call sends the key again until another StopSignals is
    // constructed.
    if (stopRequested != 0) {
        keys(SpaceMakeCode);
    }
}
