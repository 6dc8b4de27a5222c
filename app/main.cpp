// The intro's command line: picks a host, sets up the emulated PC and runs
// the intro on it.
#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/headless.h"
#include "host/pace.h"
#include "host/session.h"
#include "host/terminal.h"
#include "host/window.h"
#include "platform/heap.h"

namespace {

constexpr int ExitUsage = 2;
constexpr std::size_t LargestHeap = std::size_t{1} << 30;
constexpr double FastestPace = 10000;
constexpr std::uint64_t LargestScale = 16;

const char* const Usage =
    "Usage: intro [OPTION]...\n"
    "The Tarnwickgallopade BBS advertisement intro: fire, logo, scrolling message\n"
    "and a spinning sword on an emulated VGA PC. A key press ends it and leaves\n"
    "the board's sign-off screen in the terminal.\n"
    "\n"
    "  --host NAME          where to show it: window, terminal or headless\n"
    "                       (default: a window when there is a display, else\n"
    "                       the terminal)\n"
    "  --scale N            the window starts at 320N x 240N pixels (default 3)\n"
    "  --fullscreen         the window fills the desktop\n"
    "  --symbols SET        what the terminal draws cells with: half (half\n"
    "                       blocks), blocks (halves, quadrants and eighths, the\n"
    "                       default) or sextant (blocks and sextants, for fonts\n"
    "                       that have them)\n"
    "  --fps N              frames per second (default 70.086, the VGA's refresh,\n"
    "                       in the window and the terminal; 0, as fast as the\n"
    "                       machine allows, headless)\n"
    "  --frames N           after the N-th frame a key goes down\n"
    "  --heap BYTES         free heap of the emulated PC (default 655360)\n"
    "  --screenshot FILE    save the last frame shown as a PNG\n"
    "  --record FILE        record every frame shown as an animated GIF\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n";

struct Options {
    std::string host;                       // empty: the best the machine offers
    std::optional<double> framesPerSecond;  // empty: the host's own pace
    WindowSettings window;
    SymbolSet symbols = SymbolSet::Blocks;
    SessionOptions session{0, DefaultHeapBytes, nullptr};
};

[[noreturn]] void Refuse(const std::string& message) {
    std::fprintf(stderr, "intro: %s (try 'intro --help')\n", message.c_str());
    std::exit(ExitUsage);
}

std::uint64_t ParseCount(std::string_view text, const char* option, std::uint64_t least, std::uint64_t most) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < least || value > most) {
        Refuse("bad value '" + std::string(text) + "' for " + option);
    }
    return value;
}

double ParseRate(std::string_view text, const char* option) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || value < 0 ||
        value > FastestPace) {
        Refuse("bad value '" + std::string(text) + "' for " + option);
    }
    return value;
}

SymbolSet ParseSymbols(std::string_view text) {
    if (text == "half") {
        return SymbolSet::Halves;
    }
    if (text == "blocks") {
        return SymbolSet::Blocks;
    }
    if (text != "sextant") {
        Refuse("bad value '" + std::string(text) + "' for --symbols (half, blocks or sextant)");
    }
    return SymbolSet::Sextants;
}

std::FILE* OpenForWriting(const char* path, const char* option) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        Refuse(std::string("cannot write '") + path + "' for " + option);
    }
    return file;
}

enum OptionId {
    HostOption = 1,
    FpsOption,
    FramesOption,
    HeapOption,
    ScreenshotOption,
    RecordOption,
    ScaleOption,
    FullscreenOption,
    SymbolsOption,
    HelpOption,
    VersionOption,
};

