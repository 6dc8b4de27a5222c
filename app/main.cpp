// The intro's command line: picks a host, sets up the emulated PC and runs
// the intro on it.
#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "posix/output_file.h"
#include "posix/standard_streams.h"
#include "recorders/recorder.h"
#include "seam/program.h"
#include "session/hosts.h"
#include "session/native_run.h"
#include "session/remote_run.h"
#include "session/settings.h"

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

// Each build lists what it does: the Windows program serves no callers and
// records nothing, and its help says nothing of either.
constexpr std::string_view UsageShown =
    "  --fps N              frames per second, 0 or from 1 to 10000 (default\n"
    "                       70.086, the VGA's refresh, in the window and the\n"
    "                       terminal; 0, as fast as the machine allows, headless)\n"
    "  --frames N           after the N-th frame a key goes down\n"
    "  --heap BYTES         free heap of the emulated PC (default 655360)\n"
    "  --screenshot FILE    save the last frame shown as a PNG (the name must end\n"
    "                       in .png)\n";

constexpr std::string_view UsageRecord =
    "  --record FILE        record every frame shown; the extension picks the\n"
    "                       format: .gif, .mkv (lossless), .mp4 or .webm\n";

constexpr std::string_view UsageColour =
    "  --color[=WHEN]       colour the sign-off screen: auto (on a terminal,\n"
    "                       unless NO_COLOR is set), always or never\n";

constexpr std::string_view UsageCallers =
    "\n"
    "Callers over the wire (each caller's show runs in a process of its own):\n"
    "  --listen URL         serve a show to every caller of telnet://ADDRESS:PORT\n"
    "                       or ssh://ADDRESS:PORT (an IPv6 address in [ ])\n"
    "  --inetd PROTOCOL     serve one caller on standard input and output\n"
    "                       (inetd, or systemd's Accept=yes); PROTOCOL: telnet\n"
    "                       or ssh\n"
    "  --host-key FILE      the SSH server's private key (default: an Ed25519 key\n"
    "                       made at the first start, kept in\n"
    "                       $XDG_STATE_HOME/tarnwick-intro/)\n"
    "  --proxy-protocol     each connection starts with a PROXY v1 or v2 header\n"
    "                       (behind a load balancer); without one it is refused\n"
    "  --door FILE          run as a board's door from its DOOR32.SYS or DOOR.SYS\n"
    "  --charset SET        the caller's characters: auto (from what the terminal\n"
    "                       says), cp437 (the board look) or utf-8\n"
    "  --board-colours COLOURS\n"
    "                       the board look's colours: auto (iCE colours on\n"
    "                       CTerm, otherwise 16), 16, ice or 24bit\n"
    "  --max-callers N      callers at once (default 64)\n"
    "  --max-per-address N  callers at once from one address (default 3)\n"
    "  --longest MINUTES    then the sign-off and the hang-up (default 10)\n"
    "  --user NAME          who a server started as root runs the shows as\n"
    "                       (default nobody)\n";

constexpr std::string_view UsageEnd =
    "\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n";

[[noreturn]] void ShowUsage() {
    std::string usage = std::string("Usage: ") + ProgramName + " [OPTION]...\n";
    usage += UsageStart;
    usage += HostsUsage();
    usage += UsageShown;
    if constexpr (ProgramRecords) {
        usage += UsageRecord;
    }
    usage += UsageColour;
    if constexpr (ProgramServesCallers) {
        usage += UsageCallers;
    }
    usage += UsageEnd;
    std::fputs(usage.c_str(), stdout);
    std::exit(0);
}

[[noreturn]] void ShowVersion() {
    std::printf("%s %s\n", ProgramName, ProgramVersion);
    std::exit(0);
}

struct Options {
    const HostKind* host = nullptr;  // nullptr: the best the machine offers
    Settings settings;
    RunFiles files;
    std::unique_ptr<OutputFile> screenshot;
    std::unique_ptr<OutputFile> record;
};

[[noreturn]] void Refuse(const std::string& message) {
    Complain(message + " (try '" + std::string(ProgramName) + " --help')");
    std::exit(ExitUsage);
}

