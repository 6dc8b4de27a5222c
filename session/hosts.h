// Every way this program can show the intro, in one list: its name on the
// command line, a line for --help, its pace, whether it can run here and how
// to make one. The list's order is the order of the automatic choice.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "seam/host.h"
#include "seam/host_settings.h"

struct HostKind {
    std::string_view name;
    std::string_view summary;
    double defaultFramesPerSecond;
    bool chosenAutomatically;  // may be picked when no host is asked for
    // True when the host can show the intro on this machine; otherwise false
    // with the reason in whyNot.
    bool (*availableHere)(std::string& whyNot);
    std::unique_ptr<Host> (*make)(const HostSettings& settings);
};

std::span<const HostKind> HostKinds();

// nullptr when no host has this name.
const HostKind* FindHostKind(std::string_view name);
