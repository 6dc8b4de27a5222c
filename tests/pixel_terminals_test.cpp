// The intro in real terminals that draw pixels, under Xvfb: kitty (its
// graphics protocol), xterm as a VT340 and mlterm (sixel). A screenshot
// taken while the intro runs shows one of the intro's frames, scaled as the
// window scales it (the source pixel under each pixel's centre): exactly in
// kitty, within 1 per channel in sixel. A key ends it, and the screen left
// is the sign-off screen the headless host leaves in the same terminal,
// nothing of the picture on it. And tmux, which answers none of the
// questions, gets cells.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "picture/capture.h"
#include "picture/frame_scaler.h"
#include "tests/executable_run.h"
#include "tests/scripted_intro.h"
#include "tests/x_server.h"

extern char** environ;

namespace {

constexpr int ScreenWidth = 800;
constexpr int ScreenHeight = 600;
// Frames the intro may have reached when the screenshot is taken, at the
// slow pace the runs use so that no screenshot catches a frame half drawn.
constexpr int FramesLookedAt = 240;
constexpr const char* Pace = "4";

bool Installed(const std::string& program) {
    return RunShell("command -v '" + program + "' >/dev/null 2>&1 && echo yes").output == "yes\n";
}

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A process of the test's own, killed (with its process group) when done.
class Process {
public:
    Process(std::vector<std::string> argv, const std::vector<std::string>& extraEnvironment) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view variable = *entry;
            if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=")) {
                environment.emplace_back(variable);
            }
        }
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        const std::vector<char*> args = Pointers(argv);
        const std::vector<char*> env = Pointers(environment);
        EXPECT_EQ(posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), env.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~Process() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

private:
    pid_t pid_ = -1;
};

// An X server of the test's own, and its screen as 8-bit red, green,
// blue, row by row.
class Screen {
public:
    Screen() : server_(std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24") {}

    const std::string& Name() const { return server_.Name(); }

    std::vector<std::uint8_t> Screenshot() const {
        const ExecutableRun run = RunShell("DISPLAY=" + Name() + " import -window root -depth 8 rgb:- 2>/dev/null");
        return {run.output.begin(), run.output.end()};
    }

private:
    XServer server_;
};

using Rgb = std::array<int, 3>;

Rgb PixelAt(const std::vector<std::uint8_t>& shot, int x, int y) {
    const auto at = 3 * (static_cast<std::size_t>(y) * ScreenWidth + static_cast<std::size_t>(x));
    return {shot[at], shot[at + 1], shot[at + 2]};
}

struct Box {
    int left, top, width, height;
};

// Where the picture is: the rows and columns of the terminal's window with
// many pixels unlike its background (which is what the corner shows; a
// cursor is too small to count).
std::optional<Box> PictureBox(const std::vector<std::uint8_t>& shot, const Box& window) {
    constexpr int Many = 40;
    const Rgb background = PixelAt(shot, window.left + window.width - 1, window.top + window.height - 1);
    std::vector<int> rows(static_cast<std::size_t>(window.height));
    std::vector<int> columns(static_cast<std::size_t>(window.width));
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            if (PixelAt(shot, window.left + x, window.top + y) != background) {
                ++rows[static_cast<std::size_t>(y)];
                ++columns[static_cast<std::size_t>(x)];
            }
        }
    }
    const auto span = [](const std::vector<int>& counts) {
        const auto first = std::find_if(counts.begin(), counts.end(), [](int n) { return n >= Many; });
        const auto last = std::find_if(counts.rbegin(), counts.rend(), [](int n) { return n >= Many; });
        return std::pair<int, int>(static_cast<int>(first - counts.begin()), static_cast<int>(counts.rend() - last));
    };
    const auto [top, bottom] = span(rows);
    const auto [left, right] = span(columns);
    if (bottom <= top || right <= left) {
        return std::nullopt;
    }
    return Box{window.left + left, window.top + top, right - left, bottom - top};
}

const std::vector<Frame>& HeadlessFrames() {
    static const std::vector<Frame> frames = [] {
        std::vector<Frame> captured;
        intro_test::RunIntroFrames(FramesLookedAt, [&](int /*number*/, IntroState& /*state*/) {
            captured.push_back(CaptureDisplay(ViewAdapter()));
        });
        return captured;
    }();
    return frames;
}

// Which source pixel each of `size` target pixels shows, as the window's
// scaler picks it (the one under the target pixel's centre), and the one
// before it where the centre lies exactly on the line between the two and
// a GPU's sampler may take either.
struct Axis {
    std::vector<int> source;
    std::vector<int> otherwise;
};

