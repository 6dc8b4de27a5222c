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
#include <fstream>
#include <memory>
#include <random>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/window/window.h"
#include "intro/end_screen.h"
#include "tests/executable_run.h"
#include "tests/straight_scaler.h"

// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// ---- Where the picture goes ------------------------------------------------

TEST(FitDisplayArea, TakesTheLargestCentred4By3Rectangle) {
    const struct {
        int width, height;
        DisplayArea area;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},         // the default window: no border
        {1920, 1080, {240, 0, 1440, 1080}},   // wide: borders left and right
        {800, 800, {0, 100, 800, 600}},       // tall: borders above and below
        {1366, 768, {171, 0, 1024, 768}},     // odd border split: the extra pixel goes right
        {2880, 1800, {240, 0, 2400, 1800}},   // a HiDPI drawable in pixels
        {321, 240, {0, 0, 320, 240}},
        {0, 0, {0, 0, 0, 0}},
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

// ---- Colours ---------------------------------------------------------------

std::uint32_t StraightArgb(DacColour colour) {
    const auto eight = [](std::uint8_t c) { return static_cast<std::uint32_t>(std::lround(c * 255.0 / 63.0)); };
    return 0xFF000000U | eight(colour.red) << 16U | eight(colour.green) << 8U | eight(colour.blue);
}

TEST(ConvertToArgb, EachPixelGetsItsDacColourScaledToEightBits) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> component(0, 63);
    std::uniform_int_distribution<int> index(0, 255);
    std::array<DacColour, 256> dac{};
    for (DacColour& colour : dac) {
        colour = {static_cast<std::uint8_t>(component(random)), static_cast<std::uint8_t>(component(random)),
                  static_cast<std::uint8_t>(component(random))};
    }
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

// ---- The program under a virtual X display ---------------------------------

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
std::vector<std::string> WindowEnvironmentFor(const std::string& display) {
    std::vector<std::string> variables = EnvironmentFor(display);
    const std::string runtime = SanitizerRuntime();
    if (runtime.empty()) {
        return variables;
    }
    std::erase_if(variables, [](const std::string& v) { return v.starts_with("LSAN_OPTIONS=") || v.starts_with("LD_PRELOAD="); });
    variables.push_back(std::string("LSAN_OPTIONS=print_suppressions=0:suppressions=") + INTRO_SOURCE_DIR +
                        "/tests/window_leaks.supp");
    const std::string driver = MesaSoftwareDriver();
    variables.push_back("LD_PRELOAD=" + runtime + (driver.empty() ? "" : ":" + driver));
    return variables;
}

// Starts argv with its descriptor outputFd going into a pipe and its
// standard error to errorPath.
Child Start(std::vector<std::string> argv, std::vector<std::string> environment, int outputFd,
            const char* errorPath = "/dev/null") {
    std::array<int, 2> pipeEnds{};
    EXPECT_EQ(pipe(pipeEnds.data()), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], outputFd);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    pid_t pid = -1;
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(environment);
    EXPECT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    return {pid, pipeEnds[0]};
}

// An X server of our own on a free display, gone with the object.
class VirtualDisplay {
public:
    VirtualDisplay() {
        // Xvfb picks a free display and writes its number to descriptor 3
        // once it accepts clients.
        server_ = Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                        EnvironmentFor(""), 3);
        const std::string number = TakeOutput(server_);
        name_ = ":";
        name_.append(number, 0, number.find('\n'));
    }
    ~VirtualDisplay() {
        kill(server_.pid, SIGTERM);
        WaitForExit(server_.pid);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return name_; }

private:
    Child server_{};
    std::string name_;
};

// Runs xdotool on the display; its standard output, first line only. The
// timeout only keeps a broken run from hanging the suite.
std::string Xdotool(const std::string& display, const std::string& arguments) {
    const std::string command = "DISPLAY=" + display + " timeout 30 xdotool " + arguments + " 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string output = ReadAll(fileno(pipe));
    pclose(pipe);
    return output.substr(0, output.find('\n'));
}

