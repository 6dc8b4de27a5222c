// Writes what the documentation says about the hosts from the host list
// (session/hosts.h), so that a host added to the list is documented by the
// next build:
//
//   host_docs manual SOURCE OUTPUT VERSION   the manual page's scdoc source
//   host_docs completion SOURCE OUTPUT       the bash completion
//   host_docs hosts-table                    the README's table of hosts
//   host_docs ways-out                       the table of docs/WAYS-OUT.md
//   host_docs update SOURCE_ROOT             both tables written over the
//                                            documents' copies
//
// In a SOURCE, a line that is only @HOSTS@ becomes the hosts' entries (and
// in the manual the automatic choice), @HOST_OPTION_CASES@ the completion's
// cases for the hosts' options; @HOST_NAMES@, @HOST_OPTIONS@ and
// @PROJECT_VERSION@ are replaced where they stand. The tables go to standard
// output; the tests hold the documents' copies against them.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "session/hosts.h"

namespace {

// The pieces one after another (GCC 12 warns wrongly about a literal put
// before a std::string with operator+).
std::string Cat(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) {
        text.append(piece);
    }
    return text;
}

std::string ReadWhole(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const char* path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out.flush()) {
        throw std::runtime_error(std::string("cannot write ") + path);
    }
}

void ReplaceAll(std::string& text, std::string_view mark, const std::string& by) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
        text.replace(at, mark.size(), by);
    }
}

// A line that is only the mark becomes the lines given.
void ReplaceLine(std::string& text, std::string_view mark, const std::string& lines) {
    ReplaceAll(text, Cat({"\n", mark, "\n"}), Cat({"\n", lines}));
}

std::string OptionWithValue(const HostOption& option, std::string_view bold, std::string_view underline) {
    std::string text = Cat({bold, option.name, bold});
    if (!option.value.empty()) {
        text += Cat({" ", underline, option.value, underline});
    }
    return text;
}

std::string OptionList(const HostKind& kind, std::string_view bold, std::string_view underline) {
    std::string list;
    for (const HostOption& option : kind.options) {
        list += Cat({list.empty() ? "" : ", ", OptionWithValue(option, bold, underline)});
    }
    return list;
}

// scdoc's bold words (the names of things) as markdown's code.
std::string AsMarkdown(std::string_view scdoc) {
    std::string markdown(scdoc);
    for (char& c : markdown) {
        c = c == '*' ? '`' : c;
    }
    return markdown;
}

std::string ManualHosts() {
    std::string text;
    for (const HostKind& kind : HostKinds()) {
        text += Cat({"*", kind.name, "*\n\t", kind.description, "\n"});
        if (!kind.options.empty()) {
            text += Cat({"\n\tIts options: ", OptionList(kind, "*", "_"), ".\n"});
        }
        text += "\n";
    }
    std::string choice = "Without *--host* the intro uses the first of these hosts that can run here:";
    std::string refuge;
    for (const HostKind& kind : HostKinds()) {
        if (kind.chosenAutomatically) {
            choice += Cat({" *", kind.name, "* when ", kind.runsWhen, "; otherwise"});
        } else if (refuge.empty()) {
            refuge = std::string(kind.name);
        }
    }
    return Cat({text, choice, " it stops with exit code 2 and asks for *--host ", refuge, "*.\n"});
}

std::string Manual(const char* source, std::string_view version) {
    std::string text = ReadWhole(source);
    ReplaceAll(text, "@PROJECT_VERSION@", std::string(version));
    ReplaceAll(text, "@HOST_NAMES@", HostNames("*", "*"));
    ReplaceLine(text, "@HOSTS@", ManualHosts());
    return text;
}

// Each host option's completion: its words, or nothing to offer for a
// number; a switch needs no case.
std::string CompletionCases() {
    std::string cases;
    for (const HostKind& kind : HostKinds()) {
        for (const HostOption& option : kind.options) {
            if (option.value.empty()) {
                continue;
            }
            const std::string offer = option.choices.empty()
                                          ? "COMPREPLY=()"
                                          : Cat({"COMPREPLY=($(compgen -W '", option.choices, "' -- \"$cur\"))"});
            cases += Cat({"        ", option.name, ")\n            ", offer, "\n            return\n            ;;\n"});
        }
    }
    return cases;
}

