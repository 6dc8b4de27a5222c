// The window host: where the picture goes in the window, its colours, and the
// whole program under a virtual X display, driven the way a person drives it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/window/window.h"
#include "intro/end_screen.h"
#include "tests/executable_run.h"
#include "tests/indexed_png.h"
#include "tests/pixel_fixtures.h"
#include "tests/straight_scaler.h"

// Last: it brings Xlib, whose macros (None, Bool) clash with names above.
#include "tests/x_server.h"

namespace {

// ---- Where the picture goes ------------------------------------------------

TEST(FitDisplayArea, TakesTheLargestCentred4By3Rectangle) {
    const struct {
        int width, height;
        DisplayArea area;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},        // the default window: no border
        {1920, 1080, {240, 0, 1440, 1080}},  // wide: borders left and right
        {800, 800, {0, 100, 800, 600}},      // tall: borders above and below
        {1366, 768, {171, 0, 1024, 768}},    // odd border split: the extra pixel goes right
        {2880, 1800, {240, 0, 2400, 1800}},  // a HiDPI drawable in pixels
        {321, 240, {0, 0, 320, 240}},       {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const DisplayArea area = FitDisplayArea(c.width, c.height);
        EXPECT_EQ(area.x, c.area.x);
        EXPECT_EQ(area.y, c.area.y);
        EXPECT_EQ(area.width, c.area.width);
        EXPECT_EQ(area.height, c.area.height);
    }
}

// ---- The size it opens at --------------------------------------------------

TEST(StartingWindowSize, IsTheLargestWholeScaleUpToTheAskedThatFitsTheUsableArea) {
    const struct {
        int scale, usableWidth, usableHeight;
        WindowPixels size;
    } cases[] = {
        {3, 1920, 1080, {960, 720}},                                // fits as asked
        {5, 1920, 1080, {1280, 960}},                               // 1600x1200 would not: scale 4
        {5, 1920, 1200, {1600, 1200}},                              // exactly the screen
        {4, 1920, 1040, {1280, 960}},                               // a panel taken off
        {4, 1280, 959, {960, 720}},                                 // one row short of scale 4
        {2, 1279, 1024, {640, 480}},                                // one column short of... 640 fits
        {16, 3840, 2160, {2880, 2160}},                             // 4K: scale 9
        {1, 320, 240, {320, 240}},      {3, 300, 240, {300, 225}},  // no whole scale fits: the largest 4:3
        {3, 400, 150, {200, 150}},      {3, 0, 0, {960, 720}},      // the area not known: as asked
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale) + " in " + std::to_string(c.usableWidth) + "x" +
                     std::to_string(c.usableHeight));
        const WindowPixels size = StartingWindowSize(c.scale, c.usableWidth, c.usableHeight);
        EXPECT_EQ(size.width, c.size.width);
        EXPECT_EQ(size.height, c.size.height);
    }
}

// ---- Colours ---------------------------------------------------------------

std::uint32_t StraightArgb(DacColour colour) {
    const auto eight = [](std::uint8_t c) { return static_cast<std::uint32_t>(std::lround(c * 255.0 / 63.0)); };
    return 0xFF000000U | eight(colour.red) << 16U | eight(colour.green) << 8U | eight(colour.blue);
}

TEST(ConvertToArgb, EachPixelGetsItsDacColourScaledToEightBits) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> index(0, 255);
    std::array<DacColour, 256> dac{};
    pixel_fixtures::FillRandomPalette(dac, random);
    dac[7] = {63, 0, 31};
    std::vector<std::uint8_t> pixels(DisplayPixels);
    for (std::uint8_t& pixel : pixels) {
        pixel = static_cast<std::uint8_t>(index(random));
    }
    pixels[0] = 7;
    std::vector<std::uint32_t> argb(DisplayPixels);

    ConvertToArgb(std::span<const std::uint8_t, DisplayPixels>(pixels.data(), DisplayPixels), dac,
                  std::span<std::uint32_t, DisplayPixels>(argb.data(), DisplayPixels));

    EXPECT_EQ(argb[0], 0xFFFF007DU);  // 63 -> FFh, 0 -> 00h, 31 -> 125 = 7Dh
    for (std::size_t i = 0; i < DisplayPixels; ++i) {
        ASSERT_EQ(argb[i], StraightArgb(dac[pixels[i]])) << "pixel " << i;
    }
}

// ---- The program on an X server of its own ---------------------------------

bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

struct Child {
    pid_t pid;
    int output;  // the read end of the pipe one of its descriptors writes to
};

std::string ReadAll(int fd) {
    std::string text;
    std::array<char, 4096> chunk{};
    ssize_t got = 0;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0) {
        text.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return text;
}

