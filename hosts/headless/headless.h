// No display at all: nothing is shown and no key is read. The session's
// pace (none unless asked for) and its signals are all there is: an
// interrupt (Ctrl-C) or termination request counts as a key going down.
#pragma once

#include "seam/host.h"

class HeadlessHost final : public Host {
public:
    void Show(const AdapterView& view) override;
    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override;
    void Restore() override;
};
