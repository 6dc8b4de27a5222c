#include "session/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "seam/refresh.h"
#include "session/host_options.h"

namespace {

// Which source may give a setting, and whether it has a value.
struct SettingRule {
    std::string_view name;
    bool onCommandLine;
    bool onPage;
    bool takesValue;
};

constexpr std::array Rules{
    SettingRule{"host", true, false, true},
    SettingRule{"fps", true, true, true},
    SettingRule{"frames", true, true, true},
    SettingRule{"pause", false, true, true},
    SettingRule{"heap", true, true, true},
    SettingRule{"screenshot", true, false, true},
    SettingRule{"record", true, false, true},
    SettingRule{"scale", true, false, true},
    SettingRule{"fullscreen", true, false, false},
    SettingRule{"symbols", true, false, true},
    SettingRule{"color", true, false, true},
    SettingRule{"depth", true, false, true},
    SettingRule{"size", true, false, true},
    SettingRule{"pixels", true, false, true},
    SettingRule{"listen", true, false, true},
    SettingRule{"inetd", true, false, true},
    SettingRule{"proxy-protocol", true, false, false},
    SettingRule{"door", true, false, true},
    SettingRule{"charset", true, false, true},
    SettingRule{"board-colours", true, false, true},
    SettingRule{"max-callers", true, false, true},
    SettingRule{"max-per-address", true, false, true},
    SettingRule{"longest", true, false, true},
    SettingRule{"user", true, false, true},
    SettingRule{"host-key", true, false, true},
};

const SettingRule* RuleFor(std::string_view name) {
    const auto* rule =
        std::find_if(Rules.begin(), Rules.end(), [name](const SettingRule& r) { return r.name == name; });
    return rule == Rules.end() ? nullptr : rule;
}

std::optional<std::uint64_t> ParseCount(std::string_view text, std::uint64_t least, std::uint64_t most) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < least || value > most) {
        return std::nullopt;
    }
    return value;
}

