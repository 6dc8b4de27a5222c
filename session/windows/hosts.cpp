// The Windows program's hosts: its own window first, and headless.
#include <algorithm>
#include <array>

#include "hosts/headless/headless.h"
#include "hosts/win32/win32_window.h"
#include "seam/refresh.h"
#include "session/hosts.h"

namespace {

bool AlwaysAvailable(std::string& /*whyNot*/) { return true; }

std::unique_ptr<Host> MakeHeadless(const HostSettings& /*settings*/) { return std::make_unique<HeadlessHost>(); }

constexpr std::array Kinds{
    HostKind{"window", "a window on the desktop", VgaRefreshHz, true, Win32WindowAvailable, MakeWin32Window},
    HostKind{"headless", "no display: frames as fast as the machine allows", 0.0, false, AlwaysAvailable, MakeHeadless},
};

}  // namespace

std::span<const HostKind> HostKinds() { return Kinds; }

const HostKind* FindHostKind(std::string_view name) {
    const auto* kind = std::find_if(Kinds.begin(), Kinds.end(), [&](const HostKind& k) { return k.name == name; });
    return kind == Kinds.end() ? nullptr : kind;
}
