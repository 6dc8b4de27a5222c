// What the README and the manual page tell a user to type, run as written,
// and the program's messages they quote, held against what the program
// says. Every command shown in a fenced block is either run here or named
// below with the reason it is not.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/executable_run.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    const std::size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The commands of the README's ```sh blocks, comments cut off, each part of
// an "a && b" on its own.
std::vector<std::string> ReadmeCommands() {
    std::vector<std::string> commands;
    bool inside = false;
    for (const std::string& line : Lines(ReadFile(fs::path(INTRO_SOURCE_DIR) / "README.md"))) {
        if (line.starts_with("```")) {
            inside = !inside && line == "```sh";
            continue;
        }
        const std::string command = Trimmed(line.substr(0, line.find('#')));
        if (!inside || command.empty()) {
            continue;
        }
        std::size_t start = 0;
        for (std::size_t and_at = command.find(" && "); and_at != std::string::npos;
             and_at = command.find(" && ", start)) {
            commands.push_back(command.substr(start, and_at - start));
            start = and_at + 4;
        }
        commands.push_back(command.substr(start));
    }
    return commands;
}

// The manual page's examples as a terminal shows them: the literal lines of
// its EXAMPLES section.
std::vector<std::string> ManualExamples() {
    const ExecutableRun page = RunShell(std::string("groff -t -man -Tascii -P-cbou '") + MANUAL_PAGE + "'");
    std::vector<std::string> examples;
    bool inside = false;
    for (const std::string& line : Lines(page.output)) {
        if (!line.empty() && line[0] != ' ') {
            inside = line == "EXAMPLES";
            continue;
        }
        const std::string text = Trimmed(line);
        if (inside && text.starts_with(PROGRAM_NAME)) {
            examples.push_back(text);
        }
    }
    return examples;
}

// Shown but not run here, and why not.
const std::map<std::string, std::string>& NotRun() {
    static const std::map<std::string, std::string> notRun{
        {"make run", "builds into build/ and opens the intro; make test builds the same"},
        {"make test", "is what runs this test"},
        {"make package", "make package-test builds the package and checks it"},
        {"sudo apt install ./build-package/" PROGRAM_NAME "_" PROGRAM_VERSION "-1_amd64.deb",
         "needs root; make package-test checks what the package installs"},
        {"man 6 " PROGRAM_NAME, "reads the installed page; the page itself is checked here"},
        {PROGRAM_NAME, "shows the intro until a key: the window's and the terminal's tests run it"},
        {PROGRAM_NAME " --host terminal", "needs a terminal: tests/terminal_host_test.cpp runs it in one"},
        {PROGRAM_NAME " --host headless --frames 700 --record intro.mp4",
         "records for some seconds; tests/video_recorder_test.cpp records every format"},
        {PROGRAM_NAME " --listen telnet://0.0.0.0:2323",
         "serves callers until it is stopped; tests/remote_server_test.cpp runs such a server"},
    };
    return notRun;
}