// What a window manager sends when the close button is clicked: the
// WM_DELETE_WINDOW protocol message.
void AskToClose(const std::string& display, const std::string& window) {
    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, event.xclient.window, False, NoEventMask, &event);
    XCloseDisplay(connection);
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

class XvfbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Installed("Xvfb") || !Installed("xdotool")) {
            GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb and xdotool)";
        }
        display_ = std::make_unique<VirtualDisplay>();
    }

    // Starts the intro in a window on the display and waits for the window.
    void Launch(const std::vector<std::string>& options, const std::vector<std::string>& environment) {
        // Killed only if the run is broken: the window takes SIGTERM as a
        // close, which a broken close would ignore.
        std::vector<std::string> argv{"timeout", "-s", "KILL", "60", INTRO_EXECUTABLE, "--host", "window"};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<std::string> variables = WindowEnvironmentFor(display_->Name());
        variables.insert(variables.end(), environment.begin(), environment.end());
        intro_ = Start(argv, variables, 1);
        window_ = Xdotool(display_->Name(), "search --sync --onlyvisible --name Tarnwickgallopade");
        ASSERT_FALSE(window_.empty()) << "no window appeared";
    }

    IntroRun Finish() {
        std::string output = TakeOutput(intro_);
        return {WaitForExit(intro_.pid), output};
    }

    std::unique_ptr<VirtualDisplay> display_;
    Child intro_{};
    std::string window_;
};

class WindowUnderXvfb : public XvfbFixture {
protected:
    void SetUp() override {
        XvfbFixture::SetUp();
        if (!IsSkipped()) {
            Launch({}, {});
        }
    }
};

class KeyInWindow : public WindowUnderXvfb, public ::testing::WithParamInterface<const char*> {};

// The key is held until the intro has ended, as a person's press outlasts a
// frame; a press and release within one frame would leave the release in the
// port, and the intro would go on, as on the PC.
TEST_P(KeyInWindow, EndsTheIntroWithTheSignOffScreen) {
    Xdotool(display_->Name(), "windowfocus --sync " + window_ + " keydown " + GetParam());
    const IntroRun run = Finish();
    Xdotool(display_->Name(), std::string("keyup ") + GetParam());
    ExpectSignOffScreen(run);
}

// A letter, a modifier alone and an extended key (E0h first).
INSTANTIATE_TEST_SUITE_P(Keys, KeyInWindow, ::testing::Values("q", "Shift_L", "Control_R"));

// A tap: press and release sent at once (xdotool's --delay 0, as remote
// desktops and test tools send them), so both reach the window between two
// reads of the port. The keyboard hands the press over first; the intro ends
// at the slowest pace the window is run at in practice and at its own.
struct Tap {
    const char* name;
    std::vector<std::string> options;
    const char* key;
};

void PrintTo(const Tap& tap, std::ostream* out) { *out << tap.name; }

class TapInWindow : public XvfbFixture, public ::testing::WithParamInterface<Tap> {};

TEST_P(TapInWindow, EndsTheIntroWithTheSignOffScreen) {
    Launch(GetParam().options, {});
    Xdotool(display_->Name(), "windowfocus --sync " + window_ + " key --delay 0 " + GetParam().key);
    ExpectSignOffScreen(Finish());
}

// A letter and an extended key (E0h first).
INSTANTIATE_TEST_SUITE_P(Paces, TapInWindow,
                         ::testing::Values(Tap{"LetterAtFps5", {"--fps", "5"}, "q"},
                                           Tap{"ExtendedAtFps5", {"--fps", "5"}, "Up"},
                                           Tap{"LetterAtTheVgaPace", {}, "q"},
                                           Tap{"ExtendedAtTheVgaPace", {}, "Up"}),
                         [](const ::testing::TestParamInfo<Tap>& param) { return std::string(param.param.name); });

TEST_F(WindowUnderXvfb, ClosingTheWindowEndsTheIntroLikeAKey) {
    AskToClose(display_->Name(), window_);
    ExpectSignOffScreen(Finish());
}

// ---- Every way out of the window ------------------------------------------

