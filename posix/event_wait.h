// The one wait of a run for the next frame: until the deadline, a signal
// (the wake-up pipe) or one of the host's descriptors being ready.
#pragma once

#include <chrono>

#include "seam/host.h"

enum class WaitEnd {
    Deadline,
    Signal,     // a handler wrote to the wake-up pipe (emptied here) or interrupted the wait
    HostReady,  // a descriptor of the set is ready, it holds input already, or its pollEvery is up
};

WaitEnd WaitForEvent(std::chrono::steady_clock::time_point deadline, const WaitSet& set);
