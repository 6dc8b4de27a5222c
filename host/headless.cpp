/*
 * Runs the intro without a display: signals only set a flag, and each keyboard read waits for the
 * pacer first, then sends a Space press for as long as the flag stays set.
 */
#include "host/headless.h"

#include <csignal>

#include "host/scan_codes.h"
#include "platform/ports.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int /*signal*/) { stopRequested = 1; }

}  // namespace

HeadlessHost::HeadlessHost(double framesPerSecond) : pacer_(framesPerSecond) {
    stopRequested = 0;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
}

HeadlessHost::~HeadlessHost() { Restore(); }

void HeadlessHost::OnKeyboardRead() {
    pacer_.WaitForNextFrame();
    if (stopRequested != 0) {
        KeyboardSend(SpaceMakeCode);
    }
}

void HeadlessHost::Restore() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}
