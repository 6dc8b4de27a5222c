// The host list against what is written about it and what the program
// does with it: the documents' tables as the list makes them, --help, and
// every host option taken and refused by the command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "session/hosts.h"
#include "tests/executable_run.h"

namespace {

std::string SourceFile(const char* path) { return ReadFile(std::filesystem::path(INTRO_SOURCE_DIR) / path); }

std::string HostDocs(const char* mode) {
    const ExecutableRun run = RunShell(std::string("'") + HOST_DOCS_EXECUTABLE + "' " + mode);
    EXPECT_EQ(run.exitCode, 0) << mode;
    return run.output;
}

// Each table a document keeps is the one the list makes today; after a
// change to the list, `build/host_docs update .` writes them afresh.
TEST(HostList, DocumentsCarryTheTablesTheListMakes) {
    const struct {
        const char* document;
        const char* mode;
    } cases[] = {
        {"docs/WAYS-OUT.md", "ways-out"},
        {"README.md", "hosts-table"},
    };
    for (const auto& c : cases) {
        const std::string table = HostDocs(c.mode);
        ASSERT_GT(table.size(), 100U) << c.mode;
        EXPECT_NE(SourceFile(c.document).find("\n" + table), std::string::npos)
            << c.document << " should hold the table of `host_docs " << c.mode << "` (`build/host_docs update .`):\n"
            << table;
    }
}

// The update writes each table over an old one, a row short and a row
// changed, and leaves the rest of the document as it was.
TEST(HostList, UpdateWritesTheTablesOverOldOnes) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("intro-host-docs-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "docs");
    const std::pair<const char*, const char*> documents[] = {{"README.md", "hosts-table"},
                                                             {"docs/WAYS-OUT.md", "ways-out"}};
    for (const auto& [document, mode] : documents) {
        const std::string table = HostDocs(mode);
        const std::string firstRow = table.substr(0, table.find('\n', table.find("---|") + 1) + 1);
        const std::string old = firstRow + "| an old row |\n";
        std::ofstream(root / document) << "before\n\n" << old << "\nafter\n";
    }
    const ExecutableRun update =
        RunShell(std::string("'") + HOST_DOCS_EXECUTABLE + "' update '" + root.string() + "' 2>&1");
    EXPECT_EQ(update.exitCode, 0) << update.output;
    for (const auto& [document, mode] : documents) {
        EXPECT_EQ(ReadFile(root / document), "before\n\n" + HostDocs(mode) + "\nafter\n") << document;
    }
    std::filesystem::remove_all(root);
}

// A new entry is whole: said in a line, described for the manual, with its
// part in every way out, and the condition it is chosen on when it may be.
TEST(HostList, EveryEntryIsWhole) {
    std::set<std::string_view> names;
    for (const HostKind& kind : HostKinds()) {
        EXPECT_TRUE(names.insert(kind.name).second) << kind.name << " twice";
        EXPECT_FALSE(kind.summary.empty()) << kind.name;
        EXPECT_TRUE(kind.description.ends_with(".")) << kind.name;
        EXPECT_EQ(kind.runsWhen.empty(), !kind.chosenAutomatically) << kind.name;
        EXPECT_NE(kind.availableHere, nullptr) << kind.name;
        EXPECT_NE(kind.make, nullptr) << kind.name;
        for (std::size_t way = 0; way < WayOutCount; ++way) {
            EXPECT_FALSE(kind.waysOut[way].empty()) << kind.name << ": " << WaysOut()[way].way;
        }
        EXPECT_EQ(FindHostKind(kind.name), &kind);
    }
    EXPECT_EQ(FindHostKind("tv"), nullptr);
    EXPECT_TRUE(std::any_of(HostKinds().begin(), HostKinds().end(), [](const HostKind& kind) {
        return !kind.chosenAutomatically;
    })) << "the automatic choice needs a host to point to when none can run";
}

// The parser knows the options of every host of the list, and no others.
TEST(HostList, TheParserKnowsEveryHostsOptions) {
    std::set<std::string_view> listed;
    for (const HostKind& kind : HostKinds()) {
        for (const HostOption& option : kind.options) {
            EXPECT_TRUE(listed.insert(option.name).second) << option.name << " read by two hosts";
            EXPECT_EQ(FindHostOption(option.name), &option) << option.name;
        }
    }
    std::set<std::string_view> known;
    for (const std::span<const HostOption> options : AllHostOptions) {
        for (const HostOption& option : options) {
            known.insert(option.name);
        }
    }
    EXPECT_EQ(known, listed);
}

std::set<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::set<std::string> found;
    const std::regex expression(pattern);
    for (auto match = std::sregex_iterator(text.begin(), text.end(), expression); match != std::sregex_iterator();
         ++match) {
        found.insert((*match)[1]);
    }
    return found;
}

