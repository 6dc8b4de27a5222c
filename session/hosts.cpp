#include "session/hosts.h"

#include <algorithm>
#include <array>

#include "hosts/headless/headless.h"
#include "hosts/terminal/terminal.h"
#include "hosts/window/window.h"
#include "seam/refresh.h"

namespace {

bool AlwaysAvailable(std::string& /*whyNot*/) { return true; }

bool TerminalAvailable(std::string& whyNot) {
    if (!TerminalHostAvailable()) {
        whyNot = "standard input and output are not both a terminal";
        return false;
    }
    return TerminalCanShowPicture(whyNot);
}

std::unique_ptr<Host> MakeTerminal(const HostSettings& settings) {
    return std::make_unique<TerminalHost>(settings.symbols);
}

std::unique_ptr<Host> MakeHeadless(const HostSettings& /*settings*/) { return std::make_unique<HeadlessHost>(); }

constexpr std::array Kinds{
    HostKind{"window", "an SDL window on the desktop", VgaRefreshHz, true, WindowHostAvailable, MakeWindowHost},
    HostKind{"terminal", "block symbols in the terminal it was started from", VgaRefreshHz, true, TerminalAvailable,
             MakeTerminal},
    HostKind{"headless", "no display: frames as fast as the machine allows", 0.0, false, AlwaysAvailable, MakeHeadless},
};

}  // namespace

std::span<const HostKind> HostKinds() { return Kinds; }

const HostKind* FindHostKind(std::string_view name) {
    const auto* kind = std::find_if(Kinds.begin(), Kinds.end(), [&](const HostKind& k) { return k.name == name; });
    return kind == Kinds.end() ? nullptr : kind;
}
