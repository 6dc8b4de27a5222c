#include "posix/ways_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "posix/output_file.h"

namespace {

std::array<int, 2> wakeUpPipe{-1, -1};
std::atomic<void (*)()> screenGiveBack{nullptr};

// Lock-free, so the handlers may set them and the run take them without a
// signal coming between the look and the clearing.
std::atomic<bool> stopNoted{false};
std::atomic<bool> suspendNoted{false};
std::atomic<bool> resumeNoted{false};
std::atomic<bool> fileTooLargeNoted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OpenWakeUpPipe() {
    if (wakeUpPipe[0] >= 0) {
        return;
    }
    if (pipe2(wakeUpPipe.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        wakeUpPipe = {-1, -1};
    }
}

void EndOnSignal(int signal) { EndBySignal(signal); }

void NoteSignal(int signal) {
    switch (signal) {
        case SIGTSTP: suspendNoted = true; break;
        case SIGCONT:
            suspendNoted = false;
            resumeNoted = true;
            break;
        case SIGXFSZ: fileTooLargeNoted = true; break;
        default: stopNoted = true; break;
    }
    WakeUp();
}

constexpr std::array<int, 5> NotedSignalNumbers{SIGINT, SIGTERM, SIGTSTP, SIGCONT, SIGXFSZ};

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

std::vector<int> FatalSignalNumbers() {
    std::vector<int> numbers{SIGHUP,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS, SIGFPE, SIGUSR1,   SIGSEGV, SIGUSR2,
                             SIGPIPE, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGSYS, SIGSTKFLT, SIGPWR};
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        numbers.push_back(signal);
    }
    return numbers;
}

RunSignals::RunSignals() {
    OpenWakeUpPipe();
    static_cast<void>(Take());
    for (const int signal : NotedSignalNumbers) {
        struct sigaction action {};
        action.sa_handler = NoteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        caught_.push_back({signal, {}});
        sigaction(signal, &action, &caught_.back().previous);
    }
    for (const int signal : FatalSignalNumbers()) {
        struct sigaction action {};
        action.sa_handler = EndOnSignal;
        sigfillset(&action.sa_mask);  // nothing else runs while the screen is given back
        caught_.push_back({signal, {}});
        sigaction(signal, &action, &caught_.back().previous);
    }
}

RunSignals::~RunSignals() {
    for (const Caught& caught : caught_) {
        sigaction(caught.signal, &caught.previous, nullptr);
    }
}

NotedSignals RunSignals::Take() {
    NotedSignals noted;
    noted.stop = stopNoted.exchange(false);
    noted.suspend = suspendNoted.exchange(false);
    noted.resume = resumeNoted.exchange(false);
    noted.fileTooLarge = fileTooLargeNoted.exchange(false);
    return noted;
}

void StopAsAsked() {
    struct sigaction noted {};
    sigaction(SIGTSTP, nullptr, &noted);
    RaiseWithDefaultAction(SIGTSTP);
    sigaction(SIGTSTP, &noted, nullptr);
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