std::string Completion(const char* source) {
    std::string names;
    std::string options;
    for (const HostKind& kind : HostKinds()) {
        names += Cat({names.empty() ? "" : " ", kind.name});
        for (const HostOption& option : kind.options) {
            options += Cat({" ", option.name});
        }
    }
    std::string text = ReadWhole(source);
    ReplaceAll(text, "@HOST_NAMES@", names);
    ReplaceAll(text, "@HOST_OPTIONS@", options);
    ReplaceLine(text, "@HOST_OPTION_CASES@", CompletionCases());
    return text;
}

std::string HostsTable() {
    std::string table =
        "| host | what it shows | its own options | chosen without `--host` when |\n|---|---|---|---|\n";
    for (const HostKind& kind : HostKinds()) {
        std::string options;
        for (const HostOption& option : kind.options) {
            options += Cat({options.empty() ? "`" : ", `", OptionWithValue(option, "", ""), "`"});
        }
        options = options.empty() ? "-" : options;
        const std::string when = kind.chosenAutomatically ? AsMarkdown(kind.runsWhen) : "never";
        table += Cat({"| `", kind.name, "` | ", kind.summary, " | ", options, " | ", when, " |\n"});
    }
    return table;
}

std::string WaysOutTable() {
    std::string table = "| way out |";
    std::string rule = "|---|";
    for (const HostKind& kind : HostKinds()) {
        table += Cat({" ", kind.name, " |"});
        rule += "---|";
    }
    table += Cat({" files | exit |\n", rule, "---|---|\n"});
    for (std::size_t way = 0; way < WayOutCount; ++way) {
        const WayOutFacts& facts = WaysOut()[way];
        table += Cat({"| ", facts.way, " |"});
        for (const HostKind& kind : HostKinds()) {
            table += Cat({" ", kind.waysOut[way], " |"});
        }
        table += Cat({" ", facts.files, " | ", facts.exit, " |\n"});
    }
    return table;
}

// The table in the document whose heading row starts as this one's does
// is replaced by it; false when the document has no such table.
bool ReplaceTable(std::string& document, const std::string& table) {
    const std::string heading = table.substr(0, table.find(" | "));
    const std::size_t start = document.find("\n" + heading);
    if (start == std::string::npos) {
        return false;
    }
    std::size_t end = start + 1;
    while (end < document.size() && document[end] == '|') {
        end = std::min(document.find('\n', end), document.size() - 1) + 1;
    }
    document.replace(start + 1, end - start - 1, table);
    return true;
}

void UpdateTables(const std::string& root) {
    const std::pair<const char*, std::string> tables[] = {{"/README.md", HostsTable()},
                                                          {"/docs/WAYS-OUT.md", WaysOutTable()}};
    for (const auto& [document, table] : tables) {
        const std::string path = root + document;
        std::string text = ReadWhole(path.c_str());
        if (!ReplaceTable(text, table)) {
            throw std::runtime_error("no table to replace in " + path);
        }
        WriteWhole(path.c_str(), text);
    }
}

}  // namespace

int main(int argc, char** argv) try {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "manual" && argc == 5) {
        WriteWhole(argv[3], Manual(argv[2], argv[4]));
    } else if (mode == "completion" && argc == 4) {
        WriteWhole(argv[3], Completion(argv[2]));
    } else if (mode == "hosts-table" && argc == 2) {
        std::fputs(HostsTable().c_str(), stdout);
    } else if (mode == "ways-out" && argc == 2) {
        std::fputs(WaysOutTable().c_str(), stdout);
    } else if (mode == "update" && argc == 3) {
        UpdateTables(argv[2]);
    } else {
        std::fputs(
            "usage: host_docs manual SOURCE OUTPUT VERSION | completion SOURCE OUTPUT | hosts-table | ways-out | "
            "update SOURCE_ROOT\n",
            stderr);
        return 2;
    }
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "host_docs: %s\n", error.what());
    return 1;
}
