#include "posix/ways_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "posix/output_file.h"

namespace {

constexpr std::array<int, 3> FatalSignalNumbers{SIGHUP, SIGQUIT, SIGPIPE};

std::array<int, 2> wakeUpPipe{-1, -1};
std::atomic<void (*)()> screenGiveBack{nullptr};

void OpenWakeUpPipe() {
    if (wakeUpPipe[0] >= 0) {
        return;
    }
    if (pipe2(wakeUpPipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        wakeUpPipe = {-1, -1};
    }
}

void EndOnSignal(int signal) { EndBySignal(signal); }

}  // namespace

int WakeUpDescriptor() {
    OpenWakeUpPipe();
    return wakeUpPipe[0];
}

void WakeUp() {
    if (wakeUpPipe[1] >= 0) {
        const int savedError = errno;
        const char byte = 1;
        // A full pipe already holds a wake-up.
        const ssize_t written = write(wakeUpPipe[1], &byte, 1);
        static_cast<void>(written);
        errno = savedError;
    }
}

bool TakeWakeUps() {
    bool woken = false;
    std::array<char, 64> bytes{};
    while (wakeUpPipe[0] >= 0 && read(wakeUpPipe[0], bytes.data(), bytes.size()) > 0) {
        woken = true;
    }
    return woken;
}

FatalSignals::FatalSignals() {
    OpenWakeUpPipe();
    for (std::size_t i = 0; i < FatalSignalNumbers.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = EndOnSignal;
        sigfillset(&action.sa_mask);  // nothing else runs while the screen is given back
        sigaction(FatalSignalNumbers[i], &action, &previous_[i]);
    }
}

FatalSignals::~FatalSignals() {
    for (std::size_t i = 0; i < FatalSignalNumbers.size(); ++i) {
        sigaction(FatalSignalNumbers[i], &previous_[i], nullptr);
    }
}

void SetScreenGiveBack(void (*giveBack)()) { screenGiveBack = giveBack; }

void EndBySignal(int signal) {
    void (*giveBack)() = screenGiveBack.exchange(nullptr);
    if (giveBack != nullptr) {
        giveBack();
    }
    RemoveUnfinishedOutputs();
    RaiseWithDefaultAction(signal);
    // A signal whose default is to be ignored still ends the program.
    _exit(128 + signal);
}

void RaiseWithDefaultAction(int signal) {
    std::signal(signal, SIG_DFL);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}
