// The files installed beside the command: the manual page, the bash
// completion, the desktop entry and the icons, checked against the command's
// own --help and the tools Debian checks them with.
#include <gtest/gtest.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "session/hosts.h"
#include "tests/executable_run.h"

namespace {

using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The options as --help shows them, e.g. "--host NAME", "--color[=WHEN]",
// "-h, --help".
std::set<std::string> HelpOptions() {
    const ExecutableRun help = RunExecutable("--help");
    const std::regex option("^  ((?:-[a-zA-Z], )?--[a-z-]+(?:\\[=[A-Z]+\\])?(?: [A-Z][A-Za-z]*)?)( .*)?$");
    std::set<std::string> options;
    for (const std::string& line : SplitLines(help.output)) {
        std::smatch match;
        if (std::regex_match(line, match, option)) {
            options.insert(match[1]);
        }
    }
    return options;
}

// The manual page as a terminal shows it, without bold or underlining.
std::string ManualText() { return RunShell(std::string("groff -t -man -Tascii -P-cbou '") + MANUAL_PAGE + "'").output; }

// The lines of one section of the rendered page, its heading left out.
Lines ManualSection(const std::string& heading) {
    Lines section;
    bool inside = false;
    for (const std::string& line : SplitLines(ManualText())) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == heading;
            continue;
        }
        if (inside) {
            section.push_back(line);
        }
    }
    return section;
}

// The items a section describes, e.g. "--host NAME" or "203": the lines
// that stand at the section's first indentation.
std::set<std::string> ManualItems(const std::string& heading) {
    std::set<std::string> items;
    const std::regex item("^       (\\S.*?)\\s*$");
    for (const std::string& line : ManualSection(heading)) {
        std::smatch match;
        if (std::regex_match(line, match, item)) {
            items.insert(match[1]);
        }
    }
    return items;
}

// The first column of a section's table, its heading row left out: "|0    | ..." gives "0".
std::set<std::string> ManualTableKeys(const std::string& heading) {
    std::set<std::string> keys;
    const std::regex row(R"re(^\s+\|(\S+)\s*\|.*$)re");
    bool headingRow = true;
    for (const std::string& line : ManualSection(heading)) {
        std::smatch match;
        if (std::regex_match(line, match, row)) {
            if (!headingRow) {
                keys.insert(match[1]);
            }
            headingRow = false;
        }
    }
    return keys;
}

TEST(ManualPage, RendersWithoutAWarning) {
    const ExecutableRun check = RunShell(std::string("groff -t -ww -z -man '") + MANUAL_PAGE + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "");
}

// scdoc's marks that it did not turn into bold or underlining (as
// "320_N_" once did) and build-time marks left unfilled show as they are.
// A name with underscores inside it (the host key's file) is no mark.
TEST(ManualPage, ShowsNoMarkupOfItsSource) {
    const std::string text = ManualText();
    ASSERT_GT(text.size(), 2000U);
    for (const char* leftover :
         {R"re((^|[^A-Z_])_[A-Za-z]+_($|[^A-Za-z0-9_]))re", R"re(\*[A-Za-z-]+\*)re", "@[A-Z_]+@", R"re(\\f[BIR])re"}) {
        std::smatch match;
        EXPECT_FALSE(std::regex_search(text, match, std::regex(leftover))) << match.str();
    }
}

TEST(ManualPage, DescribesExactlyTheOptionsHelpShows) {
    const std::set<std::string> help = HelpOptions();
    ASSERT_GE(help.size(), 10U);
    EXPECT_EQ(ManualItems("OPTIONS"), help);
}