enum class Ending { Key, CloseAsked, WindowDestroyed, Signal, DisplayGone };

struct WindowWayOut {
    const char* name;
    Ending ending;
    int signal;
    int exitCode;           // 128 + n: ended by signal n itself
    bool signOff;           // the intro's own end: sign-off screen, files finished
    bool filesFinished;
    std::string_view error; // all of standard error
};

void PrintTo(const WindowWayOut& way, std::ostream* out) { *out << way.name; }

// The process timeout runs: the intro itself, which the signals are for.
pid_t OnlyChild(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

class WindowWayOutTest : public ::testing::TestWithParam<WindowWayOut> {};

// The table of docs/WAYS-OUT.md for the window: exit, sign-off, standard
// error and the files, which are whole or exactly as they were.
TEST_P(WindowWayOutTest, EndsAsTheTableSays) {
    if (!Installed("Xvfb") || !Installed("xdotool")) {
        GTEST_SKIP() << "needs Xvfb and xdotool (Debian packages xvfb and xdotool)";
    }
    const WindowWayOut& way = GetParam();
    const OutputFiles files(std::string("window-") + way.name);
    const std::string errorPath = (std::filesystem::temp_directory_path() /
                                   ("intro-window-error-" + std::string(way.name) + std::to_string(getpid())))
                                      .string();
    // A fatal signal's default action may dump core; not here.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    auto display = std::make_unique<VirtualDisplay>();
    std::vector<std::string> argv{"timeout", "-s", "KILL", "60", INTRO_EXECUTABLE, "--host", "window"};
    for (const std::string& option : files.Options()) {
        argv.push_back(option);
    }
    const Child intro = Start(argv, WindowEnvironmentFor(display->Name()), 1, errorPath.c_str());
    const std::string window = Xdotool(display->Name(), "search --sync --onlyvisible --name Tarnwickgallopade");
    ASSERT_FALSE(window.empty()) << "no window appeared";

    switch (way.ending) {
        case Ending::Key: Xdotool(display->Name(), "windowfocus --sync " + window + " keydown q"); break;
        case Ending::CloseAsked: AskToClose(display->Name(), window); break;
        case Ending::WindowDestroyed: Xdotool(display->Name(), "windowclose " + window); break;
        case Ending::Signal: kill(OnlyChild(intro.pid), way.signal); break;
        case Ending::DisplayGone: display.reset(); break;
    }
    const std::string output = TakeOutput(intro);
    const int exitCode = WaitForExit(intro.pid);
    if (way.ending == Ending::Key) {
        Xdotool(display->Name(), "keyup q");
    }
    EXPECT_EQ(exitCode, way.exitCode);
    if (way.signOff) {
        ExpectSignOffScreen({exitCode, output});
    } else {
        EXPECT_EQ(output, "");
    }
    EXPECT_EQ(ReadFile(errorPath), way.error);
    std::filesystem::remove(errorPath);
    EXPECT_TRUE(files.Check(way.filesFinished));
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WindowWayOutTest,
    ::testing::Values(WindowWayOut{"Key", Ending::Key, 0, 0, true, true, ""},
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
                      WindowWayOut{"Sigxfsz", Ending::Signal, SIGXFSZ, 1, false, false,
                                   PROGRAM_NAME ": File too large\n"},
                      WindowWayOut{"DisplayGone", Ending::DisplayGone, 0, 1, false, true,
                                   PROGRAM_NAME ": the display went away\n"}),
    [](const ::testing::TestParamInfo<WindowWayOut>& param) { return std::string(param.param.name); });

// Too little heap ends the intro before its first frame: the display is
// never switched, so no window may appear, not even for a moment. Every
// window made on the display is seen as it is created on the root window.
TEST(WindowHeapShortage, ShowsNoWindowAtAll) {
    if (!Installed("Xvfb")) {
        GTEST_SKIP() << "needs Xvfb (Debian package xvfb)";
    }
    const VirtualDisplay display;
    Display* watcher = XOpenDisplay(display.Name().c_str());
    ASSERT_NE(watcher, nullptr);
    XSelectInput(watcher, DefaultRootWindow(watcher), SubstructureNotifyMask);
    XSync(watcher, False);

    const Child intro = Start({INTRO_EXECUTABLE, "--host", "window", "--heap", "127999"},
                              WindowEnvironmentFor(display.Name()), 1);
    const std::string output = TakeOutput(intro);
    EXPECT_EQ(WaitForExit(intro.pid), 203);
    EXPECT_NE(output.find("Not enough memory"), std::string::npos) << output;

    XSync(watcher, False);
    int windowsMade = 0;
    while (XPending(watcher) > 0) {
        XEvent event{};
        XNextEvent(watcher, &event);
        windowsMade += event.type == CreateNotify || event.type == MapNotify ? 1 : 0;
    }
    XCloseDisplay(watcher);
    EXPECT_EQ(windowsMade, 0);
}

// ---- The picture in the window ---------------------------------------------

// A frame as the intro's screenshot holds it: palette indices and the
// palette, as 0xRRGGBB.
struct IndexedFrame {
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(DisplayPixels);
    std::array<std::uint32_t, 256> colours{};
};

bool ReadIndexedPng(const std::string& path, IndexedFrame& frame) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool read = false;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_colorp palette = nullptr;
        int entries = 0;
        png_get_PLTE(png, info, &palette, &entries);
        for (int i = 0; i < entries && i < 256; ++i) {
            const png_color c = palette[i];
            frame.colours[static_cast<std::size_t>(i)] = std::uint32_t{c.red} << 16U | std::uint32_t{c.green} << 8U | c.blue;
        }
        for (int row = 0; row < DisplayHeight; ++row) {
            png_read_row(png, frame.indices.data() + row * DisplayWidth, nullptr);
        }
        read = png_get_image_width(png, info) == DisplayWidth && entries == 256;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return read;
}