Axis AxisOf(int size, int sourceSize) {
    Axis axis;
    for (int t = 0; t < size; ++t) {
        const int source = SourceUnderCentre(t, size, sourceSize);
        const bool onLine = (2LL * t + 1) * sourceSize % (2LL * size) == 0;
        axis.source.push_back(source);
        axis.otherwise.push_back(onLine && source > 0 ? source - 1 : source);
    }
    return axis;
}

bool Near(const Rgb& seen, const Frame& frame, int x, int y, int tolerance) {
    const DacColour& dac = frame.palette[frame.pixels[static_cast<std::size_t>(y * DisplayWidth + x)]];
    const Rgb want{DacTo8Bit(dac.red), DacTo8Bit(dac.green), DacTo8Bit(dac.blue)};
    for (std::size_t channel = 0; channel < 3; ++channel) {
        if (std::abs(seen[channel] - want[channel]) > tolerance) {
            return false;
        }
    }
    return true;
}

// Whether the box of the screenshot shows the frame scaled to its size: a
// pixel in every sixteenth row and column first, which tells most frames
// apart at once, then every pixel.
bool Shows(const std::vector<std::uint8_t>& shot, const Box& at, const Frame& frame, const Axis& across,
           const Axis& down, int tolerance) {
    const auto pixelShows = [&](int x, int y) {
        const Rgb seen = PixelAt(shot, at.left + x, at.top + y);
        const auto i = static_cast<std::size_t>(x);
        const auto j = static_cast<std::size_t>(y);
        return Near(seen, frame, across.source[i], down.source[j], tolerance) ||
               Near(seen, frame, across.otherwise[i], down.source[j], tolerance) ||
               Near(seen, frame, across.source[i], down.otherwise[j], tolerance) ||
               Near(seen, frame, across.otherwise[i], down.otherwise[j], tolerance);
    };
    for (const int step : {16, 1}) {
        for (int y = 0; y < at.height; y += step) {
            for (int x = 0; x < at.width; x += step) {
                if (!pixelShows(x, y)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// The headless frame the screenshot shows in the box, give or take a pixel
// or two at its edges; the frame's number, from 1, or 0.
int FrameShown(const std::vector<std::uint8_t>& shot, const Box& box, int tolerance) {
    constexpr int Slack = 2;
    for (int height = box.height - Slack; height <= box.height + Slack; ++height) {
        for (int width = box.width - Slack; width <= box.width + Slack; ++width) {
            const Axis across = AxisOf(width, DisplayWidth);
            const Axis down = AxisOf(height, DisplayHeight);
            for (int dy = -Slack; dy <= Slack; ++dy) {
                for (int dx = -Slack; dx <= Slack; ++dx) {
                    const Box at{box.left + dx, box.top + dy, width, height};
                    if (at.left < 0 || at.top < 0 || at.left + width > ScreenWidth || at.top + height > ScreenHeight) {
                        continue;
                    }
                    for (std::size_t f = 0; f < HeadlessFrames().size(); ++f) {
                        if (Shows(shot, at, HeadlessFrames()[f], across, down, tolerance)) {
                            return static_cast<int>(f) + 1;
                        }
                    }
                }
            }
        }
    }
    return 0;
}

struct TerminalCase {
    const char* name;
    std::vector<std::string> command;  // the terminal, up to the command it runs
    std::vector<std::string> environment;
    const char* windowClass;  // as xdotool finds the window
    int tolerance;            // per channel
};

void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }

class PixelTerminal : public testing::TestWithParam<TerminalCase> {
protected:
    void SetUp() override {
        const std::string program = GetParam().command.front();
        for (const std::string& needed :
             {std::string("Xvfb"), std::string("xdotool"), std::string("import"), program}) {
            if (!Installed(needed)) {
                GTEST_SKIP() << "needs " << needed << " (Debian packages xvfb, xdotool, imagemagick and the terminal)";
            }
        }
        folder_ = std::filesystem::temp_directory_path() /
                  ("intro-pixels-" + std::string(GetParam().name) + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The terminal running a shell command line; it stays open after.
    std::unique_ptr<Process> Open(const Screen& display, const std::string& line) const {
        std::vector<std::string> argv = GetParam().command;
        argv.insert(argv.end(), {"sh", "-c", line + "; sleep 120"});
        std::vector<std::string> environment = GetParam().environment;
        environment.push_back("DISPLAY=" + display.Name());
        return std::make_unique<Process>(argv, environment);
    }

    // Screenshots until two in a row are the same: the terminal has drawn
    // all it was sent.
    static std::vector<std::uint8_t> SettledScreen(const Screen& display) {
        std::vector<std::uint8_t> last = display.Screenshot();
        for (int tries = 0; tries < 60; ++tries) {
            Pause(300);
            std::vector<std::uint8_t> next = display.Screenshot();
            if (next == last && !next.empty()) {
                return next;
            }
            last = std::move(next);
        }
        ADD_FAILURE() << "the screen never settled";
        return last;
    }

    // Whether the screen comes to be `wanted` and stays so: a terminal
    // drawing on software OpenGL on a busy machine may hold a stale picture
    // for longer than SettledScreen's two looks apart, so it is watched
    // until two looks in a row match, or the same 18 s pass.
    static bool ScreenBecomes(const Screen& display, const std::vector<std::uint8_t>& wanted) {
        bool matched = false;
        for (int tries = 0; tries < 60; ++tries) {
            const bool matches = display.Screenshot() == wanted;
            if (matches && matched) {
                return true;
            }
            matched = matches;
            Pause(300);
        }
        return false;
    }

    // Where two screenshots differ, as x, y, width and height, to say what
    // a failure left on the screen.
    static std::string DifferingArea(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        if (a.size() != b.size()) {
            return "all of it (a screenshot failed)";
        }
        int left = ScreenWidth;
        int top = ScreenHeight;
        int right = -1;
        int bottom = -1;
        for (std::size_t at = 0; at < a.size(); ++at) {
            if (a[at] != b[at]) {
                const int pixel = static_cast<int>(at / 3);
                left = std::min(left, pixel % ScreenWidth);
                right = std::max(right, pixel % ScreenWidth);
                top = std::min(top, pixel / ScreenWidth);
                bottom = std::max(bottom, pixel / ScreenWidth);
            }
        }
        return right < 0 ? "nowhere now" : std::to_string(left) + "," + std::to_string(top) + " " +
                                                  std::to_string(right - left + 1) + "x" +
                                                  std::to_string(bottom - top + 1);
    }

    bool WaitForFile(const std::filesystem::path& path) const {
        for (int tries = 0; tries < 200 && !std::filesystem::exists(path); ++tries) {
            Pause(100);
        }
        return std::filesystem::exists(path);
    }

    static std::string Quoted(const std::filesystem::path& path) {
        std::string quoted(1, '\'');
        quoted.append(path.string());
        quoted.push_back('\'');
        return quoted;
    }

    // The terminal's window, inside its edges.
    Box Window(const Screen& display) const {
        const ExecutableRun run = RunShell("DISPLAY=" + display.Name() +
                                           " timeout 20 xdotool search --sync --onlyvisible "
                                           "--class " +
                                           GetParam().windowClass + " getwindowgeometry --shell 2>/dev/null");
        const auto value = [&](const std::string& key) {
            const std::size_t at = run.output.find(key + "=");
            return at == std::string::npos ? 0 : std::stoi(run.output.substr(at + key.size() + 1));
        };
        constexpr int Edge = 3;
        return Box{value("X") + Edge, value("Y") + Edge, value("WIDTH") - 2 * Edge, value("HEIGHT") - 2 * Edge};
    }

    // The window given the keyboard (there is no window manager to): a
    // terminal draws its cursor otherwise then.
    void Focus(const Screen& display) const {
        RunShell("DISPLAY=" + display.Name() + " timeout 20 xdotool search --sync --onlyvisible --class " +
                 GetParam().windowClass + " windowfocus --sync 2>/dev/null");
    }

    void PressSpace(const Screen& display) const {
        RunShell("DISPLAY=" + display.Name() + " timeout 20 xdotool search --sync --onlyvisible --class " +
                 GetParam().windowClass + " windowfocus --sync key space 2>/dev/null");
    }

    std::filesystem::path folder_;
};

TEST_P(PixelTerminal, ShowsAFrameOfTheIntroAndLeavesTheSignOffScreenClean) {
    const TerminalCase& c = GetParam();
    const std::string intro = std::string("'") + INTRO_EXECUTABLE + "'";
    // The sign-off screen as the headless host leaves it in this terminal.
    std::vector<std::uint8_t> signOff;
    {
        const Screen display;
        const auto done = folder_ / "headless-done";
        const auto terminal = Open(display, intro + " --host headless --frames 1; touch " + Quoted(done));
        ASSERT_TRUE(WaitForFile(done));
        Focus(display);
        signOff = SettledScreen(display);
    }
    const Screen display;
    const auto status = folder_ / "status";
    const auto terminal = Open(display, intro + " --host terminal --fps " + Pace + "; echo $? > " + Quoted(status));
    const Box window = Window(display);
    ASSERT_GT(window.width, 100);
    Focus(display);
    int shown = 0;
    for (int tries = 0; tries < 40 && shown == 0; ++tries) {
        Pause(250);
        const std::vector<std::uint8_t> shot = display.Screenshot();
        if (shot.size() != 3U * ScreenWidth * ScreenHeight) {
            continue;
        }
        const std::optional<Box> box = PictureBox(shot, window);
        if (box && box->width > 100 && box->height > 75) {
            shown = FrameShown(shot, *box, c.tolerance);
        }
    }
    EXPECT_GT(shown, 0) << "no screenshot showed one of the intro's first " << FramesLookedAt << " frames";
    PressSpace(display);
    ASSERT_TRUE(WaitForFile(status)) << "the key did not end the intro";
    Pause(200);
    EXPECT_EQ(ReadFile(status), "0\n");
    EXPECT_TRUE(ScreenBecomes(display, signOff))
        << "the screen after the intro is not the sign-off screen alone: it differs at "
        << DifferingArea(display.Screenshot(), signOff);
}

// Each terminal's own font; its background a colour no DAC value makes
// (18, 52, 86 lie between the levels of 6-bit values), so that the
// picture's edges never pass for it; kitty on Mesa's software OpenGL, its
// cursor steady so that screenshots agree.
INSTANTIATE_TEST_SUITE_P(
    Terminals, PixelTerminal,
    testing::Values(TerminalCase{"Kitty",
                                 {"kitty", "--config", "NONE", "-o", "background=#123456", "-o",
                                  "cursor_blink_interval=0", "-o", "initial_window_width=640", "-o",
                                  "initial_window_height=480", "-o", "remember_window_size=no", "-o",
                                  "enable_audio_bell=no"},
                                 {"LIBGL_ALWAYS_SOFTWARE=1", "LC_ALL=C.UTF-8"},
                                 "kitty",
                                 0},
                    TerminalCase{"Xterm",
                                 {"xterm", "-ti", "vt340", "-bg", "#123456", "-geometry", "100x36+0+0", "-e"},
                                 {"LC_ALL=C.UTF-8"},
                                 "xterm",
                                 1},
                    TerminalCase{"Mlterm",
                                 {"mlterm", "--sbmod=none", "--bg=#123456", "-g", "80x26+0+0", "-e"},
                                 {"LC_ALL=C.UTF-8"},
                                 "mlterm",
                                 1}),
    [](const testing::TestParamInfo<TerminalCase>& param) { return std::string(param.param.name); });

// tmux answers none of the questions: the picture is cells, block symbols
// and no image, in the bytes the intro writes to its pane.
TEST(PixelTerminalFallback, TmuxGetsCells) {
    if (!Installed("tmux")) {
        GTEST_SKIP() << "needs tmux";
    }
    const std::string server = "intro-pixels-" + std::to_string(getpid());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / server;
    std::filesystem::create_directories(folder);
    const std::string bytes = (folder / "bytes").string();
    const std::string done = (folder / "done").string();
    const std::string tmux = "tmux -L " + server + " -f /dev/null ";
    RunShell(tmux + "new-session -d -x 120 -y 40 'sleep 1; LC_ALL=C.UTF-8 " + INTRO_EXECUTABLE +
             " --host terminal --frames 40; touch " + done + "; sleep 60'");
    RunShell(tmux + "pipe-pane -o 'cat > " + bytes + "'");
    for (int tries = 0; tries < 200 && !std::filesystem::exists(done); ++tries) {
        Pause(100);
    }
    RunShell(tmux + "kill-server");
    EXPECT_TRUE(std::filesystem::exists(done));
    const std::string written = ReadFile(bytes);
    EXPECT_NE(written.find("\xe2\x96"), std::string::npos) << "block symbols";
    EXPECT_EQ(written.find("\x1b_Ga=T"), std::string::npos);
    EXPECT_EQ(written.find("\x1bP0;1;0q"), std::string::npos);
    std::filesystem::remove_all(folder);
}

}  // namespace