// A scratch folder to run in, the built command first on PATH.
class ScratchFolder {
public:
    ScratchFolder() : path_(fs::temp_directory_path() / ("intro-documented-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchFolder() { fs::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

    // The command as a user types it, in this folder; "build" is the build
    // directory of these tests and "~" this folder.
    ExecutableRun Run(std::string command) const {
        command =
            std::regex_replace(command, std::regex("(^| )build( |$)"), std::string("$1'") + BUILD_DIRECTORY + "'$2");
        command = std::regex_replace(command, std::regex("~/"), path_.string() + "/");
        const std::string folder = fs::path(INTRO_EXECUTABLE).parent_path().string();
        return RunShell("cd '" + path_.string() + "' && PATH='" + folder + "':$PATH " + command + " 2>&1");
    }

private:
    fs::path path_;
};

// What a command run here must leave: the files it names, whole.
std::vector<std::string> FilesNamed(const std::string& command) {
    std::vector<std::string> files;
    const std::regex named(R"re((?:--record|--screenshot|--prefix|>) (\S+))re");
    for (auto match = std::sregex_iterator(command.begin(), command.end(), named); match != std::sregex_iterator();
         ++match) {
        files.push_back((*match)[1]);
    }
    return files;
}

void ExpectRunsAsWritten(const ScratchFolder& folder, const std::string& command) {
    const ExecutableRun run = folder.Run(command);
    EXPECT_EQ(run.exitCode, 0) << command << "\n" << run.output;
    for (std::string file : FilesNamed(command)) {
        file = file.starts_with("~/") ? folder.Path().string() + file.substr(1) : file;
        const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : folder.Path() / file;
        EXPECT_TRUE(fs::exists(path) && (fs::is_directory(path) || fs::file_size(path) > 0)) << command << ": " << file;
    }
}

TEST(DocumentedCommands, EveryReadmeCommandRunsOrSaysWhyNot) {
    const std::vector<std::string> commands = ReadmeCommands();
    ASSERT_GE(commands.size(), 8U);
    const ScratchFolder folder;
    int ran = 0;
    for (const std::string& command : commands) {
        if (NotRun().contains(command)) {
            continue;
        }
        const bool runnable =
            command.starts_with(PROGRAM_NAME " --host headless ") || command.starts_with("cmake --install build ");
        ASSERT_TRUE(runnable) << "the README shows '" << command
                              << "': run it in this test, or say in NotRun() why it is not";
        ExpectRunsAsWritten(folder, command);
        ++ran;
    }
    EXPECT_GE(ran, 3);
    // The install leaves a command that runs from its new place.
    const ExecutableRun installed = folder.Run("~/.local/bin/" PROGRAM_NAME " --version");
    EXPECT_EQ(installed.output, PROGRAM_NAME " " PROGRAM_VERSION "\n");
}

// The examples fit a line of a terminal and run as the page shows them.
TEST(DocumentedCommands, EveryManualExampleIsOneLineThatRuns) {
    const std::vector<std::string> examples = ManualExamples();
    ASSERT_GE(examples.size(), 5U);
    const ScratchFolder folder;
    for (const std::string& example : examples) {
        EXPECT_LE(example.size() + 11, 80U) << example;
        if (NotRun().contains(example)) {
            continue;
        }
        ASSERT_TRUE(example.starts_with(PROGRAM_NAME " --host headless ")) << example;
        ExpectRunsAsWritten(folder, example);
    }
}

// What the program says for each message the README quotes. A quote the
// table does not know fails: give it the command that makes it.
TEST(DocumentedCommands, QuotedMessagesAreWhatTheProgramSays) {
    const std::map<std::string, std::string> madeBy{
        {PROGRAM_NAME ": bad value '17' for --scale (1 to 16) (try '" PROGRAM_NAME " --help')", "--scale 17"},
        {PROGRAM_NAME ": cannot write '/nonexistent/frame.png' for --screenshot: No such file or directory",
         "--host headless --screenshot /nonexistent/frame.png"},
    };
    // The page's own message; tests/web/web_test.mjs holds it against the page.
    const std::set<std::string> pages{PROGRAM_NAME ": bad value 'ten' for frames (1 or more)"};
    const std::string readme = ReadFile(fs::path(INTRO_SOURCE_DIR) / "README.md");
    const std::regex quoted("`(" PROGRAM_NAME ": [^`]*)`");
    int checked = 0;
    for (auto match = std::sregex_iterator(readme.begin(), readme.end(), quoted); match != std::sregex_iterator();
         ++match) {
        const std::string message = (*match)[1];
        if (pages.contains(message)) {
            continue;
        }
        ASSERT_TRUE(madeBy.contains(message)) << "the README quotes '" << message << "': say which command says it";
        const ExecutableRun run = RunExecutable(madeBy.at(message) + " 2>&1 >/dev/null");
        EXPECT_NE(run.exitCode, 0) << message;
        EXPECT_EQ(run.output, message + "\n");
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(madeBy.size()));
}

// The options in brief name every option --help shows.
TEST(DocumentedCommands, ReadmeNamesEveryOption) {
    const std::string readme = ReadFile(fs::path(INTRO_SOURCE_DIR) / "README.md");
    const std::string help = RunExecutable("--help").output;
    const std::regex option(R"re(^  (?:-[a-zA-Z], )?(--[a-z-]+))re");
    int found = 0;
    for (const std::string& line : Lines(help)) {
        std::smatch match;
        if (std::regex_search(line, match, option)) {
            ++found;
            std::string code = "`";
            code += match[1].str();
            EXPECT_NE(readme.find(code), std::string::npos) << code;
        }
    }
    EXPECT_GE(found, 10);
}

TEST(DocumentedCommands, ReadmeStaysAFrontDoor) {
    EXPECT_LE(Lines(ReadFile(fs::path(INTRO_SOURCE_DIR) / "README.md")).size(), 150U);
}

}  // namespace
