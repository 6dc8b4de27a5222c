#include <gtest/gtest.h>

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "intro/end_screen.h"
#include "intro/logo.h"
#include "picture/text_screen.h"
#include "tests/executable_run.h"

namespace {

// The text page as the PC leaves it, the sign-off screen in rows 0..13 and
// blanks below, written as plain lines up to the cursor's row 15, in colour
// or as the characters alone.
std::string SignOffLines(bool colour = false) {
    std::array<std::uint8_t, 4000> page{};
    for (std::size_t cell = 0; cell < page.size(); cell += 2) {
        page[cell] = 0x20;
        page[cell + 1] = 0x07;
    }
    std::copy(EndScreen.begin(), EndScreen.end(), page.begin());
    return RenderTextScreen(page, 15, TextScreenStyle{.terminal = false, .colour = colour, .trueColour = false});
}

TEST(IntroExecutable, HeadlessRunEndsWithTheSignOffScreen) {
    const ExecutableRun run = RunExecutable("--host headless --frames 120");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, SignOffLines());
    EXPECT_NE(run.output.find("Fido Net Connection"), std::string::npos);
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
}

// In a pipe the sign-off screen is plain text unless colour is asked for;
// NO_COLOR turns the automatic choice off, and only --color=always beats it.
TEST(IntroExecutable, SignOffScreenInAPipeHasColourOnlyWhenAskedFor) {
    struct Case {
        const char* environment;
        const char* option;
        bool colour;
    };
    for (const Case& c : {
             Case{"", "", false},
             Case{"", "--color=auto", false},
             Case{"", "--color", true},
             Case{"", "--color=always", true},
             Case{"", "--color=never", false},
             Case{"NO_COLOR=1", "--color=always", true},
             Case{"NO_COLOR=1", "", false},
         }) {
        const ExecutableRun run = RunShell(std::string("env -u NO_COLOR ") + c.environment + " '" + INTRO_EXECUTABLE +
                                           "' --host headless --frames 1 " + c.option);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, SignOffLines(c.colour)) << c.environment << " " << c.option;
    }
}

TEST(IntroExecutable, ShortHeapEndsWith203AndOneLine) {
    const ExecutableRun shortRun = RunExecutable("--host headless --heap 127999");
    EXPECT_EQ(shortRun.exitCode, 203);
    ASSERT_FALSE(shortRun.output.empty());
    EXPECT_EQ(shortRun.output.find('\n'), shortRun.output.size() - 1) << shortRun.output;
    EXPECT_EQ(shortRun.output.find('\x1b'), std::string::npos);

    const ExecutableRun enough = RunExecutable("--host headless --heap 128000 --frames 1");
    EXPECT_EQ(enough.exitCode, 0);
}

TEST(IntroExecutable, BadOptionsAreRefusedWithOneLineAndCode2) {
    for (const std::string arguments :
         {"--bogus", "--frames", "--frames 0", "--frames x", "--frames -3", "--heap lots", "--host nowhere", "extra",
          "--color=sometimes", "--color always", "--record intro.avi"}) {
        const ExecutableRun run = RunExecutable(arguments + " 2>&1");
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << arguments << ": " << run.output;
        EXPECT_EQ(run.output.rfind("tarnwick-intro: ", 0), 0U) << run.output;
    }
}

// Each refusal says what is wrong with the option, not something else.
TEST(IntroExecutable, ARefusalNamesWhatIsWrong) {
    const struct {
        const char* arguments;
        const char* says;
    } cases[] = {
        {"-x", "unknown option '-x'"},
        {"-H", "unknown option '-H'"},
        {"--bogus", "unknown option '--bogus'"},
        {"--help=foo", "option '--help' takes no value"},
        {"--fullscreen=yes", "option '--fullscreen' takes no value"},
        {"--frames", "option '--frames' needs a value"},
        {"--host ''", "bad value '' for --host"},
        {"--host=", "bad value '' for --host"},
        {"--screenshot ''", "bad value '' for --screenshot"},
        {"--fps 0.5", "bad value '0.5' for --fps (0, or 1 to 10000)"},
        {"--frames 0", "bad value '0' for --frames (1 or more)"},
        {"--heap 1073741825", "bad value '1073741825' for --heap (0 to 1073741824)"},
        {"--screenshot x.jpg", "cannot save a screenshot to 'x.jpg': the name must end in .png"},
        {"--screenshot x.PNG.gif", "cannot save a screenshot to 'x.PNG.gif': the name must end in .png"},
        {"--record x.jpg", "cannot record to 'x.jpg': the name must end in .gif, .mkv, .mp4 or .webm"},
    };
    for (const auto& c : cases) {
        const ExecutableRun run = RunExecutable(std::string(c.arguments) + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, 2) << c.arguments;
        EXPECT_EQ(run.output, std::string(PROGRAM_NAME ": ") + c.says + " (try '" PROGRAM_NAME " --help')\n")
            << c.arguments;
    }
}