std::string TakeOutput(const Child& child) {
    std::string text = ReadAll(child.output);
    close(child.output);
    return text;
}

int WaitForExit(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool NamesADisplay(std::string_view variable) {
    return variable.starts_with("DISPLAY=") || variable.starts_with("WAYLAND_DISPLAY=") ||
           variable.starts_with("XDG_RUNTIME_DIR=") || variable.starts_with("SDL_VIDEODRIVER=");
}

// The environment of this process without anything that leads SDL to a
// display, the desktop the tests may run on included; then the X display
// given, if any.
std::vector<std::string> EnvironmentFor(const std::string& display) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!NamesADisplay(*entry)) {
            variables.emplace_back(*entry);
        }
    }
    if (!display.empty()) {
        variables.push_back("DISPLAY=" + display);
    }
    return variables;
}

// The sanitizer runtime this test runs with, as its path; empty in a build
// without sanitizers.
std::string SanitizerRuntime() {
#ifdef __SANITIZE_ADDRESS__
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t at = line.find('/');
        if (at != std::string::npos && line.find("/libasan.so", at) != std::string::npos) {
            return line.substr(at);
        }
    }
#endif
    return "";
}

// Mesa's software GL driver, which Xvfb's GLX hands out.
std::string MesaSoftwareDriver() {
    std::error_code error;
    for (const char* folder : {"/usr/lib", "/usr/lib64"}) {
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            for (const auto& candidate : {entry.path() / "dri/swrast_dri.so", entry.path() / "swrast_dri.so"}) {
                if (std::filesystem::exists(candidate, error)) {
                    return candidate.string();
                }
            }
        }
    }
    return "";
}

// For a program that opens a window on the display. In a sanitizer build the
// leak check stays on, with two allowances for libraries not the intro's:
// the suppressions of tests/window_leaks.supp (D-Bus), and Mesa's software
// driver loaded ahead. SDL unloads that driver at SDL_Quit while the driver's
// own globals still hold blocks it took, which then look leaked from a
// module no report can name; kept in memory, they are seen as held.
std::vector<std::string> WindowEnvironmentFor(const std::string& display,
                                              const char* allowedLeaks = "window_leaks.supp") {
    std::vector<std::string> variables = EnvironmentFor(display);
    const std::string runtime = SanitizerRuntime();
    if (runtime.empty()) {
        return variables;
    }
    std::erase_if(variables,
                  [](const std::string& v) { return v.starts_with("LSAN_OPTIONS=") || v.starts_with("LD_PRELOAD="); });
    variables.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + INTRO_SOURCE_DIR + "/tests/" +
                        allowedLeaks);
    const std::string driver = MesaSoftwareDriver();
    variables.push_back("LD_PRELOAD=" + runtime + (driver.empty() ? "" : ":" + driver));
    return variables;
}

