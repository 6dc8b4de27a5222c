#include "session/settings.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "seam/refresh.h"

namespace {

constexpr std::uint64_t LargestScale = 16;

// Which source may give a setting, and whether it has a value.
struct SettingRule {
    std::string_view name;
    bool onCommandLine;
    bool onPage;
    bool takesValue;
};

constexpr std::array Rules{
    SettingRule{"host", true, false, true},        SettingRule{"fps", true, true, true},
    SettingRule{"frames", true, true, true},       SettingRule{"pause", false, true, true},
    SettingRule{"heap", true, true, true},         SettingRule{"screenshot", true, false, true},
    SettingRule{"record", true, false, true},      SettingRule{"scale", true, false, true},
    SettingRule{"fullscreen", true, false, false}, SettingRule{"symbols", true, false, true},
    SettingRule{"color", true, false, true},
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

// Decimal, no sign but '-', no spaces, nothing after the number (a NUL
// included): what std::from_chars takes, which not every C++ library has
// for floating point.
std::optional<double> ParseRate(std::string_view text) {
    if (text.empty() || text.find_first_of(" \t\n\v\f\r+xX") != std::string_view::npos) {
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

template <class T>
bool Store(std::optional<T> parsed, T& into) {
    if (parsed) {
        into = *parsed;
    }
    return parsed.has_value();
}

// Only settings the source may give reach here; false for a bad value.
bool TakeValue(Settings& settings, std::string_view name, std::string_view value) {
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
        const std::optional<std::uint64_t> scale = ParseCount(value, 1, LargestScale);
        settings.shown.scale = static_cast<int>(scale.value_or(static_cast<std::uint64_t>(settings.shown.scale)));
        return scale.has_value();
    }
    if (name == "symbols") {
        return Store(ParseSymbols(value), settings.shown.symbols);
    }
    if (name == "color") {
        return Store(ParseColour(value), settings.colour);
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

// The choices, for the settings that have a few.
std::string_view ChoicesOf(std::string_view name) {
    if (name == "symbols") {
        return " (half, blocks or sextant)";
    }
    return name == "color" ? " (auto, always or never)" : "";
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
        problem = "bad value '" + std::string(value) + "' for " + (fromCommandLine ? "--" : "") + std::string(name) +
                  std::string(ChoicesOf(name));
        return SettingTaken::BadValue;
    }
    return SettingTaken::Taken;
}