// As GNU tools do: output that could not be written is one line on standard
// error and exit code 1, whatever was being written.
TEST(IntroExecutable, AFullStandardOutputIsReportedAndEndsWith1) {
    for (const std::string arguments :
         {"--version", "--help", "--host headless --frames 2", "--host headless --heap 100"}) {
        const ExecutableRun run = RunExecutable(arguments + " 2>&1 >/dev/full");
        EXPECT_EQ(run.exitCode, 1) << arguments;
        EXPECT_EQ(run.output, PROGRAM_NAME ": write error on standard output: No space left on device\n") << arguments;
    }
}

// A reader that goes away ends the intro quietly: by SIGPIPE, or with its
// code 141 where SIGPIPE is ignored.
TEST(IntroExecutable, AClosedPipeEndsQuietly) {
    for (const std::string prefix : {"", "trap '' PIPE; "}) {
        const std::string command = prefix + "'" + INTRO_EXECUTABLE +
                                    "' --host headless --frames 2 2>/tmp/intro-pipe-error | true; "
                                    "cat /tmp/intro-pipe-error";
        std::FILE* pipe = popen(("sh -c \"" + command + "\"").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::array<char, 256> chunk{};
        const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe);
        pclose(pipe);
        EXPECT_EQ(std::string(chunk.data(), read), "") << prefix;
    }
    std::filesystem::remove("/tmp/intro-pipe-error");
}

// Closed standard descriptors are opened on /dev/null before anything else,
// so the screenshot can never become standard output; what was to be
// written there is reported as lost.
TEST(IntroExecutable, AClosedStandardOutputNeverReceivesAFile) {
    const OutputFiles files("closed-output");
    const ExecutableRun run = RunExecutable("--host headless --frames 2 --screenshot '" + files.Screenshot() +
                                            "' --record '" + files.Recording() + "' 2>&1 >&- <&-");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, PROGRAM_NAME ": write error on standard output: Bad file descriptor\n");
    EXPECT_TRUE(files.Check(true));
    EXPECT_EQ(ReadFile(files.Screenshot()).find("Fido"), std::string::npos);
}

// The names differ (a screenshot ends in .png, a recording does not), but
// a link can make them one file.
TEST(IntroExecutable, OneFileForBothScreenshotAndRecordingIsRefused) {
    const OutputFiles files("same-path");
    const std::filesystem::path link =
        std::filesystem::temp_directory_path() / ("intro-same-file-" + std::to_string(getpid()) + ".png");
    std::filesystem::remove(link);
    std::filesystem::create_symlink(files.Recording(), link);
    const std::string folder = std::filesystem::path(files.Recording()).parent_path().string();
    for (const std::string& second :
         {files.Recording(), folder + "/./run.gif",
          folder + "/../" + std::filesystem::path(folder).filename().string() + "/run.gif"}) {
        const ExecutableRun run = RunExecutable("--host headless --frames 1 --screenshot '" + link.string() +
                                                "' --record '" + second + "' 2>&1");
        EXPECT_EQ(run.exitCode, 2) << second;
        EXPECT_NE(run.output.find("both name"), std::string::npos) << run.output;
    }
    std::filesystem::remove(link);
    EXPECT_TRUE(files.Check(false));
}

// A run that is refused, fails or is ended by a signal leaves the files as
// they were, and no temporary file beside them.
TEST(IntroExecutable, ARunThatDoesNotFinishLeavesTheFilesAsTheyWere) {
    const OutputFiles files("refused");
    const std::string both = " --screenshot '" + files.Screenshot() + "' --record '" + files.Recording() + "'";
    const struct {
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"--host headless --frames 1 --screenshot '" + files.Screenshot() + "' --record /nonexistent/run.gif", 1},
        {"--host terminal --frames 1" + both + " </dev/null >/dev/null", 2},
        {"--host headless --frames 1 --bogus" + both, 2},
        {"--host headless --fps 100" + both + " & sleep 0.3; kill -QUIT $!; wait $!", 128 + SIGQUIT},
        {"--host headless --fps 100" + both + " & sleep 0.3; kill -HUP $!; wait $!", 128 + SIGHUP},
        {"--host headless --fps 100" + both + " & sleep 0.3; kill -PIPE $!; wait $!", 128 + SIGPIPE},
    };
    for (const auto& c : cases) {
        const ExecutableRun run = RunExecutable(c.arguments + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_TRUE(files.Check(false)) << c.arguments;
    }
}