// The porting guide's table is the whole surface: every call of the
// contract, every field of a list entry, and only files that are there.
TEST(HostList, ThePortingGuideCoversTheWholeSurface) {
    const std::string guide = SourceFile("docs/PORTING.md");
    const std::set<std::string> calls = Matches(SourceFile("seam/host.h"), R"re(virtual (?:[\w:<>&*]+ )+(\w+)\()re");
    ASSERT_GE(calls.size(), 5U);
    for (const std::string& call : calls) {
        EXPECT_NE(guide.find("`" + call + "("), std::string::npos) << call;
    }
    const std::string list = SourceFile("session/hosts.h");
    const std::size_t entry = list.find("struct HostKind {");
    ASSERT_NE(entry, std::string::npos);
    const std::string fields =
        std::regex_replace(list.substr(entry, list.find("\n};", entry) - entry), std::regex("//[^\n]*"), "");
    const std::set<std::string> names = Matches(fields, R"re((\w+)(?:\)\([^)]*\))?;)re");
    ASSERT_GE(names.size(), 8U);
    for (const std::string& name : names) {
        EXPECT_NE(guide.find("`" + name + "`"), std::string::npos) << name;
    }
    for (const std::string& path : Matches(guide, R"re(`((?:[a-z]+/)+[a-z_.]+\.(?:h|cpp|md))`)re")) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(INTRO_SOURCE_DIR) / path)) << path;
    }
}

// Every host by name with its line, and each of its options.
TEST(HostList, HelpShowsEveryHostAndItsOptions) {
    const std::string help = RunExecutable("--help").output;
    for (const HostKind& kind : HostKinds()) {
        EXPECT_NE(help.find("\n      " + std::string(kind.name) + " "), std::string::npos) << kind.name;
        EXPECT_NE(help.find(std::string(kind.summary)), std::string::npos) << kind.name;
        for (const HostOption& option : kind.options) {
            const std::string left =
                std::string(option.name) + (option.value.empty() ? "" : " ") + std::string(option.value);
            EXPECT_NE(help.find("\n  " + left + " "), std::string::npos) << left;
        }
    }
}

std::string Refusal(const std::string& says) {
    return std::string(PROGRAM_NAME ": ") + says + " (try '" PROGRAM_NAME " --help')\n";
}

// What the command line does with every host option the list gives: each
// of its words, the ends of its range, and what lies outside both, named in
// the refusal (a value of another form is the host's own test's). A
// headless run reads all of them and shows nothing.
TEST(HostList, TheCommandLineTakesEveryHostOptionAsListed) {
    struct Case {
        std::string arguments;
        int exitCode;
        std::string says;  // standard error
    };
    std::vector<Case> cases;
    for (const HostKind& kind : HostKinds()) {
        for (const HostOption& option : kind.options) {
            const std::string name(option.name);
            if (option.value.empty()) {
                cases.push_back({name, 0, ""});
                cases.push_back({name + "=yes", 2, Refusal("option '" + name + "' takes no value")});
            } else if (!option.choices.empty()) {
                std::istringstream words{std::string(option.choices)};
                for (std::string word; words >> word;) {
                    cases.push_back({name + " " + word, 0, ""});
                }
                const ExecutableRun refused = RunExecutable("--host headless --frames 1 " + name + " bogus 2>&1");
                EXPECT_EQ(refused.exitCode, 2) << name;
                std::istringstream again{std::string(option.choices)};
                for (std::string word; again >> word;) {
                    EXPECT_NE(refused.output.find(word), std::string::npos) << name << " should name " << word;
                }
            } else if (option.value == "COLSxROWS") {
                const std::string least = std::to_string(option.least);
                const std::string most = std::to_string(option.most);
                const std::string hint = " (COLSxROWS, each " + least + " to " + most + ")";
                cases.push_back({name + " " + least + "x" + least, 0, ""});
                cases.push_back({name + " " + most + "x" + most, 0, ""});
                for (const std::string& value : {std::to_string(option.most + 1) + "x" + least,
                                                 least + "x" + std::to_string(option.least - 1), least}) {
                    cases.push_back({name + " " + value, 2, Refusal("bad value '" + value + "' for " + name + hint)});
                }
            } else if (option.most > 0) {
                const std::string range =
                    " (" + std::to_string(option.least) + " to " + std::to_string(option.most) + ")";
                cases.push_back({name + " " + std::to_string(option.least), 0, ""});
                cases.push_back({name + " " + std::to_string(option.most), 0, ""});
                std::vector<std::uint64_t> outside{option.most + 1};
                if (option.least > 0) {
                    outside.push_back(option.least - 1);
                }
                for (const std::uint64_t number : outside) {
                    const std::string value = std::to_string(number);
                    cases.push_back({name + " " + value, 2, Refusal("bad value '" + value + "' for " + name + range)});
                }
            }
        }
    }
    ASSERT_GE(cases.size(), 6U);
    for (const Case& c : cases) {
        const ExecutableRun run = RunExecutable("--host headless --frames 1 " + c.arguments + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_EQ(run.output, c.says) << c.arguments;
    }
}

TEST(HostList, AnUnknownHostIsRefusedNamingTheHosts) {
    const ExecutableRun run = RunExecutable("--host tv 2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, Refusal("unknown host 'tv' (" + HostNames() + ")"));
    for (const HostKind& kind : HostKinds()) {
        EXPECT_NE(HostNames().find(std::string(kind.name)), std::string::npos) << kind.name;
    }
}

}  // namespace
