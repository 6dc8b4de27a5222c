// Runs the whole intro inside a test: a fresh emulated PC, a keyboard that
// the test scripts frame by frame, and an exit that comes back to the test
// instead of ending the process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "intro/driver.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"

struct IntroRun {
    int exitCode = -1;
    int framesShown = 0;
    std::vector<std::string> output;  // lines written to standard output
};

namespace intro_test {

struct ProgramEnded {
    int code;
};

// onKeyboardRead(frame) runs at each read of the keyboard port, frame counting
// from 1; it may look at the counters and send codes with KeyboardSend.
// portAtStart: what the keyboard port holds when the program starts (by
// default the release of Enter from typing the command).
inline IntroRun RunIntroScripted(const std::function<void(int)>& onKeyboardRead,
                                 std::size_t heapBytes = DefaultHeapBytes, std::uint8_t portAtStart = 0x9C) {
    ResetMachine(heapBytes);
    KeyboardSend(portAtStart);
    IntroRun run;
    SetOutputHandler([&](std::string_view line) { run.output.emplace_back(line); });
    SetKeyboardReadHandler([&] {
        ++run.framesShown;
        onKeyboardRead(run.framesShown);
    });
    SetExitHandler([](int code) { throw ProgramEnded{code}; });
    try {
        RunIntro();
    } catch (const ProgramEnded& ended) {
        run.exitCode = ended.code;
    }
    SetOutputHandler(nullptr);
    SetKeyboardReadHandler(nullptr);
    SetExitHandler(nullptr);
    return run;
}

// A run in which a key goes down right after the given frame has been shown.
inline IntroRun RunIntroFrames(int frames, const std::function<void(int)>& eachFrame = [](int) {}) {
    return RunIntroScripted([&](int frame) {
        eachFrame(frame);
        if (frame == frames) {
            KeyboardSend(0x39);
        }
    });
}

}  // namespace intro_test