TEST(ManualPage, GivesEveryExitCodeAndTheEnvironmentRead) {
    EXPECT_EQ(ManualTableKeys("EXIT STATUS"), (std::set<std::string>{"0", "1", "2", "203", "128+n"}));
    EXPECT_EQ(ManualItems("ENVIRONMENT"),
              (std::set<std::string>{"DISPLAY, WAYLAND_DISPLAY", "COLORTERM", "NO_COLOR", "TERM",
                                     "LC_ALL, LC_CTYPE, LANG", "SDL_VIDEODRIVER", "INTRO_WINDOW_PRESENT",
                                     "INTRO_BASELINE_VECTORS", "XDG_STATE_HOME, HOME"}));
    const std::string synopsis = ManualSection("SYNOPSIS").at(0);
    EXPECT_NE(synopsis.find(std::string(PROGRAM_NAME) + " [OPTION]..."), std::string::npos) << synopsis;
}

// Every host of the list, with its options, as the build wrote them in.
TEST(ManualPage, DescribesEveryHostOfTheList) {
    const std::set<std::string> described = ManualItems("DESCRIPTION");
    std::string description;
    for (const std::string& line : ManualSection("DESCRIPTION")) {
        description += line + "\n";
    }
    for (const HostKind& kind : HostKinds()) {
        EXPECT_TRUE(described.contains(std::string(kind.name))) << kind.name;
        for (const HostOption& option : kind.options) {
            EXPECT_NE(description.find(std::string(option.name)), std::string::npos) << option.name;
        }
    }
}

// Each exit status a way out ends with has its row in the table.
TEST(ManualPage, GivesTheExitStatusOfEveryWayOut) {
    const std::set<std::string> statuses = ManualTableKeys("EXIT STATUS");
    for (const WayOutFacts& facts : WaysOut()) {
        const std::string exit(facts.exit);
        const bool bySignal = exit.find("signal") != std::string::npos || exit.find("SIG") != std::string::npos;
        if (bySignal) {
            EXPECT_TRUE(statuses.contains("128+n")) << facts.way;
        } else if (exit != "-") {
            EXPECT_TRUE(statuses.contains(exit)) << facts.way << ": " << exit;
        }
    }
}

// Every variable the program's own code reads is described.
TEST(ManualPage, DescribesEveryEnvironmentVariableTheCodeReads) {
    std::string environment;
    for (const std::string& line : ManualSection("ENVIRONMENT")) {
        environment += line + "\n";
    }
    const std::regex getenv(R"re(getenv\("([A-Z_]+)"\))re");
    int found = 0;
    for (const char* folder : {"app", "seam", "session", "posix", "windows", "keys", "picture", "recorders", "text",
                               "wire", "bbs", "hosts", "platform", "intro", "video", "sword"}) {
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(std::filesystem::path(INTRO_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") {
                continue;
            }
            const std::string source = ReadFile(entry.path());
            for (auto match = std::sregex_iterator(source.begin(), source.end(), getenv);
                 match != std::sregex_iterator(); ++match) {
                ++found;
                const std::regex named("\\b" + (*match)[1].str() + "\\b");
                EXPECT_TRUE(std::regex_search(environment, named)) << (*match)[1] << " read in " << entry.path();
            }
        }
    }
    EXPECT_GE(found, 5);
}

// What the completion offers for the words typed so far, the last one
// being completed.
std::set<std::string> Completions(const std::string& typed) {
    const std::string script = std::string("source '") + COMPLETION_SCRIPT +
                               "'; "
                               "COMP_LINE=\"$1\"; COMP_POINT=${#COMP_LINE}; "
                               "COMP_WORDBREAKS=$' \\t\\n\"\\'><=;|&(:'; "
                               "read -ra COMP_WORDS <<<\"${COMP_LINE//=/ = }\"; "
                               "[[ $COMP_LINE == *[\\ =] ]] && COMP_WORDS+=(''); "
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               "$(complete -p " PROGRAM_NAME
                               " | sed -E 's/.*-F ([^ ]+) .*/\\1/'); "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    const ExecutableRun run =
        RunShell("bash -c '" + std::regex_replace(script, std::regex("'"), "'\\''") + "' completion '" + typed + "'");
    std::set<std::string> offered;
    for (const std::string& line : SplitLines(run.output)) {
        if (!line.empty()) {
            offered.insert(line);
        }
    }
    return offered;
}