// Starts argv with its descriptor outputFd going into a pipe and its
// standard error to errorPath.
Child Start(std::vector<std::string> argv, std::vector<std::string> environment, int outputFd,
            const char* errorPath = "/dev/null") {
    std::array<int, 2> pipeEnds{};
    EXPECT_EQ(pipe2(pipeEnds.data(), O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], outputFd);
    pid_t pid = -1;
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(environment);
    EXPECT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

struct IntroRun {
    int exitCode;
    std::string output;
};

IntroRun RunHeadless() {
    const Child intro = Start({INTRO_EXECUTABLE, "--host", "headless", "--frames", "1"}, EnvironmentFor(""), 1);
    std::string output = TakeOutput(intro);
    return {WaitForExit(intro.pid), output};
}

std::string WithoutColours(const std::string& text) {
    return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

// The runs of three or more letters and digits on the sign-off screen, row
// by row.
std::vector<std::string> SignOffWords() {
    constexpr std::size_t RowBytes = 160;
    std::vector<std::string> words;
    for (std::size_t row = 0; row < EndScreen.size() / RowBytes; ++row) {
        std::string word;
        for (std::size_t column = 0; column <= RowBytes / 2; ++column) {
            const char ch = column < RowBytes / 2 ? static_cast<char>(EndScreen[row * RowBytes + column * 2]) : ' ';
            if (std::isalnum(static_cast<unsigned char>(ch)) != 0) {
                word += ch;
                continue;
            }
            if (word.size() >= 3) {
                words.push_back(word);
            }
            word.clear();
        }
    }
    return words;
}

void ExpectSignOffScreen(const IntroRun& run) {
    EXPECT_EQ(run.exitCode, 0);
    const std::vector<std::string> words = SignOffWords();
    ASSERT_FALSE(words.empty());
    const std::string plain = WithoutColours(run.output);
    for (const std::string& word : words) {
        EXPECT_NE(plain.find(word), std::string::npos) << "missing from the sign-off screen: " << word;
    }
    // The text page is the same however the intro was shown and ended.
    EXPECT_EQ(run.output, RunHeadless().output);
}

// A temporary file for the intro's standard error, gone with the object.
class ErrorFile {
public:
    explicit ErrorFile(const std::string& name)
        : path_(
              (std::filesystem::temp_directory_path() / ("intro-window-error-" + name + "-" + std::to_string(getpid())))
                  .string()) {}
    ~ErrorFile() { std::filesystem::remove(path_); }
    ErrorFile(const ErrorFile&) = delete;
    ErrorFile& operator=(const ErrorFile&) = delete;

    const char* Path() const { return path_.c_str(); }
    std::string Text() const { return ReadFile(path_); }

private:
    std::string path_;
};

// Each test has an X server of its own, and its own client of it that
// watches every window made there from before the intro starts.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Installed("Xvfb")) {
            GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
        }
        // A fatal signal's default action may dump core; not here.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
    }

    void StartServer(const std::string& screen = "1280x1024x24") {
        server_.emplace(screen);
        ASSERT_FALSE(server_->Name().empty()) << "Xvfb did not start";
        client_.emplace(server_->Name());
        ASSERT_TRUE(client_->Connected());
    }

    // Starts the intro in a window on the display; with window set, waits
    // for its window to show.
    void StartIntro(const std::vector<std::string>& options, const std::vector<std::string>& environment = {},
                    const char* errorPath = "/dev/null") {
        // Killed only if the run is broken: the window takes SIGTERM as a
        // close, which a broken close would ignore.
        std::vector<std::string> argv{"timeout", "-s", "KILL", "60", INTRO_EXECUTABLE, "--host", "window"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<std::string> variables = WindowEnvironmentFor(server_->Name(), allowedLeaks_);
        variables.insert(variables.end(), environment.begin(), environment.end());
        intro_ = Start(argv, variables, 1, errorPath);
    }

    void Launch(const std::vector<std::string>& options, const std::vector<std::string>& environment = {},
                const char* errorPath = "/dev/null") {
        ASSERT_NO_FATAL_FAILURE(StartServer());
        StartIntro(options, environment, errorPath);
        window_ = client_->WaitForWindow(WindowTitle, intro_.output);
        ASSERT_NE(window_, 0U) << "no window appeared";
    }

    IntroRun Finish() {
        std::string output = TakeOutput(intro_);
        return {WaitForExit(intro_.pid), output};
    }

    // The intro's own process under timeout.
    pid_t IntroProcess() const {
        std::ifstream children("/proc/" + std::to_string(intro_.pid) + "/task/" + std::to_string(intro_.pid) +
                               "/children");
        pid_t child = -1;
        children >> child;
        return child;
    }

    // For a test whose X server goes away under the intro.
    void LetTheDisplayGo() { allowedLeaks_ = "window_lost_display.supp"; }

    std::optional<XServer> server_;
    std::optional<XClient> client_;
    const char* allowedLeaks_ = "window_leaks.supp";
    Child intro_{-1, -1};
    Window window_ = 0;
};

class KeyInWindow : public WindowTest, public ::testing::WithParamInterface<const char*> {};

// The key is held until the intro has ended, as a person's press outlasts a
// frame.
TEST_P(KeyInWindow, EndsTheIntroWithTheSignOffScreen) {
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    client_->Focus(window_);
    client_->Key(GetParam(), true);
    const IntroRun run = Finish();
    client_->Key(GetParam(), false);
    ExpectSignOffScreen(run);
}

// A letter, a modifier alone and an extended key (E0h first).
INSTANTIATE_TEST_SUITE_P(Keys, KeyInWindow, ::testing::Values("q", "Shift_L", "Control_R"));

// A tap: press and release sent at once (as remote desktops and test tools
// send them), so both reach the window between two reads of the port. The
// keyboard hands the press over first; the intro ends at the slowest pace
// the window is run at in practice and at its own.
struct Tap {
    const char* name;
    std::vector<std::string> options;
    const char* key;
};

void PrintTo(const Tap& tap, std::ostream* out) { *out << tap.name; }

class TapInWindow : public WindowTest, public ::testing::WithParamInterface<Tap> {};

TEST_P(TapInWindow, EndsTheIntroWithTheSignOffScreen) {
    ASSERT_NO_FATAL_FAILURE(Launch(GetParam().options));
    client_->Focus(window_);
    client_->Tap(GetParam().key);
    ExpectSignOffScreen(Finish());
}

