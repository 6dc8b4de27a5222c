// The native loop around a Session: one run of the intro in this process,
// shown by a host. It keeps the pace and waits for each next frame on the
// host's descriptors, the signal pipe and the deadline; takes SIGINT and
// SIGTERM as a key, job control to the host, and every fatal signal to the
// give-back; keeps the screenshot and the recording; and is the one way out:
// the sign-off screen on standard output, or one line on standard error for
// a failure (a host's HostError, a file that cannot be written), and the
// exit code. docs/WAYS-OUT.md has every way out.
#pragma once

#include <functional>
#include <string>

#include "posix/output_file.h"
#include "recorders/recorder.h"
#include "seam/host.h"
#include "session/settings.h"

struct RunFiles {
    OutputFile* screenshot = nullptr;  // receives the last frame shown as PNG
    OutputFile* record = nullptr;      // receives every frame shown, in recordFormat
    RecordingFormat recordFormat = RecordingFormat::Gif;
    // Where the text page goes at the end; empty: standard output. A caller
    // over the wire gets it on their own connection, in their character set.
    std::function<void(const AdapterView&)> textScreen;
    // Where the line about a failure goes; empty: standard error. A caller's
    // show has its own log line, which already says how the show ended.
    std::function<void(const std::string&)> failure;
};

// Runs the intro until the program ends and returns its exit code. The pace
// is settings.shown.framesPerSecond (0: no waiting).
int RunIntroSession(Host& host, const Settings& settings, const RunFiles& files);
