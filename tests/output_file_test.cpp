// What the screenshot and the recording do to the names they are given, run
// through the real executable: devices and FIFOs are written as they are,
// regular files replaced whole, links followed, anything else refused before
// the run; any name a folder can hold works; what a killed writer left is
// cleared by the next run, and nothing that is not ours.
#include "posix/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/executable_run.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PngSignature = "\x89PNG\r\n\x1a\n";

bool IsWholePng(const std::string& bytes) {
    return bytes.starts_with(PngSignature) && bytes.find("IEND") != std::string::npos;
}

// A folder of the test's own, gone after it.
class Folder {
public:
    explicit Folder(const std::string& name)
        : path_(fs::temp_directory_path() / ("intro-output-" + name + "-" + std::to_string(getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        std::error_code error;
        fs::remove_all(path_, error);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& Path() const { return path_; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(path_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

ExecutableRun Screenshot(const std::string& path, const std::string& more = "") {
    return RunExecutable("--host headless --frames 1 --screenshot " + Quoted(path) + " " + more);
}

bool Root() { return geteuid() == 0; }

// A device node of our own, so a fault cannot harm the machine's.
bool MakeDevice(const std::string& path, mode_t kind, unsigned major, unsigned minor) {
    return mknod(path.c_str(), kind | 0666, makedev(major, minor)) == 0;
}

TEST(OutputFileTarget, ACharacterDeviceIsWrittenAsItIsAndStaysADevice) {
    if (!Root()) {
        GTEST_SKIP() << "making a device node needs root";
    }
    const Folder folder("device");
    const std::string null = folder / "null.png";
    ASSERT_TRUE(MakeDevice(null, S_IFCHR, 1, 3));  // the null device's numbers
    const ExecutableRun run = Screenshot(null, ">/dev/null 2>&1");
    EXPECT_EQ(run.exitCode, 0);
    struct stat status {};
    ASSERT_EQ(lstat(null.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(1, 3));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"null.png"});
}

TEST(OutputFileTarget, AFifoReaderGetsTheWholeFileAndTheFifoStays) {
    const Folder folder("fifo");
    const std::string fifo = folder / "shot.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = ReadFile(fifo); });
    const ExecutableRun run = Screenshot(fifo, ">/dev/null");
    reader.join();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(IsWholePng(received)) << received.size() << " bytes";
    struct stat status {};
    ASSERT_EQ(lstat(fifo.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"shot.png"});
}

// /dev/stdout on a pipe (by a link, for the name's .png): the PNG and then
// the sign-off screen come down it.
TEST(OutputFileTarget, StandardOutputOnAPipeReceivesTheFile) {
    const Folder folder("stdout");
    const std::string link = folder / "stdout.png";
    fs::create_symlink("/dev/stdout", link);
    const ExecutableRun run = Screenshot(link, "| cat");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(IsWholePng(run.output)) << run.output.size() << " bytes";
    EXPECT_NE(run.output.find("Fido Net Connection"), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(link));
}

// A link is followed: the file it leads to is replaced, or made when it is
// not there yet, and the link stays a link.
TEST(OutputFileTarget, ALinkLeadsToTheFileReplaced) {
    const Folder folder("link");
    fs::create_directories(folder.Path() / "real");
    for (const bool targetExists : {true, false}) {
        const std::string target = folder / "real/shot.png";
        fs::remove(target);
        if (targetExists) {
            std::ofstream(target) << "before";
        }
        const std::string link = folder / "link.png";
        fs::remove(link);
        fs::create_symlink("real/shot.png", link);
        const ExecutableRun run = Screenshot(link, ">/dev/null");
        EXPECT_EQ(run.exitCode, 0) << targetExists;
        EXPECT_TRUE(fs::is_symlink(link)) << targetExists;
        EXPECT_TRUE(IsWholePng(ReadFile(target))) << targetExists;
        EXPECT_EQ(folder.Names(), (std::vector<std::string>{"link.png", "real"}));
        EXPECT_EQ(fs::directory_iterator(folder.Path() / "real")->path().filename(), "shot.png");
    }
}

// Refused before anything is drawn: one line, code 1 (a file that cannot be
// written), nothing changed.
TEST(OutputFileTarget, WhatCannotBeWrittenIsRefusedBeforeTheRun) {
    const Folder folder("refused");
    fs::create_directories(folder.Path() / "dir.png");
    fs::create_directories(folder.Path() / "dir.gif");
    const bool blockDevice = Root() && MakeDevice(folder / "block.png", S_IFBLK, 7, 0);
    struct Case {
        std::string arguments;
        std::string says;
    };
    std::vector<Case> cases{
        {"--screenshot " + Quoted(folder / "dir.png"), "Is a directory"},
        {"--record " + Quoted(folder / "dir.gif"), "Is a directory"},
        {"--screenshot " + Quoted(folder / "missing/shot.png"), "No such file or directory"},
        {"--record " + Quoted(folder / "missing/run.gif"), "No such file or directory"},
    };
    if (blockDevice) {
        cases.push_back({"--screenshot " + Quoted(folder / "block.png"), "not a regular file"});
    }
    for (const Case& c : cases) {
        const ExecutableRun run = RunExecutable("--host headless --frames 1 " + c.arguments + " 2>&1");
        EXPECT_EQ(run.exitCode, 1) << c.arguments;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Fido"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(fs::is_directory(folder.Path() / "dir.png"));
    EXPECT_TRUE(fs::is_empty(folder.Path() / "dir.png"));
    EXPECT_EQ(folder.Names().size(), blockDevice ? 3U : 2U);
}

// Every name a folder can hold, up to its 255 bytes, UTF-8 too; the
// temporary name beside it fits as well.
TEST(OutputFileTarget, AnyValidNameWorks) {
    const Folder folder("long");
    std::vector<std::string> names;
    for (const std::size_t length : {5U, 200U, 236U, 237U, 247U, 248U, 251U, 255U}) {
        names.push_back(std::string(length - 4, 'n') + ".png");
    }
    std::string accented;
    while (accented.size() + 2 <= 251) {
        accented += "\xc3\xa9";  // é, two bytes
    }
    names.push_back(accented + ".png");
    for (const std::string& name : names) {
        ASSERT_LE(name.size(), 255U);
        const ExecutableRun run = Screenshot(folder / name, ">/dev/null 2>&1");
        EXPECT_EQ(run.exitCode, 0) << name.size() << " bytes";
        EXPECT_TRUE(IsWholePng(ReadFile(folder / name))) << name.size() << " bytes";
        EXPECT_EQ(folder.Names(), std::vector<std::string>{name});
        fs::remove(folder / name);
    }
}

// The temporary name keeps the final name's start, never cuts a UTF-8
// character, and tells long names with the same start apart.
TEST(OutputFileTarget, TemporaryNamesFitAndDiffer) {
    const std::string longA = std::string(250, 'a') + ".gif";
    const std::string longB = std::string(250, 'a') + ".png";
    std::string accented;
    for (int i = 0; i < 126; ++i) {
        accented += "\xc3\xa9";
    }
    EXPECT_EQ(TemporaryNamePattern("shot.png", 1234), ".shot.png.1234.XXXXXX");
    // Both ways a cut can fall on two-byte characters.
    for (const std::string& name : {longA, longB, "x" + accented, "xx" + accented}) {
        const std::string pattern = TemporaryNamePattern(name, 4194303);
        EXPECT_LE(pattern.size(), 255U) << name;
        EXPECT_EQ(pattern.substr(0, 101), std::string(".").append(name, 0, 100));
        // No byte of a cut character is left without its lead byte.
        const std::size_t tilde = pattern.find('~');
        ASSERT_NE(tilde, std::string::npos);
        EXPECT_NE(static_cast<unsigned char>(pattern[tilde - 1]), 0xC3U);
    }
    EXPECT_NE(TemporaryNamePattern(longA, 1), TemporaryNamePattern(longB, 1));
}

pid_t NeverAProcess() {
    std::ifstream in("/proc/sys/kernel/pid_max");
    pid_t most = 0;
    in >> most;
    return most;  // process ids stay below it
}

// A name a killed writer of shot.png would leave, for writer `pid`.
std::string Temporary(pid_t pid, const std::string& letters = "aB3xYz") {
    return ".shot.png." + std::to_string(pid) + "." + letters;
}

// What a later run removes: only regular files of this user that match the
// temporary name of the same target exactly, whose writer is gone and that
// nobody holds locked.
TEST(OutputFileTarget, StaleTemporariesOfOursAreRemovedAndNothingElse) {
    const Folder folder("stale");
    const pid_t gone = NeverAProcess();
    struct Case {
        std::string name;
        bool removed;
    };
    std::vector<Case> cases{
        {Temporary(gone), true},
        {Temporary(gone, "QQQQQQ"), true},
        {Temporary(getpid()), false},        // a writer still running
        {Temporary(gone, "locked"), false},  // held by a writer we cannot see
        {Temporary(gone, "abcde"), false},   // not mkstemp's six letters
        {".shot.png.x12.abcdef", false},     // not a process id
        {".shot.png." + std::to_string(gone), false},
        {".other.png." + std::to_string(gone) + ".abcdef", false},  // another target's
        {"shot.png." + std::to_string(gone) + ".abcdef", false},    // not hidden
        {".shot.png." + std::to_string(gone) + ".abcdef.png", false},
    };
    for (const Case& c : cases) {
        std::ofstream(folder / c.name) << "left behind";
    }
    const int lock = open((folder / Temporary(gone, "locked")).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string link = Temporary(gone, "symlnk");
    fs::create_symlink(folder / Temporary(gone), folder / link);
    const std::string directory = Temporary(gone, "folder");
    fs::create_directory(folder / directory);
    const std::string othersName = Temporary(gone, "others");
    if (Root()) {
        std::ofstream(folder / othersName) << "another user's";
        ASSERT_EQ(chown((folder / othersName).c_str(), 65534, 65534), 0);
        cases.push_back({othersName, false});
    }
    cases.push_back({directory, false});

    const ExecutableRun run = Screenshot(folder / "shot.png", ">/dev/null");
    close(lock);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(IsWholePng(ReadFile(folder / "shot.png")));
    for (const Case& c : cases) {
        EXPECT_EQ(!fs::exists(fs::symlink_status(folder / c.name)), c.removed) << c.name;
    }
    EXPECT_TRUE(fs::is_symlink(folder / link));
}

// A run killed by SIGKILL leaves its temporary files; the next run writing
// the same names clears them.
TEST(OutputFileTarget, WhatAKilledRunLeftIsClearedByTheNext) {
    const Folder folder("killed");
    const std::string shot = folder / "shot.png";
    const std::string recording = folder / "run.gif";
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--host", "headless", "--fps", "100", "--screenshot", shot.c_str(),
              "--record", recording.c_str(), nullptr);
        _exit(127);
    }
    // Both temporary files are made before the first frame; wait for them.
    for (int tries = 0; tries < 1000 && folder.Names().size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::vector<std::string> left = folder.Names();
    ASSERT_EQ(left.size(), 2U);
    for (const std::string& name : left) {
        EXPECT_NE(name.find(std::string(".").append(std::to_string(pid)).append(".")), std::string::npos) << name;
    }
    const ExecutableRun run = RunExecutable("--host headless --frames 2 --screenshot " + Quoted(shot) + " --record " +
                                            Quoted(recording) + " >/dev/null");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"run.gif", "shot.png"}));
}

// True once the process catches the signal, as /proc tells it.
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) {
            return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0;
        }
    }
    return false;
}