// The pictures of the first frames, from the headless host, which shows the
// same frames as the window.
constexpr int PictureFrames = 12;

const std::vector<IndexedFrame>& FirstFrames() {
    static const std::vector<IndexedFrame> frames = [] {
        std::vector<IndexedFrame> result(PictureFrames);
        // One file for each test process: ctest runs them side by side.
        const std::string path = testing::TempDir() + "window_picture_frame_" + std::to_string(getpid()) + ".png";
        for (int k = 0; k < PictureFrames; ++k) {
            const Child intro = Start({INTRO_EXECUTABLE, "--host", "headless", "--frames", std::to_string(k + 1),
                                       "--screenshot", path},
                                      EnvironmentFor(""), 1);
            TakeOutput(intro);
            WaitForExit(intro.pid);
            EXPECT_TRUE(ReadIndexedPng(path, result[static_cast<std::size_t>(k)])) << "frame " << k + 1;
        }
        std::remove(path.c_str());
        return result;
    }();
    return frames;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
};

// What the X server shows of the window (a 24-bit TrueColor display).
Screenshot GrabWindow(const std::string& display, const std::string& window) {
    Screenshot shot;
    Display* connection = XOpenDisplay(display.c_str());
    if (connection == nullptr) {
        return shot;
    }
    const Window id = std::stoul(window);
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection, id, &attributes);
    XImage* image = XGetImage(connection, id, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image != nullptr) {
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                shot.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFU);
            }
        }
        XDestroyImage(image);
    }
    XCloseDisplay(connection);
    return shot;
}

