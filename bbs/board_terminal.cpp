#include "bbs/board_terminal.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string>

bool IsBoardTerminalType(std::string_view type) {
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
    constexpr std::array<std::string_view, 7> Names{"ansi",    "ansi-bbs", "pc-ansi", "pcansi",
                                                    "scoansi", "syncterm", "cterm"};
    return std::find(Names.begin(), Names.end(), lower) != Names.end();
}

std::optional<int> CtermRevision(std::string_view answers) {
    constexpr std::string_view Prefix = "\x1b[=67;84;101;114;109;";
    const std::size_t at = answers.find(Prefix);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view rest = answers.substr(at + Prefix.size());
    int revision = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), revision);
    if (error != std::errc{} || end == rest.data() + rest.size() || *end != 'c') {
        return std::nullopt;
    }
    return revision;
}
