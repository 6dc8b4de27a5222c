// No display at all: frames run as fast as the machine allows. An interrupt
// (Ctrl-C) or termination request counts as a key going down.
#pragma once

#include "host/host.h"

class HeadlessHost final : public Host {
public:
    HeadlessHost();
    ~HeadlessHost() override;
    void OnKeyboardRead() override;
    void Restore() override;
};