// A letter and an extended key (E0h first).
INSTANTIATE_TEST_SUITE_P(Paces, TapInWindow,
                         ::testing::Values(Tap{"LetterAtFps5", {"--fps", "5"}, "q"},
                                           Tap{"ExtendedAtFps5", {"--fps", "5"}, "Up"},
                                           Tap{"LetterAtTheVgaPace", {}, "q"}, Tap{"ExtendedAtTheVgaPace", {}, "Up"}),
                         [](const ::testing::TestParamInfo<Tap>& param) { return std::string(param.param.name); });

// ---- Every way out of the window ------------------------------------------

enum class Ending { Key, CloseAsked, WindowDestroyed, Signal, DisplayGone };

struct WindowWayOut {
    const char* name;
    Ending ending;
    int signal;
    int exitCode;  // 128 + n: ended by signal n itself
    bool signOff;  // the intro's own end: sign-off screen, files finished
    bool filesFinished;
    std::string_view error;  // all of standard error
};

void PrintTo(const WindowWayOut& way, std::ostream* out) { *out << way.name; }

class WindowWayOutTest : public WindowTest, public ::testing::WithParamInterface<WindowWayOut> {};

// The table of docs/WAYS-OUT.md for the window: exit, sign-off, standard
// error and the files, which are whole or exactly as they were.
TEST_P(WindowWayOutTest, EndsAsTheTableSays) {
    const WindowWayOut& way = GetParam();
    const OutputFiles files(std::string("window-") + way.name);
    const ErrorFile error(way.name);
    if (way.ending == Ending::DisplayGone) {
        LetTheDisplayGo();
    }
    ASSERT_NO_FATAL_FAILURE(Launch(files.Options(), {}, error.Path()));

    switch (way.ending) {
        case Ending::Key:
            client_->Focus(window_);
            client_->Key("q", true);
            break;
        case Ending::CloseAsked: client_->AskToClose(window_); break;
        case Ending::WindowDestroyed: client_->Destroy(window_); break;
        case Ending::Signal: kill(IntroProcess(), way.signal); break;
        case Ending::DisplayGone:
            client_->Close();
            server_->Kill();
            break;
    }
    const IntroRun run = Finish();
    if (way.ending == Ending::Key) {
        client_->Key("q", false);
    }
    EXPECT_EQ(run.exitCode, way.exitCode);
    if (way.signOff) {
        ExpectSignOffScreen(run);
    } else {
        EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(error.Text(), way.error);
    EXPECT_TRUE(files.Check(way.filesFinished));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WindowWayOutTest,
    ::testing::Values(
        WindowWayOut{"Key", Ending::Key, 0, 0, true, true, ""},
        WindowWayOut{"CloseAsked", Ending::CloseAsked, 0, 0, true, true, ""},
        WindowWayOut{"WindowDestroyed", Ending::WindowDestroyed, 0, 0, true, true, ""},
        WindowWayOut{"Sigterm", Ending::Signal, SIGTERM, 0, true, true, ""},
        WindowWayOut{"Sigint", Ending::Signal, SIGINT, 0, true, true, ""},
        WindowWayOut{"Sighup", Ending::Signal, SIGHUP, 128 + SIGHUP, false, false, ""},
        WindowWayOut{"Sigquit", Ending::Signal, SIGQUIT, 128 + SIGQUIT, false, false, ""},
        WindowWayOut{"Sigpipe", Ending::Signal, SIGPIPE, 128 + SIGPIPE, false, false, ""},
        WindowWayOut{"Sigusr1", Ending::Signal, SIGUSR1, 128 + SIGUSR1, false, false, ""},
        WindowWayOut{"Sigalrm", Ending::Signal, SIGALRM, 128 + SIGALRM, false, false, ""},
        WindowWayOut{"Sigsegv", Ending::Signal, SIGSEGV, 128 + SIGSEGV, false, false, ""},
        WindowWayOut{"Sigxfsz", Ending::Signal, SIGXFSZ, 1, false, false, PROGRAM_NAME ": File too large\n"},
        WindowWayOut{"DisplayGone", Ending::DisplayGone, 0, 1, false, true, PROGRAM_NAME ": the display went away\n"}),
    [](const ::testing::TestParamInfo<WindowWayOut>& param) { return std::string(param.param.name); });

// ---- The display gone at any moment of the start ---------------------------

// What the test waits to see of the intro's start on the display before the
// server dies.
enum class StartMoment { WindowMade, WindowShown, FirstPicture };

struct DisplayGoneCase {
    const char* name;
    const char* present;  // INTRO_WINDOW_PRESENT
    StartMoment moment;
};

void PrintTo(const DisplayGoneCase& c, std::ostream* out) { *out << c.name; }

class WindowDisplayGone : public WindowTest, public ::testing::WithParamInterface<DisplayGoneCase> {
protected:
    bool IsTheMoment(const XEvent& event, StartMoment moment) {
        const Window root = DefaultRootWindow(client_->Connection());
        switch (moment) {
            case StartMoment::WindowMade: return event.type == CreateNotify && event.xcreatewindow.parent == root;
            case StartMoment::WindowShown: return event.type == MapNotify && event.xmap.event == root;
            case StartMoment::FirstPicture:
                if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                    client_->WatchDrawing(event.xcreatewindow.window);
                }
                return event.type == client_->DamageNotifyType();
        }
        return false;
    }
};

