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

#include "session/hosts.h"
#include "posix/output_file.h"
#include "seam/refresh.h"
#include "seam/program.h"
#include "recorders/recorder.h"
#include "session/session.h"
#include "posix/standard_streams.h"
#include "picture/text_screen.h"
#include "intro/driver.h"
#include "platform/heap.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

constexpr std::string_view UsageStart =
    "The Tarnwickgallopade BBS advertisement intro: fire, logo, scrolling message\n"
    "and a spinning sword on an emulated VGA PC. A key press ends it and leaves\n"
    "the board's sign-off screen in the terminal.\n"
    "\n"
    "  --host NAME          where to show it (default: the first of these that\n"
    "                       can run here, headless aside):\n";

constexpr std::string_view UsageRest =
    "  --fps N              frames per second, 0 or from 1 to 10000 (default\n"
    "                       70.086, the VGA's refresh, in the window and the\n"
    "                       terminal; 0, as fast as the machine allows, headless)\n"
    "  --frames N           after the N-th frame a key goes down\n"
    "  --heap BYTES         free heap of the emulated PC (default 655360)\n"
    "  --screenshot FILE    save the last frame shown as a PNG (the name must end\n"
    "                       in .png)\n"
    "  --record FILE        record every frame shown; the extension picks the\n"
    "                       format: .gif, .mkv (lossless), .mp4 or .webm\n"
    "  --color[=WHEN]       colour the sign-off screen: auto (on a terminal,\n"
    "                       unless NO_COLOR is set), always or never\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n";

[[noreturn]] void ShowUsage() {
    std::string usage = std::string("Usage: ") + ProgramName + " [OPTION]...\n";
    usage += UsageStart;
    usage += HostsUsage();
    usage += UsageRest;
    std::fputs(usage.c_str(), stdout);
    std::exit(0);
}

[[noreturn]] void ShowVersion() {
    std::printf("%s %s\n", ProgramName, ProgramVersion);
    std::exit(0);
}

struct Options {
    const HostKind* host = nullptr;         // nullptr: the best the machine offers
    std::optional<double> framesPerSecond;  // empty: the host's own pace
    HostSettings settings;
    SessionOptions session{0, DefaultHeapBytes, nullptr};
    std::unique_ptr<OutputFile> screenshot;
    std::unique_ptr<OutputFile> record;
};

[[noreturn]] void Refuse(const std::string& message) {
    Complain(message + " (try '" + std::string(ProgramName) + " --help')");
    std::exit(ExitUsage);
}

// "1 to 16", or "1 or more" when there is no bound worth naming.
std::string RangeOf(std::uint64_t least, std::uint64_t most) {
    return most == UINT64_MAX ? std::to_string(least) + " or more"
                              : std::to_string(least) + " to " + std::to_string(most);
}

std::uint64_t ParseCount(std::string_view text, const char* option, std::uint64_t least, std::uint64_t most) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < least || value > most) {
        Refuse("bad value '" + std::string(text) + "' for " + option + " (" + RangeOf(least, most) + ")");
    }
    return value;
}

double ParseRate(std::string_view text, const char* option) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) || !PaceAllowed(value)) {
        Refuse("bad value '" + std::string(text) + "' for " + option + " (0, or " +
               RangeOf(static_cast<std::uint64_t>(SlowestPace), static_cast<std::uint64_t>(FastestPace)) + ")");
    }
    return value;
}

