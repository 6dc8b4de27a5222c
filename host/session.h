// One run of the intro on the emulated PC, shown by a host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "host/host.h"

struct SessionOptions {
    std::uint64_t frames = 0;        // after this many frames a key goes down; 0: only real keys
    std::size_t heapBytes = 0;       // free heap of the emulated PC
    std::FILE* screenshot = nullptr; // receives the last frame shown as PNG
    std::FILE* record = nullptr;     // receives every frame shown as an animated GIF
    double framesPerSecond = 0;      // the host's pace, for the recording; 0: the host does not wait
};

// Runs the intro to its end and ends the process with the intro's exit code.
// On the way out the host gives the real screen back, then the text page is
// written to standard output as the PC leaves it.
[[noreturn]] void RunSession(Host& host, const SessionOptions& options);