// What takes the final name while the run goes on (here a FIFO) is left
// alone: the run fails with one line rather than rename over it.
TEST(OutputFileTarget, WhatTookTheNameDuringTheRunIsNotReplaced) {
    const Folder folder("taken");
    const std::string shot = folder / "shot.png";
    std::ofstream(shot) << "before";
    std::array<int, 2> errors{};
    ASSERT_EQ(pipe(errors.data()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(errors[1], 2);
        close(errors[0]);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--host", "headless", "--fps", "100", "--screenshot", shot.c_str(),
              nullptr);
        _exit(127);
    }
    close(errors[1]);
    for (int tries = 0; tries < 1000 && folder.Names().size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(folder.Names().size(), 2U);
    // SIGINT is a key only once the run takes it.
    for (int tries = 0; tries < 1000 && !Catches(pid, SIGINT); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(shot);
    ASSERT_EQ(mkfifo(shot.c_str(), 0600), 0);
    kill(pid, SIGINT);  // a key: the run finishes its files
    std::string said;
    std::array<char, 512> chunk{};
    for (ssize_t got = 0; (got = read(errors[0], chunk.data(), chunk.size())) > 0;) {
        said.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(errors[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(said.find("no longer a regular file"), std::string::npos) << said;
    struct stat after {};
    ASSERT_EQ(lstat(shot.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"shot.png"});
}

}  // namespace