// A number in the range the host list gives the option.
int ParseHostCount(std::string_view text, const char* option) {
    const auto& facts = *FindHostOption(option);
    return static_cast<int>(ParseCount(text, option, facts.least, facts.most));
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

const HostKind* ParseHost(std::string_view name) {
    const HostKind* kind = FindHostKind(name);
    if (kind == nullptr) {
        Refuse("unknown host '" + std::string(name) + "' (" + HostNames() + ")");
    }
    return kind;
}

ColourChoice ParseColour(const char* when) {
    const std::string_view choice = when != nullptr ? when : "always";
    if (choice == "auto") {
        return ColourChoice::Auto;
    }
    if (choice == "always") {
        return ColourChoice::Always;
    }
    if (choice != "never") {
        Refuse("bad value '" + std::string(choice) + "' for --color (auto, always or never)");
    }
    return ColourChoice::Never;
}

// Known before anything runs or any file is made.
RecordingFormat ParseRecordingFormat(std::string_view path) {
    const std::optional<RecordingFormat> format = RecordingFormatFor(path);
    if (!format) {
        Refuse("cannot record to '" + std::string(path) + "': the name must end in .gif, .mkv, .mp4 or .webm");
    }
    std::string whyNot;
    if (!RecordingFormatAvailable(*format, whyNot)) {
        Refuse("cannot record to '" + std::string(path) + "': " + whyNot);
    }
    return *format;
}

void CheckScreenshotName(std::string_view path) {
    if (!path.ends_with(".png")) {
        Refuse("cannot save a screenshot to '" + std::string(path) + "': the name must end in .png");
    }
}

// Only a temporary file beside the path is made now; the path itself keeps
// what it holds until the run has finished its file. A well-formed command
// line that names a place where no file can be made fails as a file that
// cannot be written later does.
std::unique_ptr<OutputFile> OpenForWriting(const char* path, const char* option) {
    auto file = std::make_unique<OutputFile>(path);
    if (file->Stream() == nullptr) {
        Complain(std::string("cannot write '") + path + "' for " + option + ": " + file->Error());
        std::exit(ExitFailure);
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
    ColourOption,
    HelpOption,
    VersionOption,
};

// optopt holds a short option's letter, or the value of a long option given
// a value it does not take; 0 for an unknown long option. The argument
// getopt stopped at is the one that was wrong.
[[noreturn]] void RefuseUnknown(const char* argument) {
    const std::string given(argument);
    if (optopt >= HostOption && optopt <= VersionOption) {
        Refuse("option '" + given.substr(0, given.find('=')) + "' takes no value");
    }
    if (optopt != 0 && !given.starts_with("--")) {
        Refuse(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
    }
    Refuse("unknown option '" + given + "'");
}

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
        {"color", optional_argument, nullptr, ColourOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    const char* screenshotPath = nullptr;
    const char* recordPath = nullptr;
    opterr = 0;
    int id = 0;
    int index = 0;
    // The leading ':' tells a missing value (':') from an unknown option ('?').
    while ((id = getopt_long(argc, argv, ":hV", longOptions, &index)) != -1) {
        const std::string_view value = optarg != nullptr ? optarg : "";
        if (optarg != nullptr && value.empty()) {
            Refuse(std::string("bad value '' for --") + longOptions[index].name);
        }
        switch (id) {
            case HostOption: options.host = ParseHost(value); break;
            case FpsOption: options.framesPerSecond = ParseRate(value, "--fps"); break;
            case FramesOption: options.session.frames = ParseCount(value, "--frames", 1, UINT64_MAX); break;
            case HeapOption: options.session.heapBytes = ParseCount(value, "--heap", 0, LargestHeapBytes); break;
            case ScreenshotOption:
                screenshotPath = optarg;
                CheckScreenshotName(value);
                break;
            case RecordOption:
                recordPath = optarg;
                options.session.recordFormat = ParseRecordingFormat(value);
                break;
            case ScaleOption: options.settings.scale = ParseHostCount(value, "--scale"); break;
            case FullscreenOption: options.settings.fullscreen = true; break;
            case SymbolsOption: options.settings.symbols = ParseSymbols(value); break;
            case ColourOption: options.session.colour = ParseColour(optarg); break;
            case 'h':
            case HelpOption: ShowUsage();
            case 'V':
            case VersionOption: ShowVersion();
            case ':': Refuse(std::string("option '") + argv[optind - 1] + "' needs a value");
            default: RefuseUnknown(argv[optind - 1]);
        }
    }
    if (optind < argc) {
        Refuse(std::string("unexpected argument '") + argv[optind] + "'");
    }
    if (screenshotPath != nullptr && recordPath != nullptr && SameFile(screenshotPath, recordPath)) {
        Refuse(std::string("--screenshot and --record both name '") + recordPath + "'");
    }
    if (screenshotPath != nullptr) {
        options.screenshot = OpenForWriting(screenshotPath, "--screenshot");
        options.session.screenshot = options.screenshot.get();
    }
    if (recordPath != nullptr) {
        options.record = OpenForWriting(recordPath, "--record");
        options.session.record = options.record.get();
    }
    return options;
}

// The first host of the list that may be chosen automatically and can run
// here: a window when a display is there, otherwise the terminal the intro
// was started from.
const HostKind& ChooseHost() {
    std::string reasons;
    for (const HostKind& kind : HostKinds()) {
        std::string whyNot;
        if (kind.chosenAutomatically) {
            if (kind.availableHere(whyNot)) {
                return kind;
            }
            reasons += (reasons.empty() ? "" : "; ") + std::string(kind.name) + ": " + whyNot;
        }
    }
    Complain("nowhere to show the intro (" + reasons + "); try --host headless");
    std::exit(ExitUsage);
}

// "--host a or --host b": every host but the one that cannot run.
std::string OtherHosts(const HostKind& kind) {
    std::string others;
    for (const HostKind& other : HostKinds()) {
        if (&other != &kind) {
            others += (others.empty() ? "--host " : " or --host ") + std::string(other.name);
        }
    }
    return others;
}

void CheckAvailable(const HostKind& kind) {
    std::string whyNot;
    if (!kind.availableHere(whyNot)) {
        Complain("cannot use the " + std::string(kind.name) + " host: " + whyNot + "; try " + OtherHosts(kind));
        std::exit(ExitUsage);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened, so none can take a standard descriptor.
    MakeStandardDescriptorsValid();
    CheckStandardOutputAtExit();
    Options options = ParseOptions(argc, argv);
    if (options.host != nullptr) {
        CheckAvailable(*options.host);
    }
    const HostKind& kind = options.host != nullptr ? *options.host : ChooseHost();
    options.settings.framesPerSecond = options.framesPerSecond.value_or(kind.defaultFramesPerSecond);
    options.session.framesPerSecond = options.settings.framesPerSecond;
    const std::unique_ptr<Host> host = kind.make(options.settings);
    const Session session(*host, options.session);
    RunIntro();
}
