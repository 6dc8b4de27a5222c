// The video module is loaded only from where the program knows its own
// files are, and a module that cannot be loaded is named with the dynamic
// loader's own reason, for the path that was tried.
#include "recorders/video_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "seam/program.h"
#include "tests/executable_run.h"

namespace {

namespace fs = std::filesystem;

bool Root() { return geteuid() == 0; }

class ModuleFolder : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("intro-module-" + std::to_string(getpid()) + "-" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "bin");
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override { fs::remove_all(root_); }

    // A copy of the program, alone in a bin folder of its own.
    fs::path CopyOfProgram() const {
        fs::path program = root_ / "bin" / PROGRAM_NAME;
        fs::copy_file(INTRO_EXECUTABLE, program, fs::copy_options::overwrite_existing);
        return program;
    }
    fs::path Beside() const { return root_ / "bin" / VideoModuleFile; }
    fs::path Installed() const { return (root_ / "bin" / VideoModuleFromCommand / VideoModuleFile).lexically_normal(); }

    fs::path root_;
};

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The path in single quotes, for a shell.
std::string Quoted(const fs::path& path) { return std::string(1, '\'').append(path.string()).append(1, '\''); }

// The program run headless for a frame, recording to `recording`.
ExecutableRun Record(const fs::path& program, const fs::path& recording, const std::string& redirection) {
    std::string command = Quoted(program);
    command.append(" --host headless --frames 1 --record ").append(Quoted(recording)).append(" ").append(redirection);
    return RunShell(command);
}

using VideoModulePlace = ModuleFolder;

TEST_F(VideoModulePlace, IsBesideTheCommandOrWhereTheInstallPutItNeverRelative) {
    const fs::path command = root_ / "bin" / PROGRAM_NAME;
    const auto installed = VideoModulePath(command, "/fixed/module.so");
    ASSERT_TRUE(installed);
    EXPECT_EQ(*installed, Installed());
    EXPECT_TRUE(installed->is_absolute());
    EXPECT_EQ(*installed, installed->lexically_normal());

    Write(Beside(), "");
    EXPECT_EQ(VideoModulePath(command, "/fixed/module.so"), Beside());

    // A command whose own path is not known leaves the fixed path, if any.
    for (const fs::path& unknown : {fs::path(), fs::path("bin") / PROGRAM_NAME}) {
        EXPECT_EQ(VideoModulePath(unknown, "/fixed/module.so"), fs::path("/fixed/module.so")) << unknown;
        EXPECT_EQ(VideoModulePath(unknown, "lib/module.so"), std::nullopt) << unknown;
        EXPECT_EQ(VideoModulePath(unknown, ""), std::nullopt) << unknown;
    }
    EXPECT_TRUE(fs::path(VideoModuleFixedPath).is_absolute()) << VideoModuleFixedPath;
}

using VideoModuleLoad = ModuleFolder;

// Each reason is the loader's own, with the path tried.
TEST_F(VideoModuleLoad, SaysTheLoadersReasonForThePathTried) {
    Write(root_ / "empty.so", "");
    Write(root_ / "text.so", std::string(200, 'x') + "\nnot a shared object at all\n");
    fs::create_directories(root_ / "folder.so");
    const struct {
        fs::path path;
        const char* says;
    } cases[] = {
        {root_ / "missing.so", "No such file or directory"}, {root_ / "empty.so", "file too short"},
        {root_ / "text.so", "invalid ELF header"},           {root_ / "folder.so", "Is a directory"},
        {PLANTED_MODULE, "is not the video module"},
    };
    for (const auto& c : cases) {
        const VideoModule module = LoadVideoModule(c.path);
        EXPECT_EQ(module.make, nullptr) << c.path;
        EXPECT_EQ(module.available, nullptr) << c.path;
        EXPECT_NE(module.whyNot.find(c.path.string()), std::string::npos) << module.whyNot;
        EXPECT_NE(module.whyNot.find(c.says), std::string::npos) << module.whyNot;
    }
    EXPECT_NE(LoadVideoModule(PLANTED_MODULE).whyNot.find("MakeVideoRecorder"), std::string::npos);
    const VideoModule real = LoadVideoModule(VIDEO_MODULE);
    EXPECT_NE(real.make, nullptr) << real.whyNot;
    EXPECT_NE(real.available, nullptr) << real.whyNot;
}