// Whenever the server dies, the intro says so in its one line and ends with
// 1; it never crashes (in Mesa's GL driver or anywhere) and never lets
// Xlib print its own report. The files are whole or as they were, with no
// temporary file left. Each moment is tried a few times: how far the intro
// has got past the event the test saw differs from try to try.
TEST_P(WindowDisplayGone, EndsWithOneLineAndExitOneAtAnyMomentOfTheStart) {
    const DisplayGoneCase& c = GetParam();
    LetTheDisplayGo();
    constexpr int Tries = 3;
    for (int attempt = 0; attempt < Tries; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt + 1));
        const OutputFiles files(std::string("window-gone-") + c.name);
        const ErrorFile error(c.name);
        ASSERT_NO_FATAL_FAILURE(StartServer());
        StartIntro(files.Options(), {std::string("INTRO_WINDOW_PRESENT=") + c.present}, error.Path());
        ASSERT_TRUE(client_->WaitFor([&](const XEvent& event) { return IsTheMoment(event, c.moment); }, intro_.output))
            << "the intro ended before the moment";
        client_->Close();
        server_->Kill();
        const IntroRun run = Finish();
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(error.Text(), PROGRAM_NAME ": the display went away\n");
        const testing::AssertionResult finished = files.Check(true);
        const testing::AssertionResult untouched = files.Check(false);
        EXPECT_TRUE(finished || untouched) << finished.message() << "; " << untouched.message();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, WindowDisplayGone,
    ::testing::Values(DisplayGoneCase{"RendererWindowMade", "renderer", StartMoment::WindowMade},
                      DisplayGoneCase{"RendererWindowShown", "renderer", StartMoment::WindowShown},
                      DisplayGoneCase{"RendererFirstPicture", "renderer", StartMoment::FirstPicture},
                      DisplayGoneCase{"SurfaceWindowMade", "surface", StartMoment::WindowMade},
                      DisplayGoneCase{"SurfaceWindowShown", "surface", StartMoment::WindowShown},
                      DisplayGoneCase{"SurfaceFirstPicture", "surface", StartMoment::FirstPicture}),
    [](const ::testing::TestParamInfo<DisplayGoneCase>& param) { return std::string(param.param.name); });

// Too little heap ends the intro before its first frame: the display is
// never switched, so no window may appear, not even for a moment. Every
// window made on the display is seen as it is created on the root window.
TEST_F(WindowTest, TooLittleHeapShowsNoWindowAtAll) {
    ASSERT_NO_FATAL_FAILURE(StartServer());
    StartIntro({"--heap", "127999"});
    const IntroRun run = Finish();
    EXPECT_EQ(run.exitCode, 203);
    EXPECT_NE(run.output.find("Not enough memory"), std::string::npos) << run.output;

    int windowsMade = 0;
    client_->TakeEvents(
        [&](const XEvent& event) { windowsMade += event.type == CreateNotify || event.type == MapNotify ? 1 : 0; });
    EXPECT_EQ(windowsMade, 0);
}

// ---- The picture in the window ---------------------------------------------

// The pictures of the first frames, from the headless host, which shows the
// same frames as the window. At the window tests' four frames a second they
// last 15 s, far longer than a test takes to look.
constexpr int PictureFrames = 60;
constexpr const char* PictureFramesPerSecond = "4";

const std::vector<IndexedPicture>& FirstFrames() {
    static const std::vector<IndexedPicture> frames = [] {
        std::vector<IndexedPicture> result(PictureFrames);
        // One file for each test process: ctest runs them side by side.
        const std::string path = testing::TempDir() + "window_picture_frame_" + std::to_string(getpid()) + ".png";
        for (int k = 0; k < PictureFrames; ++k) {
            const Child intro =
                Start({INTRO_EXECUTABLE, "--host", "headless", "--frames", std::to_string(k + 1), "--screenshot", path},
                      EnvironmentFor(""), 1);
            TakeOutput(intro);
            WaitForExit(intro.pid);
            const std::optional<IndexedPicture> picture = ReadIndexedPng(path);
            EXPECT_TRUE(picture.has_value()) << "frame " << k + 1;
            result[static_cast<std::size_t>(k)] = picture.value_or(IndexedPicture{});
        }
        std::remove(path.c_str());
        return result;
    }();
    return frames;
}

