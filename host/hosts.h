// Every way this program can show the intro, in one list: its name on the
// command line, a line for --help, its pace, whether it can run here and how
// to make one. The list's order is the order of the automatic choice.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/terminal_cells.h"

struct HostSettings {
    double framesPerSecond = 0;  // 0: as fast as the machine allows
    int scale = 3;               // the window starts 320 x scale wide, 240 x scale high
    bool fullscreen = false;     // the window fills the desktop
    SymbolSet symbols = SymbolSet::Blocks;  // what the terminal draws cells with
};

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