TEST(Completion, OffersEveryOptionHelpShows) {
    std::set<std::string> names;
    for (const std::string& option : HelpOptions()) {
        const std::string longName = option.substr(option.find("--"));
        names.insert(longName.substr(0, longName.find_first_of(" [")));
    }
    EXPECT_EQ(Completions(std::string(PROGRAM_NAME) + " --"), names);
}

std::set<std::string> Words(std::string_view text) {
    std::set<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        words.insert(word);
    }
    return words;
}

TEST(Completion, OffersTheValuesOfHostAndColor) {
    struct Case {
        std::string typed;
        std::set<std::string> offered;
    };
    const std::string command = std::string(PROGRAM_NAME) + " --frames 3 ";
    std::set<std::string> hosts;
    for (const HostKind& kind : HostKinds()) {
        hosts.insert(std::string(kind.name));
    }
    for (const Case& c : {
             Case{command + "--host ", hosts},
             Case{command + "--host hea", {"headless"}},
             Case{command + "--color=", {"auto", "always", "never"}},
             Case{command + "--color=n", {"never"}},
             Case{command + "--fr", {"--frames"}},
             Case{command + "--fps ", {}},
         }) {
        EXPECT_EQ(Completions(c.typed), c.offered) << c.typed;
    }
}

// Each host's options as the host list gives them: a number or a file name
// offers nothing, a few words offer those, and the next word after a
// switch is another option.
TEST(Completion, OffersTheChoicesOfEveryHostOption) {
    const std::string command = std::string(PROGRAM_NAME) + " --frames 3 ";
    for (const HostKind& kind : HostKinds()) {
        for (const HostOption& option : kind.options) {
            const std::set<std::string> offered = Completions(command + std::string(option.name) + " ");
            if (option.value.empty()) {
                EXPECT_TRUE(offered.contains("--frames")) << option.name;
            } else {
                EXPECT_EQ(offered, Words(option.choices)) << option.name;
            }
        }
    }
}

TEST(DesktopEntry, IsValidAndStartsTheWindow) {
    const ExecutableRun check = RunShell(std::string("desktop-file-validate '") + DESKTOP_ENTRY + "' 2>&1");
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.output, "");
    const std::string entry = ReadFile(DESKTOP_ENTRY);
    EXPECT_NE(entry.find(std::string("\nExec=") + PROGRAM_NAME + " --host window\n"), std::string::npos);
    EXPECT_NE(entry.find(std::string("\nIcon=") + PROGRAM_NAME + "\n"), std::string::npos);
    EXPECT_NE(entry.find("\nCategories=Game;Amusement;\n"), std::string::npos);
}

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* At(int x, int y) const { return &rgba[static_cast<std::size_t>((y * width + x) * 4)]; }
};

RgbaImage ReadRgba(const std::string& path) {
    RgbaImage image;
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&reader, path.c_str()) == 0) {
        return image;
    }
    reader.format = PNG_FORMAT_RGBA;
    image.rgba.resize(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, image.rgba.data(), 0, nullptr) != 0) {
        image.width = static_cast<int>(reader.width);
        image.height = static_cast<int>(reader.height);
    }
    return image;
}

// A rounded square of the dark-blue sky with the logo's orange-to-yellow
// wings across its middle.
TEST(Icon, IsTheLogosEmblemOnARoundedSquareAtEachSize) {
    for (const int side : {48, 256}) {
        const std::string size = std::to_string(side);
        const std::filesystem::path path =
            std::filesystem::path(ICON_DIRECTORY) / (size + "x" + size) / (std::string(PROGRAM_NAME) + ".png");
        const RgbaImage icon = ReadRgba(path.string());
        ASSERT_EQ(icon.width, side);
        ASSERT_EQ(icon.height, side);
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{side - 1, 0}, std::pair{0, side - 1}, std::pair{side - 1, side - 1}}) {
            EXPECT_EQ(icon.At(x, y)[3], 0) << side << ": corner " << x << "," << y;
        }
        int wings = 0;
        int sky = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const std::uint8_t* p = icon.At(x, y);
                const bool opaqueMiddle = x >= side / 6 && x < side - side / 6 && y >= side / 6 && y < side - side / 6;
                if (opaqueMiddle) {
                    ASSERT_EQ(p[3], 255) << side << ": " << x << "," << y;
                }
                wings += p[0] > 200 && p[1] > 80 && p[2] < 60 && y > side / 4 && y < side * 3 / 4 ? 1 : 0;
                sky += p[0] == 0 && p[1] == 0 && p[2] > 20 && p[3] == 255 ? 1 : 0;
            }
        }
        EXPECT_GT(wings, side * side / 20) << side;
        EXPECT_GT(sky, side * side / 2) << side;
    }
}

