#include "posix/stop_signals.h"

#include "keys/scan_codes.h"
#include "posix/ways_out.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

// The byte in the wake-up pipe ends a wait for the next frame at once.
void NoteStop(int /*signal*/) {
    stopRequested = 1;
    WakeUp();
}

void Catch(int signal, struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &previous);
}

}  // namespace

StopSignals::StopSignals() {
    stopRequested = 0;
    static_cast<void>(WakeUpDescriptor());
    Catch(SIGINT, previousInterrupt_);
    Catch(SIGTERM, previousTerminate_);
}

StopSignals::~StopSignals() {
    sigaction(SIGINT, &previousInterrupt_, nullptr);
    sigaction(SIGTERM, &previousTerminate_, nullptr);
}

void StopSignals::PassOn(const KeySink& keys) {
    if (stopRequested != 0) {
        keys(SpaceMakeCode);
    }
}
