// The signals that end the program and the pipe that wakes a wait for them.
// What every way out leaves behind, for every host, is the table in
// docs/WAYS-OUT.md (its facts are in the host list, session/hosts.h).
//
// A fatal signal (SIGHUP, SIGQUIT, SIGPIPE and the rest of those whose
// default action ends the process) gives the screen back from its handler,
// removes the unfinished files and then ends the program by the signal's
// default action, so the parent sees the signal itself (a shell reports
// 128 + its number). Every wait for the next frame ends at once for a
// signal or a key.
#pragma once

#include <csignal>
#include <vector>

// The read end of a pipe the signal handlers write a byte to, so a wait in
// poll() ends when a signal comes.
int WakeUpDescriptor();

// Writes to the pipe; safe in a signal handler.
void WakeUp();

// Empties the pipe; true when it held anything.
bool TakeWakeUps();

// What the run's signals asked for since they were last taken.
struct NotedSignals {
    bool stop = false;          // SIGINT or SIGTERM: a key goes down
    bool suspend = false;       // SIGTSTP: give the screen back, then stop
    bool resume = false;        // SIGCONT: take the screen again
    bool fileTooLarge = false;  // SIGXFSZ: the write that caused it failed with EFBIG
};

// While one lives, the signals above are noted (and wake the wait for the
// next frame); a continue cancels a stop not yet taken. Every other signal
// whose default action ends the process gives the screen back (the hook set
// below), removes unfinished output files and ends the program by the
// signal. The handlers before are put back when it goes.
class RunSignals {
public:
    RunSignals();
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;
    ~RunSignals();

    // Each noted signal is taken once.
    static NotedSignals Take();

private:
    struct Caught {
        int signal;
        struct sigaction previous;
    };
    std::vector<Caught> caught_;
};

// The signals whose default action ends the process, but for SIGINT, SIGTERM
// and SIGXFSZ, which a run notes, and SIGKILL, which nothing can catch.
std::vector<int> FatalSignalNumbers();

// Stops the process as SIGTSTP's default action does; returns once it is
// continued.
void StopAsAsked();

// What gives the real screen back from a signal handler: only
// async-signal-safe calls. nullptr: nothing to give back.
void SetScreenGiveBack(void (*giveBack)());

// Ends the program as the signal would, after the same giving back and
// clearing up as its handler.
[[noreturn]] void EndBySignal(int signal);

// Delivers the signal again with its default action, from inside its own
// handler: the default put back and the signal unblocked first. Safe in a
// signal handler.
void RaiseWithDefaultAction(int signal);
