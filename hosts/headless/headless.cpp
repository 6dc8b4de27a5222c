#include "hosts/headless/headless.h"

HeadlessHost::HeadlessHost(double framesPerSecond) : pacer_(framesPerSecond) {}

void HeadlessHost::Show(const AdapterView& /*view*/, const KeySink& keys) {
    pacer_.WaitForNextFrame();
    if (stopSignals_) {
        StopSignals::PassOn(keys);
    }
}

void HeadlessHost::Restore() { stopSignals_.reset(); }