// A recording that grows past the shell's file size limit (SIGXFSZ, and its
// write fails with EFBIG): one line naming the file, exit 1, and the files
// as they were, the temporary ones removed.
TEST(IntroExecutable, AFileGrownPastTheSizeLimitEndsWithOneLineAndCode1) {
    const OutputFiles files("too-large");
    const ExecutableRun run = RunShell("ulimit -f 64; exec '" + std::string(INTRO_EXECUTABLE) +
                                       "' --host headless --frames 100000 --screenshot '" + files.Screenshot() +
                                       "' --record '" + files.Recording() + "' 2>&1");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, PROGRAM_NAME ": cannot write the recording '" + files.Recording() + "': File too large\n");
    EXPECT_TRUE(files.Check(false));
}

// SIGKILL cannot be caught: a temporary file may stay behind, but the final
// names keep what they held.
TEST(IntroExecutable, AKilledRunLeavesTheFinalNamesAlone) {
    const OutputFiles files("killed");
    const ExecutableRun run =
        RunExecutable("--host headless --fps 100 --screenshot '" + files.Screenshot() + "' --record '" +
                      files.Recording() + "' & sleep 0.3; kill -KILL $!; wait $!");
    EXPECT_EQ(run.exitCode, 128 + SIGKILL);
    EXPECT_EQ(ReadFile(files.Screenshot()), ReadFile(files.Recording()));
    EXPECT_EQ(ReadFile(files.Screenshot()), "the file as it was before\n");
}

// With no display and no terminal there is nothing to show the intro on:
// one line that points to the headless host, and nothing drawn.
TEST(IntroExecutable, WithoutDisplayOrTerminalItAsksForAHost) {
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";
    const std::string command = std::string("'") + INTRO_EXECUTABLE + "' --frames 1 </dev/null 2>&1";
    FILE* pipe = popen((noDisplay + command).c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 512> chunk{};
    std::size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), read);
    }
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_NE(output.find("--host headless"), std::string::npos) << output;
}

// As GNU tools take them: -h and -V are --help and --version, also among
// other options, and the first of them wins.
TEST(IntroExecutable, HelpAndVersionSucceed) {
    const ExecutableRun help = RunExecutable("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--frames"), std::string::npos);
    const std::string version = std::string(PROGRAM_NAME) + " " + PROGRAM_VERSION + "\n";
    const struct {
        const char* arguments;
        std::string output;
    } cases[] = {
        {"--version", version},
        {"-V", version},
        {"--frames 3 -V", version},
        {"-h", help.output},
        {"--host headless -h", help.output},
        {"-hV", help.output},
        {"-Vh", version},
    };
    for (const auto& c : cases) {
        const ExecutableRun run = RunExecutable(std::string(c.arguments) + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << c.arguments;
        EXPECT_EQ(run.output, c.output) << c.arguments;
    }
}

struct Png {
    int width = 0, height = 0;
    std::vector<png_byte> rgb;
};

Png ReadPngAsRgb(const std::string& path) {
    Png image;
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&reader, path.c_str()) == 0) {
        return image;
    }
    reader.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(reader));
    if (png_image_finish_read(&reader, nullptr, image.rgb.data(), 0, nullptr) != 0) {
        image.width = static_cast<int>(reader.width);
        image.height = static_cast<int>(reader.height);
    }
    return image;
}

// The intro's palette entry as 8-bit RGB: each 6-bit component c of the
// ramps becomes round(c x 255 / 63).
std::array<int, 3> PaletteRgb(int index) {
    const int i = index % 64;
    std::array<int, 3> dac{};
    switch (index / 64) {
        case 0: dac = {0, 0, 0}; break;
        case 1: dac = {0, 0, i / 2}; break;
        case 2: dac = {i, i / 2, 31 - i / 2}; break;
        default: dac = {63, 32 + i / 2, 0}; break;
    }
    for (int& c : dac) {
        c = static_cast<int>(std::lround(c * 255.0 / 63.0));
    }
    return dac;
}