// The pixels of the screenshot that differ from the plain scaler's picture of
// the frame, counted up to `enough`. With eitherOnBoundary, a pixel whose
// centre falls exactly between two source pixels may show either.
std::size_t Differences(const Screenshot& shot, const IndexedPicture& frame, bool eitherOnBoundary,
                        std::size_t enough) {
    const StraightSource source{std::span<const std::uint8_t, DisplayPixels>(frame.indices.data(), DisplayPixels),
                                frame.colours};
    const DisplayArea area = FitDisplayArea(shot.width, shot.height);
    std::size_t differences = 0;
    for (int y = 0; y < shot.height && differences < enough; ++y) {
        const bool rowMayGoBack = eitherOnBoundary && OnBoundary(SourcePosition(y, area.y, area.height, DisplayHeight));
        for (int x = 0; x < shot.width; ++x) {
            const bool columnMayGoBack =
                eitherOnBoundary && OnBoundary(SourcePosition(x, area.x, area.width, DisplayWidth));
            const std::uint32_t shown = shot.rgb[static_cast<std::size_t>(y * shot.width + x)];
            bool matches = false;
            for (int back = 0; back < 4 && !matches; ++back) {
                const bool column = (back & 1) != 0;
                const bool row = (back & 2) != 0;
                if ((column && !columnMayGoBack) || (row && !rowMayGoBack)) {
                    continue;
                }
                matches = shown == StraightPixel(source, x, y, shot.width, shot.height, column, row);
            }
            differences += matches ? 0 : 1;
        }
    }
    return differences;
}

// The fewest differences from any of the first frames.
std::size_t FewestDifferences(const Screenshot& shot, bool eitherOnBoundary) {
    std::size_t fewest = shot.rgb.size();
    for (const IndexedPicture& frame : FirstFrames()) {
        fewest = std::min(fewest, Differences(shot, frame, eitherOnBoundary, fewest));
    }
    return fewest;
}

struct PictureCase {
    const char* present;  // INTRO_WINDOW_PRESENT, or "automatic" for none
    int width, height;    // the window's size; 960x720 is the size it opens at
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.present << " " << c.width << "x" << c.height; }

std::string PictureCaseName(const ::testing::TestParamInfo<PictureCase>& info) {
    return std::string(info.param.present) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

class WindowPicture : public WindowTest, public ::testing::WithParamInterface<PictureCase> {};

// The surface must be the plain scaler's picture to the pixel; the
// renderer's (OpenGL) may differ only where a pixel's centre falls exactly
// on a boundary between source pixels, which its sampler rounds. A picture
// drawn at the old size may still come after the window took the new one,
// so the first few whole pictures at the new size are looked at.
TEST_P(WindowPicture, IsTheFrameScaledPixelForPixel) {
    const PictureCase& c = GetParam();
    // Before the intro starts: it goes on showing frames while they are made.
    ASSERT_EQ(FirstFrames().size(), std::size_t{PictureFrames});
    std::vector<std::string> environment;
    if (std::string_view(c.present) != "automatic") {
        environment.push_back(std::string("INTRO_WINDOW_PRESENT=") + c.present);
    }
    ASSERT_NO_FATAL_FAILURE(Launch({"--fps", PictureFramesPerSecond}, environment));
    client_->WatchDrawing(window_);
    client_->MoveResize(window_, 0, 0, c.width, c.height);
    if (c.width != 960 || c.height != 720) {
        ASSERT_TRUE(client_->WaitForSize(window_, c.width, c.height, intro_.output));
    }
    const bool eitherOnBoundary = std::string_view(c.present) == "renderer";
    constexpr int PicturesLookedAt = 3;
    std::size_t fewest = std::size_t(c.width) * std::size_t(c.height);
    for (int picture = 0; picture < PicturesLookedAt && fewest > 0; ++picture) {
        ASSERT_TRUE(client_->WaitForWholePicture(window_, c.width, c.height, intro_.output));
        const Screenshot shot = client_->Grab(window_);
        ASSERT_EQ(shot.width, c.width);
        ASSERT_EQ(shot.height, c.height);
        fewest = std::min(fewest, FewestDifferences(shot, eitherOnBoundary));
    }
    client_->AskToClose(window_);
    EXPECT_EQ(Finish().exitCode, 0);
    EXPECT_EQ(fewest, 0U) << "pixels that differ from the closest of the first " << PictureFrames << " frames";
}

// The size it opens at, wide (odd, centre pixels on boundaries), tall (odd),
// 4:3 exactly, and a size where every third column's centre is on a boundary.
// Left to itself under Xvfb, whose OpenGL is llvmpipe, the window takes the
// surface: its picture is the plain scaler's even at 480x360, where
// llvmpipe's rounding on the boundaries differs from it.
INSTANTIATE_TEST_SUITE_P(Sizes, WindowPicture,
                         ::testing::Values(PictureCase{"surface", 960, 720}, PictureCase{"surface", 1001, 601},
                                           PictureCase{"surface", 803, 1000}, PictureCase{"surface", 640, 480},
                                           PictureCase{"surface", 480, 360}, PictureCase{"renderer", 960, 720},
                                           PictureCase{"renderer", 1001, 601}, PictureCase{"renderer", 803, 1000},
                                           PictureCase{"renderer", 640, 480}, PictureCase{"renderer", 480, 360},
                                           PictureCase{"automatic", 480, 360}),
                         PictureCaseName);

// ---- The window on the desktop ---------------------------------------------

// The package's icon as _NET_WM_ICON holds one: width, height, then each
// pixel as ARGB (not premultiplied), row by row.
std::vector<unsigned long> PackageIconAsProperty(int side) {
    const std::string path =
        std::string(ICON_DIRECTORY) + "/" + std::to_string(side) + "x" + std::to_string(side) + "/" PROGRAM_NAME ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<unsigned long> property;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return property;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
        ADD_FAILURE() << "cannot read " << path;
        return property;
    }
    property = {image.width, image.height};
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        property.push_back(static_cast<unsigned long>(rgba[i + 3]) << 24U | static_cast<unsigned long>(rgba[i]) << 16U |
                           static_cast<unsigned long>(rgba[i + 1]) << 8U | rgba[i + 2]);
    }
    return property;
}

