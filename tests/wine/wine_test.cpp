// The Windows program as a Windows user meets it, run under wine on a
// virtual X display with a fresh wine prefix: its window and what it shows,
// its keys, its console, its pipes, its screenshot, its pace and its
// release zip. The native build's headless frames and sign-off are the
// oracle.
//
//   wine_tests --exe build-windows/tarnwick-intro.exe --native build/tarnwick-intro
//              --zip build-windows/tarnwick-intro-VERSION-win64.zip
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "intro/end_screen.h"
#include "picture/adapter_picture.h"
#include "picture/adapter_view.h"
#include "picture/frame_scaler.h"
#include "picture/letterbox.h"
#include "picture/text_screen.h"
#include "platform/display.h"
#include "platform/font.h"
#include "seam/refresh.h"
#include "tests/indexed_png.h"
#include "tests/scripted_intro.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* WindowTitle = "Tarnwickgallopade BBS";

struct Paths {
    std::string exe, native, zip;
};
Paths paths;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Starts argv with standard output into outputPath (or the given
// descriptor's target) and standard error to /dev/null.
pid_t Spawn(std::vector<std::string> argv, std::vector<std::string> environment, const std::string& outputPath,
            int outputFd = STDOUT_FILENO) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, outputFd, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Never the test's own output: ctest waits for every holder of that pipe
    // to let go, and wine's server and Xvfb can outlive a failed test.
    for (const int stream : {STDOUT_FILENO, STDERR_FILENO}) {
        if (stream != outputFd) {
            posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", O_WRONLY, 0);
        }
    }
    pid_t pid = -1;
    const std::vector<char*> args = Pointers(argv);
    const std::vector<char*> env = Pointers(environment);
    EXPECT_EQ(posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()), 0) << argv[0];
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The exit code, or nothing while it still runs.
std::optional<int> ExitCodeNow(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) {
        return std::nullopt;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The deadline only keeps a broken run from hanging the suite.
int WaitForExit(pid_t pid, std::chrono::seconds deadline = 120s) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (const std::optional<int> code = ExitCodeNow(pid)) {
            return *code;
        }
        std::this_thread::sleep_for(10ms);
    }
    kill(pid, SIGKILL);
    ADD_FAILURE() << "still running after " << deadline.count() << " s";
    return WaitForExit(pid, 10s);
}

// A program started, its exit code kept once it is known.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    bool Running() {
        if (!ended_) {
            const std::optional<int> code = ExitCodeNow(pid_);
            ended_ = code.has_value();
            code_ = code.value_or(-1);
        }
        return !ended_;
    }
    int Wait(std::chrono::seconds deadline = 120s) {
        if (!ended_) {
            code_ = WaitForExit(pid_, deadline);
            ended_ = true;
        }
        return code_;
    }

private:
    pid_t pid_;
    bool ended_ = false;
    int code_ = -1;
};

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// Xvfb on a free display, wine with a prefix of its own and its server.
class WineMachine : public testing::Environment {
public:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("wine-test-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        StartDisplay();
        const pid_t boot = Spawn({"wineboot", "-i"}, Environment(), "/dev/null");
        ASSERT_EQ(WaitForExit(boot, 300s), 0) << "wineboot could not make the prefix";
    }

    void TearDown() override {
        const pid_t stop = Spawn({"wineserver", "-k"}, Environment(), "/dev/null");
        WaitForExit(stop, 60s);
        if (server_ > 0) {
            kill(server_, SIGTERM);
            WaitForExit(server_, 30s);
        }
        fs::remove_all(folder_);
    }

