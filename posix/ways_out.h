// The signals that end the program and the pipe that wakes a wait for them.
// What every way out leaves behind, for every host, is the table in
// docs/WAYS-OUT.md (its facts are in the host list, session/hosts.h).
//
// A fatal signal (SIGHUP, SIGQUIT, SIGPIPE) gives the screen back from its
// handler, removes the unfinished files and then ends the program by the
// signal's default action, so the parent sees the signal itself (a shell
// reports 128 + its number). Every wait for the next frame ends at once for
// a signal or a key.
#pragma once

#include <csignal>

// The read end of a pipe the signal handlers write a byte to, so a wait in
// poll() ends when a signal comes.
int WakeUpDescriptor();

// Writes to the pipe; safe in a signal handler.
void WakeUp();

// Empties the pipe; true when it held anything.
bool TakeWakeUps();

// While one lives, SIGHUP, SIGQUIT and SIGPIPE give the screen back (the
// hook set below), remove unfinished output files and end the program by the
// signal. The handlers before are put back when it goes.
class FatalSignals {
public:
    FatalSignals();
    FatalSignals(const FatalSignals&) = delete;
    FatalSignals& operator=(const FatalSignals&) = delete;
    ~FatalSignals();

private:
    struct sigaction previous_[3]{};
};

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
