// What a run is told: the command line's options and the page's address
// parameters, read by one parser into one set of settings. The command line
// spells a setting "--frames 5" (or "--frames=5"), the page "?frames=5".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "picture/text_screen.h"
#include "platform/heap.h"
#include "seam/host_settings.h"

// How callers over the wire are served: a server on an address, inetd's
// standard streams or a board's door, and the limits every way in shares.
struct RemoteSettings {
    std::string listen;                                   // telnet://ADDRESS:PORT; empty: no server
    std::string inetd;                                    // "telnet" or "ssh": one caller on standard input and output
    bool proxyProtocol = false;                           // each connection starts with a PROXY header
    std::string door;                                     // a drop file: run as the board's door
    enum class Charset { Auto, Cp437, Utf8 };             // Auto: as the caller's terminal says
    enum class Depth { Auto, Sixteen, Ice, TrueColour };  // Auto: iCE on CTerm, otherwise 16
    Charset charset = Charset::Auto;
    Depth depth = Depth::Auto;
    int callers = 64;             // at once
    int perAddress = 3;           // at once from one address
    int longestMinutes = 10;      // then the sign-off and the hang-up
    std::string user = "nobody";  // who a server started as root becomes
    std::string hostKey;          // the SSH host key's file; empty: the one made in the state folder

    bool Any() const { return !listen.empty() || !inetd.empty() || !door.empty(); }
};

struct Settings {
    std::string host;                       // empty: the first that can run here
    std::optional<double> framesPerSecond;  // empty: the host's own pace
    std::uint64_t frames = 0;               // after this many frames a key goes down; 0: only real keys
    std::uint64_t pause = 0;                // after this frame nothing more is drawn; 0: never
    std::size_t heapBytes = DefaultHeapBytes;
    std::string screenshot;  // empty: none
    std::string record;      // empty: none
    HostSettings shown;      // its framesPerSecond is the pace once the host is known
    ColourChoice colour = ColourChoice::Auto;
    RemoteSettings remote;
};

// Where a setting came from: each takes its own share of them.
enum class SettingSource { CommandLine, PageAddress };

enum class SettingTaken {
    Taken,
    BadValue,  // problem says why, naming the setting as its source spells it
    NotHere,   // no such setting from this source: the page leaves it to whoever linked it
};

// Takes one setting: name without the leading "--", value as given (a
// switch's value is empty; --color's is empty when not given).
SettingTaken TakeSetting(Settings& settings, SettingSource source, std::string_view name, std::string_view value,
                         std::string& problem);