    // The tests' own environment less what would change the sign-off.
    std::vector<std::string> Environment() const {
        constexpr std::array<std::string_view, 8> Dropped{
            "DISPLAY=",   "WINEPREFIX=", "WINEDEBUG=",       "WINEDLLOVERRIDES=",
            "COLORTERM=", "NO_COLOR=",   "WAYLAND_DISPLAY=", "TMUX="};
        std::vector<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            const std::string entry(*variable);
            if (std::none_of(Dropped.begin(), Dropped.end(),
                             [&](std::string_view d) { return entry.starts_with(d); })) {
                variables.push_back(entry);
            }
        }
        variables.push_back("DISPLAY=" + display_);
        variables.push_back("WINEPREFIX=" + (folder_ / "prefix").string());
        variables.push_back("WINEDEBUG=-all");
        // No offer to install .NET or a browser engine into the new prefix.
        variables.push_back("WINEDLLOVERRIDES=mscoree,mshtml=");
        return variables;
    }

    const std::string& Display() const { return display_; }
    const fs::path& Folder() const { return folder_; }

private:
    void StartDisplay() {
        const fs::path number = folder_ / "display";
        server_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                        number.string(), 3);
        const auto end = Clock::now() + 30s;
        while (Clock::now() < end && ReadFile(number).find('\n') == std::string::npos) {
            std::this_thread::sleep_for(20ms);
        }
        const std::string text = ReadFile(number);
        ASSERT_NE(text.find('\n'), std::string::npos) << "Xvfb did not start";
        display_ = ":" + text.substr(0, text.find('\n'));
    }

    fs::path folder_;
    pid_t server_ = -1;
    std::string display_;
};

WineMachine* machine = nullptr;

// ---- The X display ----------------------------------------------------------

// Wine makes and destroys windows of its own all the time: one that goes
// between being listed and being asked about is no failure of ours, and
// Xlib's own handler would end the tests for it.
int IgnoreXError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

class XConnection {
public:
    XConnection() : display_(XOpenDisplay(machine->Display().c_str())) { XSetErrorHandler(IgnoreXError); }
    ~XConnection() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // The top-level window with the intro's title, 0 when there is none.
    Window IntroWindow() const {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) != 0) {
            for (unsigned i = 0; i < count && found == 0; ++i) {
                char* name = nullptr;
                if (XFetchName(display_, children[i], &name) != 0 && name != nullptr) {
                    XWindowAttributes attributes{};
                    XGetWindowAttributes(display_, children[i], &attributes);
                    if (std::string(name) == WindowTitle && attributes.map_state == IsViewable) {
                        found = children[i];
                    }
                    XFree(name);
                }
            }
            XFree(children);
        }
        return found;
    }

    // The window's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
    std::vector<std::uint32_t> Grab(Window window, int& width, int& height) const {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0) {
            return {};
        }
        width = attributes.width;
        height = attributes.height;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr) {
            return {};
        }
        std::vector<std::uint32_t> pixels;
        pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFU);
            }
        }
        XDestroyImage(image);
        return pixels;
    }

    bool Open() const { return display_ != nullptr; }

private:
    Display* display_;
};

Window WaitForWindow(const XConnection& x, Child& program, std::chrono::seconds deadline = 60s) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (const Window window = x.IntroWindow(); window != 0) {
            return window;
        }
        if (!program.Running()) {
            ADD_FAILURE() << "the program ended before its window appeared";
            return 0;
        }
        std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no window within " << deadline.count() << " s";
    return 0;
}

