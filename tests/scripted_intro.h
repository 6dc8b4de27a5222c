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

// onKeyboardRead(frame, state) runs at each read of the keyboard port, frame
// counting from 1; it may look at the intro's state and send codes with
// KeyboardSend. The intro runs step by step, as RunIntro runs it.
// portAtStart: what the keyboard port holds when the program starts (by
// default the release of Enter from typing the command).
using FrameScript = std::function<void(int, IntroState&)>;

inline IntroRun RunIntroScripted(const FrameScript& onKeyboardRead, std::size_t heapBytes = DefaultHeapBytes,
                                 std::uint8_t portAtStart = 0x9C) {
    ResetMachine(heapBytes);
    ResetKeyboard(portAtStart);
    IntroRun run;
    IntroState state;
    SetOutputHandler([&](std::string_view line) { run.output.emplace_back(line); });
    SetKeyboardReadHandler([&] {
        ++run.framesShown;
        onKeyboardRead(run.framesShown, state);
    });
    SetExitHandler([](int code) { throw ProgramEnded{code}; });
    try {
        StartIntro(state);
        do {
            RenderFrame(state);
        } while (!KeyWentDown());
        ExitIntro(state);
    } catch (const ProgramEnded& ended) {
        run.exitCode = ended.code;
    }
    SetOutputHandler(nullptr);
    SetKeyboardReadHandler(nullptr);
    SetExitHandler(nullptr);
    return run;
}

// A run in which a key goes down right after the given frame has been shown.
inline IntroRun RunIntroFrames(
    int frames, const FrameScript& eachFrame = [](int, IntroState&) {}) {
    return RunIntroScripted([&](int frame, IntroState& state) {
        eachFrame(frame, state);
        if (frame == frames) {
            KeyboardSend(0x39);
        }
    });
}

}  // namespace intro_test
