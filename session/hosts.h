// Every way this program can show the intro, in one list: its name on the
// command line, what it is, its own options, whether it can run here, how to
// make one and what each way out leaves behind with it. --help, the bash
// completion, the manual page's host section and the tables of the README
// and of docs/WAYS-OUT.md are written from this list or checked against it
// (tools/host_docs.cpp). The list's order is the order of the automatic
// choice.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "seam/host.h"
#include "seam/host_settings.h"
#include "session/host_options.h"

// Every way the program ends or pauses, in the order of the ways-out table.
enum class WayOut : std::uint8_t {
    Key,
    Frames,
    WindowClosed,
    Interrupt,
    FatalSignal,
    FileTooLarge,
    Stop,
    Continue,
    DisplayGone,
    Refused,
    Error,
    ShortHeap,
    OutputFails,
    ReaderGone,
    Kill,
};
inline constexpr std::size_t WayOutCount = static_cast<std::size_t>(WayOut::Kill) + 1;

// What a way out is and what it leaves, whatever the host.
struct WayOutFacts {
    std::string_view way;    // "SIGINT, SIGTERM"
    std::string_view files;  // the screenshot and the recording afterwards
    std::string_view exit;   // the exit status
};

// The session's part of each way out, in the order of WayOut.
std::span<const WayOutFacts> WaysOut();

// What the host shows for each way out, in the order of WayOut; "-" where
// it cannot happen with this host.
using HostWaysOut = std::array<std::string_view, WayOutCount>;

struct HostKind {
    std::string_view name;
    std::string_view summary;      // one line for --help and the README
    std::string_view description;  // a paragraph for the manual page, in scdoc's markup
    std::string_view runsWhen;     // the automatic choice's condition, for the manual; empty when never chosen
    std::span<const HostOption> options;
    double defaultFramesPerSecond;
    bool chosenAutomatically;  // may be picked when no host is asked for
    // True when the host can show the intro on this machine; otherwise false
    // with the reason in whyNot.
    bool (*availableHere)(std::string& whyNot);
    std::unique_ptr<Host> (*make)(const HostSettings& settings);
    HostWaysOut waysOut;
};

std::span<const HostKind> HostKinds();

// nullptr when no host has this name.
const HostKind* FindHostKind(std::string_view name);

// "window, terminal or headless": the names for a message or a manual page,
// each between the marks given.
std::string HostNames(std::string_view before = "", std::string_view after = "");

// The part of --help the host list writes: the hosts under --host, then each
// host's options, wrapped as the rest of the help is.
std::string HostsUsage();

// A line of --help: the option in the left column and its text wrapped into
// the right one.
std::string UsageEntry(std::string_view left, std::string_view text);
