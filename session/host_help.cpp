// What the host list gives --help and the messages, whichever list this
// program has (session/hosts.cpp natively, session/windows/hosts.cpp on
// Windows).
#include <algorithm>

#include "session/hosts.h"

namespace {

constexpr std::size_t HelpColumn = 23;  // where --help's texts start
constexpr std::size_t HelpWidth = 78;

}  // namespace

const HostKind* FindHostKind(std::string_view name) {
    const std::span<const HostKind> kinds = HostKinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const HostKind& k) { return k.name == name; });
    return kind == kinds.end() ? nullptr : &*kind;
}

std::string HostNames(std::string_view before, std::string_view after) {
    const std::span<const HostKind> kinds = HostKinds();
    std::string names;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const bool last = i + 1 == kinds.size();
        names += i == 0 ? "" : last ? " or " : ", ";
        names += std::string(before) + std::string(kinds[i].name) + std::string(after);
    }
    return names;
}

std::string UsageEntry(std::string_view left, std::string_view text) {
    std::string entry = "  " + std::string(left);
    std::size_t column = entry.size();
    const auto newLine = [&] {
        entry += "\n" + std::string(HelpColumn, ' ');
        column = HelpColumn;
    };
    if (column + 1 > HelpColumn) {
        newLine();
    } else {
        entry.append(HelpColumn - column, ' ');
        column = HelpColumn;
    }
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(' '), text.size());
        const std::string_view word = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (!first && column + 1 + word.size() > HelpWidth) {
            newLine();
            first = true;
        }
        if (!first) {
            entry += ' ';
            ++column;
        }
        entry.append(word);
        column += word.size();
        first = false;
    }
    return entry + "\n";
}

std::string HostsUsage() {
    std::string usage;
    for (const HostKind& kind : HostKinds()) {
        usage += UsageEntry("    " + std::string(kind.name), kind.summary);
    }
    for (const HostKind& kind : HostKinds()) {
        for (const HostOption& option : kind.options) {
            const std::string left = option.value.empty() ? std::string(option.name)
                                                          : std::string(option.name) + " " + std::string(option.value);
            usage += UsageEntry(left, option.help);
        }
    }
    return usage;
}