void Xdotool(const std::string& arguments) {
    const std::string command =
        "DISPLAY=" + machine->Display() + " timeout 30 xdotool " + arguments + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// Wine makes its window the active one when it is clicked; until then the
// keyboard's events go to no window of its own.
void PressKey(Window window, const std::string& key) {
    Xdotool("mousemove --window " + std::to_string(window) + " 10 10 click 1");
    Xdotool("key " + key);
}

// ---- The native build, the oracle --------------------------------------------

// Frame n as the native headless build shows it.
IndexedPicture NativeFrame(int frame) {
    const fs::path shot = machine->Folder() / ("native-" + std::to_string(frame) + ".png");
    const pid_t native =
        Spawn({paths.native, "--host", "headless", "--frames", std::to_string(frame), "--screenshot", shot.string()},
              machine->Environment(), "/dev/null");
    EXPECT_EQ(WaitForExit(native), 0);
    const std::optional<IndexedPicture> picture = ReadIndexedPng(shot);
    EXPECT_TRUE(picture.has_value()) << shot;
    return picture.value_or(IndexedPicture{});
}

// The picture the native scaler draws for a window of this size.
std::vector<std::uint32_t> Scaled(const IndexedPicture& picture, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    FrameScaler scaler;
    scaler.Draw(std::span<const std::uint8_t, DisplayPixels>(picture.indices.data(), DisplayPixels), picture.colours,
                Surface32{reinterpret_cast<std::uint8_t*>(pixels.data()), width, height, width * 4});
    return pixels;
}

// The pixels of the window that differ from what the native scaler draws.
std::size_t Differences(const std::vector<std::uint32_t>& grab, const std::vector<std::uint32_t>& expected,
                        std::size_t& first) {
    std::size_t differences = 0;
    for (std::size_t p = grab.size(); p-- > 0;) {
        if (grab[p] != expected[p]) {
            ++differences;
            first = p;
        }
    }
    return differences;
}

struct ExeRun {
    int exitCode;
    std::string output;
};

// The .exe under wine with standard output into a file (a pipe's twin: no
// console).
ExeRun RunExe(std::vector<std::string> arguments) {
    const fs::path output = machine->Folder() / "output";
    arguments.insert(arguments.begin(), {"wine", paths.exe});
    const pid_t pid = Spawn(arguments, machine->Environment(), output.string());
    const int code = WaitForExit(pid);
    return {code, ReadFile(output)};
}

// ---- The window ---------------------------------------------------------------

// The first frames at one a second: the window holds each long enough to
// be read twice alike, which a frame being drawn never is.
TEST(WineWindow, ShowsTheNativeFramesScaledToItsSizeAndLetterboxedWhenResized) {
    const XConnection x;
    ASSERT_TRUE(x.Open());
    Child intro(Spawn({"wine", paths.exe, "--fps", "1", "--frames", "8", "--scale", "2"}, machine->Environment(),
                      (machine->Folder() / "window-output").string()));
    const Window window = WaitForWindow(x, intro);
    ASSERT_NE(window, 0U);
    std::vector<IndexedPicture> frames;
    for (int frame = 1; frame <= 9; ++frame) {
        frames.push_back(NativeFrame(frame));
    }
    // Which frame a steady grab shows, or -1 with the closest frame's
    // differences in why.
    const auto frameShown = [&](const std::vector<std::uint32_t>& grab, int width, int height, std::string& why) {
        std::size_t fewest = grab.size();
        for (std::size_t frame = 0; frame < frames.size(); ++frame) {
            std::size_t first = 0;
            const std::size_t differences = Differences(grab, Scaled(frames[frame], width, height), first);
            if (differences == 0) {
                return static_cast<int>(frame) + 1;
            }
            if (differences < fewest) {
                fewest = differences;
                why = "frame " + std::to_string(frame + 1) + " differs in " + std::to_string(differences) +
                      " pixels, first at (" + std::to_string(first % static_cast<std::size_t>(width)) + ", " +
                      std::to_string(first / static_cast<std::size_t>(width)) + ")";
            }
        }
        return -1;
    };
    struct Size {
        int width, height;
    };
    // A steady picture may still be the one from before a resize, until the
    // next frame or repaint: each size has until the run ends to match. At
    // 800x500 the centres of every fifth row lie on a line between two
    // source rows, where a scaler of another make could round either way.
    std::vector<Size> sizesMatched;
    for (const Size size : {Size{640, 480}, Size{800, 500}}) {
        if (size.width != 640) {
            Xdotool("windowsize " + std::to_string(window) + " " + std::to_string(size.width) + " " +
                    std::to_string(size.height));
        }
        std::vector<std::uint32_t> previous;
        std::string why = "never steady at that size";
        while (intro.Running() && (sizesMatched.empty() || sizesMatched.back().width != size.width)) {
            int width = 0;
            int height = 0;
            const std::vector<std::uint32_t> grab = x.Grab(window, width, height);
            if (!grab.empty() && grab == previous && width == size.width && height == size.height &&
                frameShown(grab, width, height, why) > 0) {
                sizesMatched.push_back(size);
            }
            previous = grab;
            std::this_thread::sleep_for(150ms);
        }
        EXPECT_TRUE(!sizesMatched.empty() && sizesMatched.back().width == size.width)
            << "no steady " << size.width << "x" << size.height << " picture was a native frame, scaled: " << why;
    }
    EXPECT_EQ(intro.Wait(), 0);
}

// ---- Keys and the console -------------------------------------------------------

class TmuxPane {
public:
    // A tmux server of its own for each pane: one shutting down takes no
    // new session with it.
    explicit TmuxPane(const std::string& command)
        : socket_("wine-test-" + std::to_string(getpid()) + "-" + std::to_string(++panes)) {
        std::string environment;
        for (const std::string& variable : machine->Environment()) {
            if (variable.starts_with("DISPLAY=") || variable.starts_with("WINE")) {
                environment += variable + " ";
            }
        }
        Tmux("new-session -d -x 100 -y 30 -s run " +
             Quoted("env " + environment + command + "; echo $? > " + (machine->Folder() / "pane-exit").string() +
                    "; sleep 600"));
    }
    ~TmuxPane() { Tmux("kill-server"); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // The pane's rows with their SGR sequences.
    std::string Capture() const { return Output("capture-pane -p -e -t run"); }
    std::string Cursor() const { return Output("display -p -t run '#{cursor_x},#{cursor_y}'"); }
    void SendKeys(const std::string& keys) const { Tmux("send-keys -t run " + keys); }

    std::optional<int> ExitCode(std::chrono::seconds deadline) const {
        const fs::path file = machine->Folder() / "pane-exit";
        const auto end = Clock::now() + deadline;
        while (Clock::now() < end) {
            const std::string text = ReadFile(file);
            if (text.find('\n') != std::string::npos) {
                fs::remove(file);
                return std::stoi(text);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

private:
    static inline int panes = 0;

    void Tmux(const std::string& arguments) const {
        const std::string command = "tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1";
        static_cast<void>(std::system(command.c_str()));
    }
    std::string Output(const std::string& arguments) const {
        std::FILE* pipe = popen(("tmux -L " + socket_ + " " + arguments).c_str(), "r");
        std::string output;
        std::array<char, 4096> chunk{};
        std::size_t read = 0;
        while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
            output.append(chunk.data(), read);
        }
        pclose(pipe);
        return output;
    }

    std::string socket_;
};

// One cell as the terminal shows it: its character and its colours in the
// PC's numbering (bit 0 blue), the terminal's defaults taken as the PC's 07h.
struct ShownCell {
    std::string character;
    int foreground, background;
    bool operator==(const ShownCell&) const = default;
};

int PcColour(int sgr) { return ((sgr & 1) << 2) | (sgr & 2) | ((sgr & 4) >> 2); }

// The rows of a tmux capture with SGR colours, as cells.
std::vector<std::vector<ShownCell>> ParseCapture(const std::string& capture) {
    std::vector<std::vector<ShownCell>> rows(1);
    int foreground = 7;
    int background = 0;
    for (std::size_t at = 0; at < capture.size();) {
        const char c = capture[at];
        if (c == '\n') {
            rows.emplace_back();
            ++at;
        } else if (c == '\x1b' && at + 1 < capture.size() && capture[at + 1] == '[') {
            const std::size_t end = capture.find_first_of("mABCDHJK", at + 2);
            std::string parameters = capture.substr(at + 2, end - at - 2);
            if (capture[end] == 'm') {
                std::vector<int> numbers;
                std::size_t start = 0;
                for (std::size_t semicolon = 0; semicolon != std::string::npos; start = semicolon + 1) {
                    semicolon = parameters.find(';', start);
                    const std::string number = parameters.substr(start, semicolon - start);
                    numbers.push_back(number.empty() ? 0 : std::stoi(number));
                }
                for (const int n : numbers) {
                    if (n == 0) {
                        foreground = 7;
                        background = 0;
                    } else if (n >= 30 && n <= 37) {
                        foreground = PcColour(n - 30);
                    } else if (n >= 90 && n <= 97) {
                        foreground = 8 + PcColour(n - 90);
                    } else if (n == 39) {
                        foreground = 7;
                    } else if (n >= 40 && n <= 47) {
                        background = PcColour(n - 40);
                    } else if (n >= 100 && n <= 107) {
                        background = 8 + PcColour(n - 100);
                    } else if (n == 49) {
                        background = 0;
                    }
                }
            }
            at = end + 1;
        } else {
            // One UTF-8 character.
            std::size_t length = 1;
            while (at + length < capture.size() &&
                   (static_cast<unsigned char>(capture[at + length]) & 0xC0U) == 0x80U) {
                ++length;
            }
            rows.back().push_back({capture.substr(at, length), foreground, background});
            at += length;
        }
    }
    return rows;
}

// The sign-off screen's rows as the PC shows them, trailing blanks in the
// PC's default colours dropped as a terminal capture drops them.
std::vector<std::vector<ShownCell>> ExpectedSignOff() {
    std::vector<std::vector<ShownCell>> rows;
    for (std::size_t row = 0; row < EndScreen.size() / 160; ++row) {
        std::vector<ShownCell> cells;
        for (std::size_t column = 0; column < 80; ++column) {
            const std::uint8_t character = EndScreen[row * 160 + column * 2];
            const std::uint8_t attribute = EndScreen[row * 160 + column * 2 + 1];
            cells.push_back({Cp437ToUtf8(character), attribute & 0x0F, (attribute >> 4) & 0x0F});
        }
        rows.push_back(cells);
    }
    return rows;
}

std::vector<ShownCell> WithoutTrailingBlanks(std::vector<ShownCell> row) {
    while (!row.empty() && row.back().character == " " && row.back().background == 0) {
        row.pop_back();
    }
    return row;
}

void ExpectSignOffInPane(const TmuxPane& pane) {
    const std::vector<std::vector<ShownCell>> shown = ParseCapture(pane.Capture());
    const std::vector<std::vector<ShownCell>> expected = ExpectedSignOff();
    ASSERT_GE(shown.size(), expected.size() + 2);
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(WithoutTrailingBlanks(shown[row]), WithoutTrailingBlanks(expected[row])) << "row " << row;
    }
    EXPECT_TRUE(WithoutTrailingBlanks(shown[expected.size()]).empty()) << "row 14 is not blank";
    EXPECT_EQ(pane.Cursor(), "0,15\n") << "the cursor is not at the start of row 15";
}

struct EndingCase {
    const char* how;
    bool throughWindow;  // a key in the window; otherwise Ctrl-C at the console
};

class WineConsole : public testing::TestWithParam<EndingCase> {};

TEST_P(WineConsole, EndsWithTheSignOffInTheConsoleAndExitZero) {
    const XConnection x;
    ASSERT_TRUE(x.Open());
    const TmuxPane pane("wine " + Quoted(paths.exe) + " --scale 1");
    Window window = 0;
    for (const auto end = Clock::now() + 60s; window == 0 && Clock::now() < end;) {
        window = x.IntroWindow();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(window, 0U) << "no window";
    if (GetParam().throughWindow) {
        PressKey(window, "space");
    } else {
        pane.SendKeys("C-c");
    }
    const std::optional<int> code = pane.ExitCode(60s);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0);
    ExpectSignOffInPane(pane);
    EXPECT_EQ(x.IntroWindow(), 0U) << "the window stayed";
}

INSTANTIATE_TEST_SUITE_P(Endings, WineConsole,
                         testing::Values(EndingCase{"a key in the window", true},
                                         EndingCase{"Ctrl-C at the console", false}),
                         [](const testing::TestParamInfo<EndingCase>& ending) {
                             return ending.param.throughWindow ? "KeyInTheWindow" : "CtrlCAtTheConsole";
                         });

// ---- Started without a console (a double click) ---------------------------------

// The text page the PC leaves after a key, drawn as the adapter shows it,
// with the cursor on or off, and stretched over a window of this size with
// whole source pixels.
std::vector<std::uint32_t> SignOffPicture(bool cursorShown, int width, int height) {
    intro_test::RunIntroScripted([](int frame, IntroState& /*state*/) {
        if (frame == 2) {
            KeyboardSend(0x39);
        }
    });
    const AdapterView view = ViewAdapter();
    std::vector<std::uint8_t> rgba(TextPictureBytes);
    DrawTextPicture(view.textPage, AdapterFont, view.cursor, cursorShown,
                    std::span<std::uint8_t, TextPictureBytes>(rgba.data(), TextPictureBytes));
    const DisplayArea area = FitDisplayArea(width, height);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            const std::size_t source =
                (static_cast<std::size_t>(SourceUnderCentre(y, area.height, TextPictureHeight)) * TextPictureWidth +
                 static_cast<std::size_t>(SourceUnderCentre(x, area.width, TextPictureWidth))) *
                RgbaBytes;
            pixels[static_cast<std::size_t>(y + area.y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x + area.x)] =
                std::uint32_t{rgba[source]} << 16U | std::uint32_t{rgba[source + 1]} << 8U | rgba[source + 2];
        }
    }
    return pixels;
}

// wineconsole gives the program a console of its own in a window of its own,
// as a double click does: the program lets it go, and after a key the
// sign-off stays in the intro's window, its cursor blinking, until the next.
TEST(WineWithoutConsole, TheSignOffStaysInTheWindowUntilTheNextKey) {
    const XConnection x;
    ASSERT_TRUE(x.Open());
    Child intro(Spawn({"wineconsole", paths.exe, "--scale", "3"}, machine->Environment(), "/dev/null"));
    const Window window = WaitForWindow(x, intro);
    ASSERT_NE(window, 0U);
    PressKey(window, "space");
    const std::vector<std::uint32_t> cursorOn = SignOffPicture(true, 960, 720);
    const std::vector<std::uint32_t> cursorOff = SignOffPicture(false, 960, 720);
    bool seen[2] = {false, false};
    for (const auto end = Clock::now() + 30s; !(seen[0] && seen[1]) && intro.Running() && Clock::now() < end;) {
        int width = 0;
        int height = 0;
        const std::vector<std::uint32_t> grab = x.Grab(window, width, height);
        seen[0] = seen[0] || grab == cursorOn;
        seen[1] = seen[1] || grab == cursorOff;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(seen[0]) << "the sign-off with its cursor never showed in the window";
    EXPECT_TRUE(seen[1]) << "the cursor never blinked off";
    EXPECT_TRUE(intro.Running()) << "the program ended without a second key";
    PressKey(window, "a");
    EXPECT_EQ(intro.Wait(), 0);
    EXPECT_EQ(x.IntroWindow(), 0U) << "the window stayed";
}

// ---- Pipes, files, the heap, the screenshot ---------------------------------

// Line ends and escape sequences stay as they are: the sign-off has no
// character below 20h but 00h, which goes out as a blank.
std::string Cp437AsUtf8(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        text += byte < 0x80 ? std::string(1, c) : Cp437ToUtf8(byte);
    }
    return text;
}

std::string WithoutCarriageReturns(std::string text) {
    std::erase(text, '\r');
    return text;
}

// What the native program writes into a pipe, in UTF-8, is what the .exe
// writes in code page 437, its lines ended Windows's way.
TEST(WinePipe, TheSignOffIsCodePage437TextAsColorSays) {
    for (const char* colour : {"--color=auto", "--color=always", "--color=never"}) {
        SCOPED_TRACE(colour);
        const ExeRun wine = RunExe({"--host", "headless", "--frames", "3", colour});
        const fs::path nativeOutput = machine->Folder() / "native-output";
        const pid_t native = Spawn({paths.native, "--host", "headless", "--frames", "3", colour},
                                   machine->Environment(), nativeOutput.string());
        ASSERT_EQ(WaitForExit(native), 0);
        EXPECT_EQ(wine.exitCode, 0);
        EXPECT_EQ(wine.output.find("\n\n"), std::string::npos) << "a line not ended by CR LF";
        EXPECT_EQ(Cp437AsUtf8(WithoutCarriageReturns(wine.output)), ReadFile(nativeOutput));
        EXPECT_EQ(wine.output.find('\x1b') != std::string::npos, std::string(colour) == "--color=always");
    }
}

// Too little heap: the line and 203, and no window ever opens.
TEST(WineHeap, TooLittlePrintsItsLineAndExits203WithNoWindow) {
    const XConnection x;
    ASSERT_TRUE(x.Open());
    const fs::path output = machine->Folder() / "heap-output";
    const pid_t pid = Spawn({"wine", paths.exe, "--heap", "127999"}, machine->Environment(), output.string());
    bool windowSeen = false;
    std::optional<int> code;
    for (const auto end = Clock::now() + 120s; !code && Clock::now() < end; code = ExitCodeNow(pid)) {
        windowSeen = windowSeen || x.IntroWindow() != 0;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 203);
    EXPECT_EQ(ReadFile(output), "Not enough memory: the intro needs 128000 bytes free.\r\n");
    EXPECT_FALSE(windowSeen);
}

// The same frame from the cross-built core and our PNG writer as from the
// native build.
TEST(WineScreenshot, HoldsTheSameFrameAsTheNativeBuild) {
    for (const int frame : {1, 40, 300}) {
        const fs::path shot = machine->Folder() / ("wine-" + std::to_string(frame) + ".png");
        const ExeRun wine =
            RunExe({"--host", "headless", "--frames", std::to_string(frame), "--screenshot", shot.string()});
        ASSERT_EQ(wine.exitCode, 0);
        const std::optional<IndexedPicture> picture = ReadIndexedPng(shot);
        ASSERT_TRUE(picture.has_value()) << "not a 320x200 indexed PNG: " << shot;
        const IndexedPicture native = NativeFrame(frame);
        EXPECT_EQ(picture->indices, native.indices) << "frame " << frame;
        EXPECT_EQ(picture->colours, native.colours) << "frame " << frame;
    }
}

// ---- What the Windows program offers ---------------------------------------------

// Its --help lists what it does and nothing it refuses: no callers over the
// wire, no recording.
TEST(WineHelp, ListsOnlyTheOptionsTheWindowsProgramTakes) {
    const ExeRun help = RunExe({"--help"});
    ASSERT_EQ(help.exitCode, 0);
    const std::vector<std::string_view> taken{"--host",  "--fps",        "--frames", "--heap", "--screenshot",
                                              "--scale", "--fullscreen", "--color",  "--help", "--version"};
    const std::regex listed(R"re(\n  (?:-[a-zA-Z], )?(--[a-z-]+))re");
    std::size_t count = 0;
    for (auto match = std::sregex_iterator(help.output.begin(), help.output.end(), listed);
         match != std::sregex_iterator(); ++match, ++count) {
        EXPECT_NE(std::find(taken.begin(), taken.end(), (*match)[1].str()), taken.end()) << (*match)[1];
    }
    EXPECT_EQ(count, taken.size()) << help.output;
    EXPECT_NE(help.output.find("Alt+Enter"), std::string::npos) << "how its window goes full screen";
    EXPECT_EQ(help.output.find("double click"), std::string::npos) << help.output;
    const std::vector<std::vector<std::string>> refused{
        {"--listen", "telnet://127.0.0.1:0"}, {"--inetd", "telnet"}, {"--door", "DOOR32.SYS"}, {"--record", "a.gif"}};
    for (const std::vector<std::string>& arguments : refused) {
        EXPECT_EQ(help.output.find(arguments[0]), std::string::npos) << arguments[0];
        EXPECT_EQ(RunExe(arguments).exitCode, 2) << arguments[0];
    }
}

// ---- The pace ----------------------------------------------------------------------

// From the window's first picture to its going, for a run of this many
// frames; 0 when it was not seen to appear and go.
double SecondsShown(int frames) {
    const XConnection x;
    Child intro(Spawn({"wine", paths.exe, "--frames", std::to_string(frames), "--scale", "1"}, machine->Environment(),
                      "/dev/null"));
    std::optional<Clock::time_point> appeared;
    std::optional<Clock::time_point> gone;
    for (const auto end = Clock::now() + 120s; !gone && intro.Running() && Clock::now() < end;) {
        const bool shown = x.IntroWindow() != 0;
        const auto now = Clock::now();
        if (shown && !appeared) {
            appeared = now;
        } else if (!shown && appeared) {
            gone = now;
        }
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(intro.Wait(), 0);
    return appeared && gone ? std::chrono::duration<double>(*gone - *appeared).count() : 0;
}

// The pacer never runs ahead of its deadlines, so the frames between the
// window's first picture and its going can never take less time than their
// periods, however loaded the machine; a stall only makes a run longer.
// That bound is checked. How close the pace comes to the VGA's is measured
// and reported, not asserted: the difference of a long run and a short one,
// which leaves out what opening and closing the window take (under wine
// without a window manager, closing it waits 2 s for one to answer).
TEST(WinePace, NeverRunsAheadOfTheVgasRefresh) {
    constexpr int Short = 71;
    constexpr int Long = 771;
    const double shortRun = SecondsShown(Short);
    const double longRun = SecondsShown(Long);
    ASSERT_GT(shortRun, 0) << "the window was not seen to appear and go";
    ASSERT_GT(longRun, 0) << "the window was not seen to appear and go";
    EXPECT_GE(longRun, (Long - 2) / VgaRefreshHz * 0.99) << "faster than the VGA's refresh";
    const double pace = (Long - Short) / (longRun - shortRun);
    std::printf(
        "[ measured ] %d frames shown in %.3f s, %d in %.3f s: %.3f frames a second (the VGA's: %.3f), "
        "%+.2f %%\n",
        Long, longRun, Short, shortRun, pace, VgaRefreshHz, (pace / VgaRefreshHz - 1) * 100);
    testing::Test::RecordProperty("frames_per_second", std::to_string(pace));
}

// ---- The release zip ----------------------------------------------------------------

TEST(WindowsRelease, TheZipHoldsTheExeAReadmeAndTheLicenceWithWindowsLineEnds) {
    const fs::path unpacked = machine->Folder() / "zip";
    fs::create_directories(unpacked);
    const std::string command = "cd " + Quoted(unpacked.string()) + " && unzip -q " + Quoted(paths.zip);
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"LICENSE.txt", "README.txt", "tarnwick-intro.exe"}));
    EXPECT_EQ(ReadFile(unpacked / "tarnwick-intro.exe"), ReadFile(paths.exe));
    EXPECT_LE(fs::file_size(paths.exe), 2U * 1024 * 1024);
    for (const char* text : {"README.txt", "LICENSE.txt"}) {
        const std::string contents = ReadFile(unpacked / text);
        EXPECT_GT(contents.size(), 500U) << text;
        const auto lineFeeds = std::count(contents.begin(), contents.end(), '\n');
        EXPECT_GT(lineFeeds, 10) << text;
        EXPECT_EQ(std::count(contents.begin(), contents.end(), '\r'), lineFeeds)
            << text << ": not every line ends in CR LF";
        EXPECT_EQ(contents.find("\r\r"), std::string::npos) << text;
    }
    EXPECT_EQ(WithoutCarriageReturns(ReadFile(unpacked / "LICENSE.txt")),
              ReadFile(fs::path(INTRO_SOURCE_DIR) / "LICENSE"));
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        (option == "--exe" ? paths.exe : option == "--native" ? paths.native : paths.zip) = argv[i + 1];
    }
    if (paths.exe.empty() || paths.native.empty() || paths.zip.empty()) {
        std::fputs("usage: wine_tests --exe TARNWICK-INTRO.EXE --native TARNWICK-INTRO --zip RELEASE.ZIP\n", stderr);
        return 2;
    }
    paths.exe = fs::absolute(paths.exe).string();
    paths.native = fs::absolute(paths.native).string();
    paths.zip = fs::absolute(paths.zip).string();
    machine = new WineMachine;
    testing::AddGlobalTestEnvironment(machine);
    return RUN_ALL_TESTS();
}