TEST_F(WindowTest, HasThePackagesIcon) {
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    const std::vector<unsigned long> icon = client_->Property(window_, "_NET_WM_ICON");
    client_->AskToClose(window_);
    EXPECT_EQ(Finish().exitCode, 0);
    const std::vector<unsigned long> package = PackageIconAsProperty(48);
    ASSERT_GE(icon.size(), 2U);
    EXPECT_EQ(icon[0], 48U);
    EXPECT_EQ(icon[1], 48U);
    EXPECT_TRUE(icon == package) << "the window's icon differs from the package's 48x48 icon";
    // Not a blank square: the emblem, opaque, on the sky, with transparent corners.
    EXPECT_EQ(icon[2] >> 24U, 0U) << "the top left corner is not transparent";
    EXPECT_EQ(icon[2 + 24 * 48 + 24] >> 24U, 0xFFU) << "the middle is not opaque";
}

struct StartingCase {
    const char* screen;         // Xvfb's screen
    int workWidth, workHeight;  // _NET_WORKAREA as a desktop's panel leaves it; 0: none
    int scale;
    int width, height;  // the window it opens
};

void PrintTo(const StartingCase& c, std::ostream* out) { *out << c.screen << " scale " << c.scale; }

class WindowStartingSize : public WindowTest, public ::testing::WithParamInterface<StartingCase> {};

// The window opens at the size the table says and wholly within the
// usable area.
TEST_P(WindowStartingSize, FitsTheUsableAreaOfTheScreen) {
    const StartingCase& c = GetParam();
    server_.emplace(std::string(c.screen) + "x24");
    ASSERT_FALSE(server_->Name().empty());
    client_.emplace(server_->Name());
    ASSERT_TRUE(client_->Connected());
    const XClient::Geometry screen = client_->Screen();
    const XClient::Geometry work{0, 0, c.workWidth > 0 ? c.workWidth : screen.width,
                                 c.workHeight > 0 ? c.workHeight : screen.height};
    if (c.workWidth > 0) {
        client_->SetWorkArea(work.width, work.height);
    }
    StartIntro({"--scale", std::to_string(c.scale)});
    window_ = client_->WaitForWindow(WindowTitle, intro_.output);
    ASSERT_NE(window_, 0U) << "no window appeared";
    const XClient::Geometry opened = client_->GeometryOf(window_);
    client_->AskToClose(window_);
    EXPECT_EQ(Finish().exitCode, 0);
    EXPECT_EQ(opened.width, c.width);
    EXPECT_EQ(opened.height, c.height);
    EXPECT_GE(opened.x, 0);
    EXPECT_GE(opened.y, 0);
    EXPECT_LE(opened.x + opened.width, work.width);
    EXPECT_LE(opened.y + opened.height, work.height);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowStartingSize,
                         ::testing::Values(StartingCase{"1920x1080", 0, 0, 5, 1280, 960},
                                           StartingCase{"1920x1080", 0, 0, 3, 960, 720},
                                           StartingCase{"1280x1024", 1280, 900, 4, 960, 720},
                                           StartingCase{"300x200", 0, 0, 1, 266, 200}),
                         [](const ::testing::TestParamInfo<StartingCase>& param) {
                             return std::string(param.param.screen) + "_scale" + std::to_string(param.param.scale) +
                                    (param.param.workWidth > 0 ? "_panel" : "");
                         });