// As a user who may not read it (root reads anything, so as nobody).
TEST_F(VideoModuleLoad, AnUnreadableModuleIsCalledThat) {
    fs::copy_file(VIDEO_MODULE, root_ / "unreadable.so");
    fs::permissions(root_ / "unreadable.so", fs::perms::none);
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        if (Root() && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(2);
        }
        const std::string whyNot = LoadVideoModule(root_ / "unreadable.so").whyNot;
        _exit(write(ends[1], whyNot.data(), whyNot.size()) == static_cast<ssize_t>(whyNot.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string whyNot;
    std::array<char, 512> chunk{};
    for (ssize_t got = 0; (got = read(ends[0], chunk.data(), chunk.size())) > 0;) {
        whyNot.append(chunk.data(), static_cast<std::size_t>(got));
    }
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(whyNot.find((root_ / "unreadable.so").string()), std::string::npos) << whyNot;
    EXPECT_NE(whyNot.find("Permission denied"), std::string::npos) << whyNot;
}

using VideoModuleOfTheProgram = ModuleFolder;

// The program copied alone, with what stands beside it in the module's
// place: refused before the run, one line with the loader's reason.
TEST_F(VideoModuleOfTheProgram, AFileThatIsNotTheModuleIsNamedWithItsReason) {
    const fs::path program = CopyOfProgram();
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "file too short"},
        {"text", std::string(300, '#') + "\n", "invalid ELF header"},
        {"planted", ReadFile(PLANTED_MODULE), "is not the video module"},
    };
    for (const auto& c : cases) {
        Write(Beside(), c.bytes);
        const ExecutableRun run = Record(program, root_ / "run.mkv", "2>&1");
        EXPECT_EQ(run.exitCode, 2) << c.name;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
        EXPECT_NE(run.output.find(Beside().string()), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(root_ / "run.mkv"));
    }
    // Nothing beside: the installed place, by its absolute path.
    fs::remove(Beside());
    const ExecutableRun run = Record(program, root_ / "run.webm", "2>&1");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find(Installed().string() + ": cannot open shared object file: No such file or directory"),
              std::string::npos)
        << run.output;
    // A GIF needs no module.
    const ExecutableRun gif = Record(program, root_ / "run.gif", ">/dev/null 2>&1");
    EXPECT_EQ(gif.exitCode, 0);
}

// Modules planted relative to the current folder (where a program that
// does not know its own path would once look) and on LD_LIBRARY_PATH are
// never loaded, also when /proc cannot tell the program where it is.
TEST_F(VideoModuleOfTheProgram, APlantedModuleIsNeverLoaded) {
    const fs::path program = CopyOfProgram();
    fs::create_directories(root_ / "work/bin");
    fs::create_directories(root_ / "work/lib" / PROGRAM_NAME);
    fs::create_directories(root_ / "search");
    const std::string planted = ReadFile(PLANTED_MODULE);
    Write(root_ / "work/lib" / PROGRAM_NAME / VideoModuleFile, planted);
    Write(root_ / "work/bin" / VideoModuleFile, planted);
    Write(root_ / "search" / VideoModuleFile, planted);
    const fs::path mark = root_ / "mark";
    std::string run = "cd ";
    run.append(Quoted(root_ / "work/bin")).append(" && exec env INTRO_PLANTED_MARK=").append(Quoted(mark));
    run.append(" LD_LIBRARY_PATH=").append(Quoted(root_ / "search")).append(" ").append(Quoted(program));
    run.append(" --host headless --frames 1 --record run.mkv 2>&1");

    const ExecutableRun known = RunShell(run);
    EXPECT_EQ(known.exitCode, 2);
    EXPECT_NE(known.output.find(Installed().string()), std::string::npos) << known.output;
    EXPECT_FALSE(fs::exists(mark));

    if (!Root()) {
        GTEST_SKIP() << "hiding /proc needs root";
    }
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime cannot start without /proc";
#endif
    const ExecutableRun hidden = RunShell("unshare -m sh -c \"mount -t tmpfs none /proc || exit 99; " + run + "\"");
    if (hidden.exitCode == 99) {
        GTEST_SKIP() << "no mount namespace here";
    }
    EXPECT_FALSE(fs::exists(mark)) << hidden.output;
    if (!fs::exists(VideoModuleFixedPath)) {
        EXPECT_EQ(hidden.exitCode, 2);
        EXPECT_NE(hidden.output.find(std::string(VideoModuleFixedPath) + ": cannot open shared object file"),
                  std::string::npos)
            << hidden.output;
    }
}

}  // namespace