// The pixels of the screenshot that differ from the plain scaler's picture of
// the frame. With eitherOnBoundary, a pixel whose centre falls exactly between
// two source pixels may show either.
std::size_t Differences(const Screenshot& shot, const IndexedFrame& frame, bool eitherOnBoundary) {
    const StraightSource source{std::span<const std::uint8_t, DisplayPixels>(frame.indices.data(), DisplayPixels),
                                frame.colours};
    const DisplayArea area = FitDisplayArea(shot.width, shot.height);
    std::size_t differences = 0;
    for (int y = 0; y < shot.height; ++y) {
        const bool rowMayGoBack =
            eitherOnBoundary && OnBoundary(SourcePosition(y, area.y, area.height, DisplayHeight));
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

struct PictureCase {
    const char* present;  // INTRO_WINDOW_PRESENT, or "automatic" for none
    int width, height;    // the window's size; 960x720 is the size it opens at
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.present << " " << c.width << "x" << c.height; }

std::string PictureCaseName(const ::testing::TestParamInfo<PictureCase>& info) {
    return std::string(info.param.present) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

class PictureInWindow : public XvfbFixture, public ::testing::WithParamInterface<PictureCase> {};

// Four frames a second leave time to resize the window and look at it while
// one frame is up. The surface must be the plain scaler's picture to the
// pixel; the renderer's (OpenGL) may differ only where a pixel's centre falls
// exactly on a boundary between source pixels, which its sampler rounds.
TEST_P(PictureInWindow, IsTheFrameScaledPixelForPixel) {
    const PictureCase& c = GetParam();
    const std::vector<IndexedFrame>& frames = FirstFrames();
    std::vector<std::string> environment;
    if (std::string_view(c.present) != "automatic") {
        environment.push_back(std::string("INTRO_WINDOW_PRESENT=") + c.present);
    }
    Launch({"--fps", "4", "--frames", std::to_string(PictureFrames)}, environment);
    Xdotool(display_->Name(), "windowmove --sync " + window_ + " 0 0");
    if (c.width != 960 || c.height != 720) {
        Xdotool(display_->Name(), "windowsize --sync " + window_ + " " + std::to_string(c.width) + " " +
                                      std::to_string(c.height));
    }
    usleep(700'000);  // at least two frames drawn at the new size
    const Screenshot shot = GrabWindow(display_->Name(), window_);
    AskToClose(display_->Name(), window_);
    EXPECT_EQ(Finish().exitCode, 0);

    ASSERT_EQ(shot.width, c.width);
    ASSERT_EQ(shot.height, c.height);
    const bool eitherOnBoundary = std::string_view(c.present) == "renderer";
    std::size_t fewest = shot.rgb.size();
    for (const IndexedFrame& frame : frames) {
        fewest = std::min(fewest, Differences(shot, frame, eitherOnBoundary));
    }
    EXPECT_EQ(fewest, 0U) << "pixels that differ from the closest of the first " << PictureFrames << " frames";
}

// The size it opens at, wide (odd, centre pixels on boundaries), tall (odd),
// 4:3 exactly, and a size where every third column's centre is on a boundary.
// Left to itself under Xvfb, whose OpenGL is llvmpipe, the window takes the
// surface: its picture is the plain scaler's even at 480x360, where
// llvmpipe's rounding on the boundaries differs from it.
INSTANTIATE_TEST_SUITE_P(Sizes, PictureInWindow,
                         ::testing::Values(PictureCase{"surface", 960, 720}, PictureCase{"surface", 1001, 601},
                                           PictureCase{"surface", 803, 1000}, PictureCase{"surface", 640, 480},
                                           PictureCase{"surface", 480, 360}, PictureCase{"renderer", 960, 720},
                                           PictureCase{"renderer", 1001, 601}, PictureCase{"renderer", 803, 1000},
                                           PictureCase{"renderer", 640, 480}, PictureCase{"renderer", 480, 360},
                                           PictureCase{"automatic", 480, 360}),
                         PictureCaseName);

class NoDisplay : public ::testing::TestWithParam<const char*> {};

// The message is the only line on stderr: no library's own complaint around it.
TEST_P(NoDisplay, TheWindowHostSaysSoOnOneLineAndSuggestsTheOtherHosts) {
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
// in it, where SDL ends up with its offscreen driver; with SDL told to use X11
// or its offscreen driver.
INSTANTIATE_TEST_SUITE_P(Environments, NoDisplay,
                         ::testing::Values("", "XDG_RUNTIME_DIR", "SDL_VIDEODRIVER=x11", "SDL_VIDEODRIVER=offscreen"));

}  // namespace