// cmake --install into a fresh prefix: every file in its place, the command
// in bin/ still carrying its SAUCE record and still running.
TEST(Install, PutsEachFileInItsPlace) {
    const std::filesystem::path prefix =
        std::filesystem::temp_directory_path() / ("intro_install_test_" + std::to_string(getpid()));
    const ExecutableRun install = RunShell(std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIRECTORY +
                                           "' --prefix '" + prefix.string() + "' 2>&1");
    ASSERT_EQ(install.exitCode, 0) << install.output;
    const std::string name = PROGRAM_NAME;
    std::set<std::string> installed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix)) {
        if (entry.is_regular_file()) {
            installed.insert(std::filesystem::relative(entry.path(), prefix).string());
        }
    }
    const std::set<std::string> expected{
        "bin/" + name,
        "lib/" + name + "/" + name + "-video.so",
        "lib/systemd/system/" + name + ".socket",
        "lib/systemd/system/" + name + "@.service",
        "lib/systemd/system/" + name + "-ssh.socket",
        "lib/systemd/system/" + name + "-ssh@.service",
        "share/applications/" + name + ".desktop",
        "share/bash-completion/completions/" + name,
        "share/doc/" + name + "/ARCHITECTURE.md",
        "share/doc/" + name + "/CALLERS.md",
        "share/doc/" + name + "/HOSTS.md",
        "share/doc/" + name + "/PERFORMANCE.md",
        "share/doc/" + name + "/PORTING.md",
        "share/doc/" + name + "/README.md",
        "share/doc/" + name + "/WAYS-OUT.md",
        "share/doc/" + name + "/changelog.Debian.gz",
        "share/doc/" + name + "/copyright",
        "share/icons/hicolor/256x256/apps/" + name + ".png",
        "share/icons/hicolor/48x48/apps/" + name + ".png",
        "share/lintian/overrides/" + name,
        "share/man/man6/" + name + ".6.gz",
    };
    EXPECT_EQ(installed, expected);
    const std::filesystem::path commandPath = prefix / "bin" / name;
    const std::string command = ReadFile(commandPath);
    ASSERT_GT(command.size(), 129U);
    EXPECT_EQ(command.substr(command.size() - 129, 8), "\x1aSAUCE00");
    std::string versionCommand = "'";
    versionCommand += commandPath.string();
    versionCommand += "' --version";
    const ExecutableRun version = RunShell(versionCommand);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, name + " " + PROGRAM_VERSION + "\n");
    // The installed command finds its video module.
    const std::filesystem::path recording = prefix / "intro.mkv";
    std::string recordCommand = versionCommand.substr(0, versionCommand.size() - std::string(" --version").size());
    recordCommand += " --host headless --frames 2 --record '";
    recordCommand += recording.string();
    recordCommand += "' 2>&1";
    const ExecutableRun record = RunShell(recordCommand);
    EXPECT_EQ(record.exitCode, 0) << record.output;
    EXPECT_EQ(ReadFile(recording).substr(0, 4), "\x1a\x45\xdf\xa3");
    const ExecutableRun manual = RunShell("zcat '" + (prefix / "share/man/man6" / (name + ".6.gz")).string() +
                                          "' | cmp - '" + MANUAL_PAGE + "'");
    EXPECT_EQ(manual.exitCode, 0) << "the installed manual page is the built one, compressed";
    std::filesystem::remove_all(prefix);
}

}  // namespace