// Decimal, no leading sign but '-' (the exponent's may be either), no
// spaces, nothing after the number (a NUL included): what std::from_chars
// takes, which not every C++ library has for floating point.
std::optional<double> ParseRate(std::string_view text) {
    if (text.empty() || text.front() == '+' || text.find_first_of(" \t\n\v\f\rxX") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string digits(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    if (errno != 0 || end != digits.c_str() + digits.size() || !std::isfinite(value) || !PaceAllowed(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<SymbolSet> ParseSymbols(std::string_view text) {
    if (text == "half") {
        return SymbolSet::Halves;
    }
    if (text == "blocks") {
        return SymbolSet::Blocks;
    }
    if (text == "sextant") {
        return SymbolSet::Sextants;
    }
    return std::nullopt;
}

std::optional<TerminalPixels> ParsePixels(std::string_view text) {
    constexpr std::array<std::pair<std::string_view, TerminalPixels>, 4> Ways{{{"auto", TerminalPixels::Auto},
                                                                               {"kitty", TerminalPixels::Kitty},
                                                                               {"sixel", TerminalPixels::Sixel},
                                                                               {"cells", TerminalPixels::Cells}}};
    for (const auto& [name, way] : Ways) {
        if (text == name) {
            return way;
        }
    }
    return std::nullopt;
}

// --color alone means always, as GNU tools take it.
std::optional<ColourChoice> ParseColour(std::string_view text) {
    if (text == "auto") {
        return ColourChoice::Auto;
    }
    if (text.empty() || text == "always") {
        return ColourChoice::Always;
    }
    if (text == "never") {
        return ColourChoice::Never;
    }
    return std::nullopt;
}

std::optional<TerminalColours> ParseDepth(std::string_view text) {
    if (text == "24bit") {
        return TerminalColours::TrueColour;
    }
    if (text == "256") {
        return TerminalColours::Xterm256;
    }
    return std::nullopt;
}

// COLSxROWS, each within --size's range.
std::optional<CellCount> ParseCells(std::string_view text) {
    const std::size_t times = text.find('x');
    if (times == std::string_view::npos) {
        return std::nullopt;
    }
    const HostOption& range = *FindHostOption("--size");
    const std::optional<std::uint64_t> columns = ParseCount(text.substr(0, times), range.least, range.most);
    const std::optional<std::uint64_t> rows = ParseCount(text.substr(times + 1), range.least, range.most);
    if (!columns || !rows) {
        return std::nullopt;
    }
    return CellCount{static_cast<int>(*columns), static_cast<int>(*rows)};
}

template <class T>
bool Store(std::optional<T> parsed, T& into) {
    if (parsed) {
        into = *parsed;
    }
    return parsed.has_value();
}

std::optional<RemoteSettings::Charset> ParseCharset(std::string_view text) {
    using Charset = RemoteSettings::Charset;
    if (text == "auto") {
        return Charset::Auto;
    }
    if (text == "cp437") {
        return Charset::Cp437;
    }
    if (text == "utf-8") {
        return Charset::Utf8;
    }
    return std::nullopt;
}

std::optional<RemoteSettings::Depth> ParseBoardColours(std::string_view text) {
    using Depth = RemoteSettings::Depth;
    if (text == "auto") {
        return Depth::Auto;
    }
    if (text == "16") {
        return Depth::Sixteen;
    }
    if (text == "ice") {
        return Depth::Ice;
    }
    if (text == "24bit") {
        return Depth::TrueColour;
    }
    return std::nullopt;
}

std::optional<int> ParseLimit(std::string_view text, std::uint64_t most) {
    const std::optional<std::uint64_t> count = ParseCount(text, 1, most);
    return count ? std::optional<int>(static_cast<int>(*count)) : std::nullopt;
}

// The settings of callers over the wire; false for a bad value.
bool TakeRemoteValue(RemoteSettings& remote, std::string_view name, std::string_view value) {
    if (name == "charset") {
        return Store(ParseCharset(value), remote.charset);
    }
    if (name == "board-colours") {
        return Store(ParseBoardColours(value), remote.depth);
    }
    if (name == "max-callers") {
        return Store(ParseLimit(value, 100000), remote.callers);
    }
    if (name == "max-per-address") {
        return Store(ParseLimit(value, 100000), remote.perAddress);
    }
    if (name == "longest") {
        return Store(ParseLimit(value, 1440), remote.longestMinutes);
    }
    if (name == "inetd") {
        remote.inetd = value == "telnet" || value == "ssh" ? std::string(value) : "";
        return !remote.inetd.empty();
    }
    if (name == "listen") {
        remote.listen = value;
    } else if (name == "proxy-protocol") {
        remote.proxyProtocol = true;
    } else if (name == "door") {
        remote.door = value;
    } else if (name == "user") {
        remote.user = value;
    } else if (name == "host-key") {
        remote.hostKey = value;
    }
    return true;
}

bool IsRemoteSetting(std::string_view name) {
    constexpr std::array<std::string_view, 11> Remote{"listen",  "charset",        "board-colours", "door",
                                                      "inetd",   "user",           "max-callers",   "max-per-address",
                                                      "longest", "proxy-protocol", "host-key"};
    return std::find(Remote.begin(), Remote.end(), name) != Remote.end();
}

// Only settings the source may give reach here; false for a bad value.
bool TakeValue(Settings& settings, std::string_view name, std::string_view value) {
    if (IsRemoteSetting(name)) {
        return TakeRemoteValue(settings.remote, name, value);
    }
    if (name == "fps") {
        const std::optional<double> rate = ParseRate(value);
        if (rate) {
            settings.framesPerSecond = rate;
        }
        return rate.has_value();
    }
    if (name == "frames") {
        return Store(ParseCount(value, 1, UINT64_MAX), settings.frames);
    }
    if (name == "pause") {
        return Store(ParseCount(value, 1, UINT64_MAX), settings.pause);
    }
    if (name == "heap") {
        const std::optional<std::uint64_t> bytes = ParseCount(value, 0, LargestHeapBytes);
        settings.heapBytes = static_cast<std::size_t>(bytes.value_or(settings.heapBytes));
        return bytes.has_value();
    }
    if (name == "scale") {
        const HostOption& range = *FindHostOption("--scale");
        const std::optional<std::uint64_t> scale = ParseCount(value, range.least, range.most);
        settings.shown.scale = static_cast<int>(scale.value_or(static_cast<std::uint64_t>(settings.shown.scale)));
        return scale.has_value();
    }
    if (name == "symbols") {
        return Store(ParseSymbols(value), settings.shown.symbols);
    }
    if (name == "pixels") {
        return Store(ParsePixels(value), settings.shown.pixels);
    }
    if (name == "color") {
        return Store(ParseColour(value), settings.colour);
    }
    if (name == "depth") {
        return Store(ParseDepth(value), settings.shown.colours);
    }
    if (name == "size") {
        return Store(ParseCells(value), settings.shown.terminalSize);
    }
    if (name == "fullscreen") {
        settings.shown.fullscreen = true;
    } else if (name == "host") {
        settings.host = value;
    } else if (name == "screenshot") {
        settings.screenshot = value;
    } else if (name == "record") {
        settings.record = value;
    }
    return true;
}

// "1 to 16", or "1 or more" when there is no bound worth naming.
std::string RangeOf(std::uint64_t least, std::uint64_t most) {
    return std::to_string(least) + (most == UINT64_MAX ? " or more" : " to " + std::to_string(most));
}

// "half blocks sextant" as "half, blocks or sextant".
std::string ChoicesOf(std::string_view words) {
    std::string choices;
    while (!words.empty()) {
        const std::size_t end = std::min(words.find(' '), words.size());
        const bool last = end == words.size();
        choices += (choices.empty() ? "" : last ? " or " : ", ") + std::string(words.substr(0, end));
        words.remove_prefix(last ? end : end + 1);
    }
    return choices;
}

// What a setting takes, for the line that refuses a value: its choices or
// its range.
std::string HintOf(std::string_view name) {
    if (name == "fps") {
        return "0, or " + RangeOf(static_cast<std::uint64_t>(SlowestPace), static_cast<std::uint64_t>(FastestPace));
    }
    if (name == "frames" || name == "pause") {
        return RangeOf(1, UINT64_MAX);
    }
    if (name == "heap") {
        return RangeOf(0, LargestHeapBytes);
    }
    if (name == "color") {
        return ChoicesOf("auto always never");
    }
    if (name == "size") {
        return "COLSxROWS, each " + RangeOf(1, 65535);
    }
    if (name == "charset") {
        return ChoicesOf("auto cp437 utf-8");
    }
    if (name == "board-colours") {
        return ChoicesOf("auto 16 ice 24bit");
    }
    if (name == "inetd") {
        return ChoicesOf("telnet ssh");
    }
    if (name == "max-callers" || name == "max-per-address") {
        return RangeOf(1, 100000);
    }
    if (name == "longest") {
        return RangeOf(1, 1440);
    }
    const HostOption* option = FindHostOption("--" + std::string(name));
    if (option == nullptr || option->value.empty()) {
        return "";
    }
    if (!option->choices.empty()) {
        return ChoicesOf(option->choices);
    }
    return option->most > 0 ? RangeOf(option->least, option->most) : "";
}

}  // namespace

SettingTaken TakeSetting(Settings& settings, SettingSource source, std::string_view name, std::string_view value,
                         std::string& problem) {
    const SettingRule* rule = RuleFor(name);
    const bool fromCommandLine = source == SettingSource::CommandLine;
    if (rule == nullptr || !(fromCommandLine ? rule->onCommandLine : rule->onPage)) {
        return SettingTaken::NotHere;
    }
    // Every value given is something; only --color may go without one.
    const bool emptyAllowed = !rule->takesValue || (fromCommandLine && name == "color");
    if ((value.empty() && !emptyAllowed) || !TakeValue(settings, name, value)) {
        const std::string hint = HintOf(name);
        problem = "bad value '" + std::string(value) + "' for " + (fromCommandLine ? "--" : "") + std::string(name) +
                  (hint.empty() ? "" : " (" + hint + ")");
        return SettingTaken::BadValue;
    }
    return SettingTaken::Taken;
}
