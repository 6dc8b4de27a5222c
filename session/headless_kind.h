// The host that shows nothing, as every program's host list has it: chosen
// only when asked for, frames as fast as the machine allows. What it is
// useful with and what each way out leaves with it differ with what the
// program offers, so each list gives those.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "hosts/headless/headless.h"
#include "session/hosts.h"

inline bool HeadlessAvailable(std::string& /*whyNot*/) { return true; }

inline std::unique_ptr<Host> MakeHeadless(const HostSettings& /*settings*/) { return std::make_unique<HeadlessHost>(); }

constexpr HostKind HeadlessKind(std::string_view description, const HostWaysOut& waysOut) {
    return HostKind{
        .name = "headless",
        .summary = "no display: frames as fast as the machine allows",
        .description = description,
        .runsWhen = "",
        .options = {},
        .defaultFramesPerSecond = 0.0,
        .chosenAutomatically = false,
        .availableHere = HeadlessAvailable,
        .make = MakeHeadless,
        .waysOut = waysOut,
    };
}
