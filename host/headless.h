// No display at all: frames run as fast as the machine allows, or at a pace
// when given one. An interrupt (Ctrl-C) or termination request counts as a
// key going down.
#pragma once

#include "host/host.h"
#include "host/pace.h"

class HeadlessHost final : public Host {
public:
    explicit HeadlessHost(double framesPerSecond);
    ~HeadlessHost() override;
    void OnKeyboardRead() override;
    void Restore() override;

private:
    FramePacer pacer_;
};