const HostKind* ParseHost(std::string_view name) {
    const HostKind* kind = FindHostKind(name);
    if (kind == nullptr) {
        Refuse("unknown host '" + std::string(name) + "' (" + HostNames() + ")");
    }
    return kind;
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
// what it holds until the run has finished its file. A right command line
// that names a place where no file can be made fails as a file that cannot
// be written later does.
std::unique_ptr<OutputFile> OpenForWriting(const std::string& path, const char* option) {
    auto file = std::make_unique<OutputFile>(path);
    if (file->Stream() == nullptr) {
        Complain("cannot write '" + path + "' for " + option + ": " + file->Error());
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
    PixelsOption,
    ColourOption,
    DepthOption,
    SizeOption,
    ListenOption,
    InetdOption,
    ProxyProtocolOption,
    DoorOption,
    CharsetOption,
    BoardColoursOption,
    MaxCallersOption,
    MaxPerAddressOption,
    LongestOption,
    UserOption,
    HostKeyOption,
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

// The value goes to the one parser of settings, which the page's address
// parameters also go through.
void Take(Settings& settings, std::string_view name, std::string_view value) {
    std::string problem;
    if (TakeSetting(settings, SettingSource::CommandLine, name, value, problem) != SettingTaken::Taken) {
        Refuse(problem);
    }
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
        {"pixels", required_argument, nullptr, PixelsOption},
        {"color", optional_argument, nullptr, ColourOption},
        {"depth", required_argument, nullptr, DepthOption},
        {"size", required_argument, nullptr, SizeOption},
        {"listen", required_argument, nullptr, ListenOption},
        {"inetd", required_argument, nullptr, InetdOption},
        {"proxy-protocol", no_argument, nullptr, ProxyProtocolOption},
        {"door", required_argument, nullptr, DoorOption},
        {"charset", required_argument, nullptr, CharsetOption},
        {"board-colours", required_argument, nullptr, BoardColoursOption},
        {"max-callers", required_argument, nullptr, MaxCallersOption},
        {"max-per-address", required_argument, nullptr, MaxPerAddressOption},
        {"longest", required_argument, nullptr, LongestOption},
        {"user", required_argument, nullptr, UserOption},
        {"host-key", required_argument, nullptr, HostKeyOption},
        {"help", no_argument, nullptr, HelpOption},
        {"version", no_argument, nullptr, VersionOption},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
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
            case 'h':
            case HelpOption: ShowUsage();
            case 'V':
            case VersionOption: ShowVersion();
            case ':': Refuse(std::string("option '") + argv[optind - 1] + "' needs a value");
            case '?': RefuseUnknown(argv[optind - 1]);
            default:
                Take(options.settings, longOptions[index].name, value);
                // Known at once, as the order of the complaints follows the options'.
                if (id == HostOption) {
                    options.host = ParseHost(value);
                } else if (id == RecordOption) {
                    options.files.recordFormat = ParseRecordingFormat(value);
                } else if (id == ScreenshotOption) {
                    CheckScreenshotName(value);
                }
        }
    }
    if (optind < argc) {
        Refuse(std::string("unexpected argument '") + argv[optind] + "'");
    }
    const Settings& settings = options.settings;
    const RemoteSettings& remote = settings.remote;
    const int waysIn = (remote.listen.empty() ? 0 : 1) + (remote.inetd.empty() ? 0 : 1) + (remote.door.empty() ? 0 : 1);
    if (waysIn > 1) {
        Refuse("--listen, --inetd and --door are one each: give only one");
    }
    if (!remote.hostKey.empty() && !remote.listen.starts_with("ssh://") && remote.inetd != "ssh") {
        Refuse("--host-key goes with --listen ssh://ADDRESS:PORT or --inetd ssh");
    }
    if (remote.proxyProtocol && remote.listen.empty()) {
        Refuse("--proxy-protocol goes with --listen");
    }
    if (remote.Any() && (options.host != nullptr || !settings.screenshot.empty() || !settings.record.empty())) {
        Refuse("a show for callers takes no --host, --screenshot or --record");
    }
    if (!settings.screenshot.empty() && !settings.record.empty() && SameFile(settings.screenshot, settings.record)) {
        Refuse("--screenshot and --record both name '" + settings.record + "'");
    }
    if (!settings.screenshot.empty()) {
        options.screenshot = OpenForWriting(settings.screenshot, "--screenshot");
        options.files.screenshot = options.screenshot.get();
    }
    if (!settings.record.empty()) {
        options.record = OpenForWriting(settings.record, "--record");
        options.files.record = options.record.get();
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
    // The host the list never picks itself (headless) can always run.
    const auto refuge = std::find_if(HostKinds().begin(), HostKinds().end(),
                                     [](const HostKind& kind) { return !kind.chosenAutomatically; });
    Complain("nowhere to show the intro (" + reasons + "); try --host " + std::string(refuge->name));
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
    if (options.settings.remote.Any()) {
        return RunRemote(options.settings);
    }
    if (options.host != nullptr) {
        CheckAvailable(*options.host);
    }
    const HostKind& kind = options.host != nullptr ? *options.host : ChooseHost();
    options.settings.shown.framesPerSecond = options.settings.framesPerSecond.value_or(kind.defaultFramesPerSecond);
    const std::unique_ptr<Host> host = kind.make(options.settings.shown);
    return RunIntroSession(*host, options.settings, options.files);
}