// A double click is the window's, not the PC's: it toggles full screen and
// back (the test doing the window manager's part, as Xvfb has none), and the intro goes on drawing frames afterwards,
// where a key would have ended it at the next frame.
TEST_F(WindowTest, DoubleClickTogglesFullScreenWithoutEndingTheIntro) {
    ASSERT_NO_FATAL_FAILURE(Launch({}));
    const XClient::Geometry screen = client_->Screen();
    client_->ServeFullScreen();
    client_->WatchDrawing(window_);
    client_->DoubleClick(window_);
    ASSERT_TRUE(client_->WaitForSize(window_, screen.width, screen.height, intro_.output)) << "no full screen";
    // Elsewhere than the first, as a person's next double click would be.
    client_->DoubleClick(window_, 0.25, 0.25);
    ASSERT_TRUE(client_->WaitForSize(window_, 960, 720, intro_.output)) << "full screen not left";
    constexpr int FramesAfter = 10;
    for (int frame = 0; frame < FramesAfter; ++frame) {
        ASSERT_TRUE(client_->WaitForWholePicture(window_, 960, 720, intro_.output))
            << "the intro ended after the double clicks, " << frame << " frames on";
    }
    client_->AskToClose(window_);
    ExpectSignOffScreen(Finish());
}

// A window far larger than the screen, drawn through the renderer, still
// reads its keys at every frame: a tap ends it.
TEST_F(WindowTest, AHugeWindowStillEndsOnAKey) {
    ASSERT_NO_FATAL_FAILURE(Launch({}, {"INTRO_WINDOW_PRESENT=renderer"}));
    client_->WatchDrawing(window_);
    client_->MoveResize(window_, 0, 0, 8000, 8000);
    ASSERT_TRUE(client_->WaitForSize(window_, 8000, 8000, intro_.output));
    ASSERT_TRUE(client_->WaitForWholePicture(window_, 8000, 8000, intro_.output, true)) << "nothing drawn at 8000x8000";
    client_->Focus(window_);
    client_->Tap("q");
    ExpectSignOffScreen(Finish());
}

class WindowWithoutDisplay : public ::testing::TestWithParam<const char*> {};

// The message is the only line on stderr: no library's own complaint around it.
TEST_P(WindowWithoutDisplay, SaysSoOnOneLineAndSuggestsTheOtherHosts) {
    std::vector<std::string> environment = EnvironmentFor("");
    std::string runtimeDirectory = "/tmp/window-test-XXXXXX";
    ASSERT_NE(mkdtemp(runtimeDirectory.data()), nullptr);
    if (std::string_view(GetParam()) == "XDG_RUNTIME_DIR") {
        environment.push_back("XDG_RUNTIME_DIR=" + runtimeDirectory);
    } else if (*GetParam() != '\0') {
        environment.emplace_back(GetParam());
    }
    // Killed only if a window opened after all and the intro runs on.
    const Child intro =
        Start({"timeout", "-s", "KILL", "60", INTRO_EXECUTABLE, "--host", "window"}, environment, STDERR_FILENO);
    const std::string message = TakeOutput(intro);
    EXPECT_EQ(WaitForExit(intro.pid), 2);
    rmdir(runtimeDirectory.c_str());
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_TRUE(message.starts_with("tarnwick-intro: cannot use the window host: no display found")) << message;
    EXPECT_NE(message.find("--host terminal"), std::string::npos) << message;
    EXPECT_NE(message.find("--host headless"), std::string::npos) << message;
}

// As over SSH or in a container; with a session directory but no compositor
// in it, where SDL ends up with its offscreen driver; with SDL told to use
// X11, Wayland or its offscreen driver.
INSTANTIATE_TEST_SUITE_P(Environments, WindowWithoutDisplay,
                         ::testing::Values("", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER=wayland",
                                           "SDL_VIDEODRIVER=offscreen"));

}  // namespace
