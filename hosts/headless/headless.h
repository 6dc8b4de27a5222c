// No display at all: frames run as fast as the machine allows, or at a pace
// when given one. An interrupt (Ctrl-C) or termination request counts as a
// key going down.
#pragma once

#include <optional>

#include "seam/host.h"
#include "posix/pace.h"
#include "posix/stop_signals.h"

class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(double framesPerSecond);

    void Show(const AdapterView& view, const KeySink& keys) override;
    void Restore() override;

private:
    FramePacer pacer_;
    std::optional<StopSignals> stopSignals_{std::in_place};
};