// The first frame: black fire, and the logo's left part far from the sword,
// which circles around (190, 101) with its blade upright.
TEST(IntroExecutable, ScreenshotHoldsTheLastFrameInTheIntrosColours) {
    const std::string path = (std::filesystem::temp_directory_path() / "intro_screenshot_test.png").string();
    const ExecutableRun run = RunExecutable("--host headless --frames 1 --screenshot '" + path + "'");
    ASSERT_EQ(run.exitCode, 0);
    const Png png = ReadPngAsRgb(path);
    ASSERT_EQ(png.width, 320);
    ASSERT_EQ(png.height, 200);
    const auto rgbAt = [&](int x, int y) {
        const std::size_t p = (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 3;
        return std::array<int, 3>{png.rgb[p], png.rgb[p + 1], png.rgb[p + 2]};
    };
    EXPECT_EQ(rgbAt(0, 0), PaletteRgb(0));
    int compared = 0;
    for (int r = 0; r < LogoHeight; ++r) {
        for (int c = 0; c < 90; ++c) {
            const int v = LogoImage[static_cast<std::size_t>(r * LogoWidth + c)];
            if (v != 0) {
                ASSERT_EQ(rgbAt(30 + c, 25 + r), PaletteRgb(v)) << c << ", " << r;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100);
    std::filesystem::remove(path);
}

TEST(IntroExecutable, ScreenshotOfARunThatShowedNoFrameIsBlack) {
    const std::string path = (std::filesystem::temp_directory_path() / "intro_no_frame_test.png").string();
    const ExecutableRun run = RunExecutable("--host headless --heap 100 --screenshot '" + path + "'");
    ASSERT_EQ(run.exitCode, 203);
    const Png png = ReadPngAsRgb(path);
    ASSERT_EQ(png.width, 320);
    EXPECT_TRUE(std::all_of(png.rgb.begin(), png.rgb.end(), [](png_byte v) { return v == 0; }));
    std::filesystem::remove(path);
}

// A place no file can be made in fails as a file that cannot be written
// does (code 1), before anything is drawn; the command line itself was
// right, so there is no pointer to --help.
TEST(IntroExecutable, UnwritableOutputFailsBeforeAnythingIsDrawn) {
    for (const std::string option : {"--screenshot", "--record"}) {
        const std::string path = "/nonexistent/dir/out" + std::string(option == "--record" ? ".gif" : ".png");
        const ExecutableRun run = RunExecutable("--frames 5 " + option + " " + path + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_EQ(run.output, std::string(PROGRAM_NAME ": cannot write '") + path + "' for " + option +
                                  ": No such file or directory\n");
    }
}

}  // namespace

namespace {

// Starts the headless intro with its standard output in a pipe and the
// default action for every signal, as a shell's foreground job has it.
struct Started {
    pid_t pid;
    int output;
};
Started StartHeadless() {
    std::array<int, 2> ends{};
    EXPECT_EQ(pipe(ends.data()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--host", "headless", "--fps", "200", nullptr);
        _exit(127);
    }
    close(ends[1]);
    return {pid, ends[0]};
}

// Ctrl-C in a headless run that would otherwise go on for ever counts as a
// key: the intro leaves through its own exit, sign-off screen and code 0.
TEST(IntroExecutable, HeadlessInterruptEndsLikeAKey) {
    for (const int signal : {SIGINT, SIGTERM}) {
        const Started intro = StartHeadless();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(intro.pid, signal);
        std::string output;
        std::array<char, 4096> chunk{};
        ssize_t read = 0;
        while ((read = ::read(intro.output, chunk.data(), chunk.size())) > 0) {
            output.append(chunk.data(), static_cast<std::size_t>(read));
        }
        close(intro.output);
        int status = 0;
        waitpid(intro.pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal << " status " << status;
        EXPECT_EQ(output, SignOffLines()) << signal;
    }
}

// True once the process catches the signal: its handlers are in place.
bool Catches(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigCgt:")) {
            const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
            return ((caught >> (signal - 1)) & 1U) != 0;
        }
    }
    return false;
}

// A stop (SIGTSTP, as a shell's Ctrl-Z sends it) that the run takes stops
// it as it would any program, and a continue lets it go on to its own end.
TEST(IntroExecutable, HeadlessRunStopsAndGoesOn) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe(ends.data()), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own under this process, as a shell's job is: in a
        // group whose parent has gone, the kernel discards stops.
        setpgid(0, 0);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[0]);
        close(ends[1]);
        execl(INTRO_EXECUTABLE, INTRO_EXECUTABLE, "--host", "headless", "--fps", "200", "--frames", "300", nullptr);
        _exit(127);
    }
    close(ends[1]);
    for (int look = 0; look < 5000 && !Catches(pid, SIGTSTP); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(Catches(pid, SIGTSTP));
    kill(pid, SIGTSTP);
    siginfo_t info{};
    // An end before the stop is seen here too, rather than waited for.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT), 0);
    ASSERT_EQ(info.si_code, CLD_STOPPED);
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED), 0);
    EXPECT_EQ(info.si_status, SIGTSTP);
    kill(pid, SIGCONT);
    std::string output;
    std::array<char, 4096> chunk{};
    ssize_t read = 0;
    while ((read = ::read(ends[0], chunk.data(), chunk.size())) > 0) {
        output.append(chunk.data(), static_cast<std::size_t>(read));
    }
    close(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(output, SignOffLines());
}

}  // namespace