Options ParseOptions(int argc, char** argv) {
    static const option longOptions[] = {
        {"host", required_argument, nullptr, HostOption},
        {"fps", required_argument, nullptr, FpsOption},
        {"frames", required_argument, nullptr, FramesOption},
        {"heap", required_argument, nullptr, HeapOption},
        {"screenshot", required_argument, nullptr, ScreenshotOption},
        {"record", required_argument, nullptr, RecordOption},
        {"scale", required_argument, nullptr, ScaleOption},
        {"fullscreen", no_argument, nullptr, FullscreenOption},
        {"symbols", required_argument, nullptr, SymbolsOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    const char* screenshotPath = nullptr;
    const char* recordPath = nullptr;
    opterr = 0;
    int id = 0;
    while ((id = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        switch (id) {
            case HostOption: options.host = optarg; break;
            case FpsOption: options.framesPerSecond = ParseRate(optarg, "--fps"); break;
            case FramesOption: options.session.frames = ParseCount(optarg, "--frames", 1, UINT64_MAX); break;
            case HeapOption: options.session.heapBytes = ParseCount(optarg, "--heap", 0, LargestHeap); break;
            case ScreenshotOption: screenshotPath = optarg; break;
            case RecordOption: recordPath = optarg; break;
            case ScaleOption:
                options.window.scale = static_cast<int>(ParseCount(optarg, "--scale", 1, LargestScale));
                break;
            case FullscreenOption: options.window.fullscreen = true; break;
            case SymbolsOption: options.symbols = ParseSymbols(optarg); break;
            case HelpOption: std::fputs(Usage, stdout); std::exit(0);
            case VersionOption: std::puts("intro 1.0.0"); std::exit(0);
            default:
                Refuse(optopt != 0 ? std::string("option '") + argv[optind - 1] + "' needs a value"
                                   : std::string("unknown option '") + argv[optind - 1] + "'");
        }
    }
    if (optind < argc) {
        Refuse(std::string("unexpected argument '") + argv[optind] + "'");
    }
    if (!options.host.empty() && options.host != "headless" && options.host != "terminal" &&
        options.host != "window") {
        Refuse("unknown host '" + options.host + "'");
    }
    if (screenshotPath != nullptr) {
        options.session.screenshot = OpenForWriting(screenshotPath, "--screenshot");
    }
    if (recordPath != nullptr) {
        options.session.record = OpenForWriting(recordPath, "--record");
    }
    return options;
}

[[noreturn]] void RunOn(Host& host, const Options& options, double framesPerSecond) {
    SessionOptions session = options.session;
    session.framesPerSecond = framesPerSecond;
    RunSession(host, session);
}

[[noreturn]] void RunInTerminal(const Options& options) {
    const double pace = options.framesPerSecond.value_or(VgaRefreshHz);
    TerminalHost host(pace, options.symbols);
    RunOn(host, options, pace);
}

std::unique_ptr<Host> TryWindow(const Options& options, std::string& whyNot) {
    WindowSettings settings = options.window;
    settings.framesPerSecond = options.framesPerSecond.value_or(VgaRefreshHz);
    return TryOpenWindowHost(settings, whyNot);
}

[[noreturn]] void RunInWindow(const Options& options) {
    std::string whyNot;
    const std::unique_ptr<Host> host = TryWindow(options, whyNot);
    if (host == nullptr) {
        std::fprintf(stderr, "intro: cannot open a window: %s; try --host terminal or --host headless\n",
                     whyNot.c_str());
        std::exit(ExitUsage);
    }
    RunOn(*host, options, options.framesPerSecond.value_or(VgaRefreshHz));
}

[[noreturn]] void RunHeadless(const Options& options) {
    const double pace = options.framesPerSecond.value_or(0);
    HeadlessHost host(pace);
    RunOn(host, options, pace);
}

// A window when a display is there, otherwise the terminal the intro was
// started from.
[[noreturn]] void RunOnWhatIsThere(const Options& options) {
    std::string whyNot;
    if (const std::unique_ptr<Host> window = TryWindow(options, whyNot)) {
        RunOn(*window, options, options.framesPerSecond.value_or(VgaRefreshHz));
    }
    if (TerminalHostAvailable()) {
        RunInTerminal(options);
    }
    std::fputs("intro: no display for a window and no terminal to draw in; try --host headless\n", stderr);
    std::exit(ExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.host == "window") {
        RunInWindow(options);
    }
    if (options.host == "terminal") {
        if (!TerminalHostAvailable()) {
            std::fputs("intro: --host terminal needs standard input and output to be a terminal "
                       "(try --host headless)\n",
                       stderr);
            std::exit(ExitUsage);
        }
        RunInTerminal(options);
    }
    if (options.host == "headless") {
        RunHeadless(options);
    }
    RunOnWhatIsThere(options);
}
