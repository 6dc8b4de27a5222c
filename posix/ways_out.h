// Every way the program can end or pause, and what each leaves behind.
//
// way out                 window                terminal                 headless    files            exit
// ----------------------  --------------------  -----------------------  ----------  ---------------  ------
// a key                   the intro's own end   the intro's own end      -           finished         0
// window closed (WM),     like a key            -                        -           finished         0
//   or destroyed
// SIGINT, SIGTERM         like a key            like a key               like a key  finished         0
// SIGHUP, SIGQUIT,        ends                  given back, then ends    ends        left as before   killed by
//   SIGPIPE, and every                                                                                the signal
//   other signal whose
//   default ends the
//   process (SIGUSR1,
//   SIGALRM, SIGSEGV, ...)
// SIGXFSZ (a file grew    given back, one line  given back, one line     one line    left as before   1
//   past ulimit -f)       "File too large"
// terminal closed         -                     as SIGHUP                -           left as before   by SIGHUP
// SIGTSTP (Ctrl-Z in raw  stops                 given back, then stops   stops       -                -
//   input is a key)
// SIGCONT                 goes on               taken again, the whole   goes on     -                -
//                                               picture drawn afresh
// the display went away   one line of ours      -                        -           finished         1
// an error (cannot open   given back, one line  given back, one line     one line    left as before   1
//   a window, write the
//   terminal or a file)
// too little heap         nothing shown         nothing shown            -           finished (black) 203
// standard output fails   one line at exit      one line at exit         same        finished         1
//   (full, closed)
// standard output's       quietly               -                        quietly     finished         by SIGPIPE,
//   reader went away                                                                                  or 141
// SIGKILL                 -                     left raw                 -           a temporary file  killed
//                                                                                    beside, final
//                                                                                    name untouched
//
// "Given back" is the real terminal as it was: the saved settings (raw input
// off), the main screen, the cursor shown, colours reset, and on a terminal
// that speaks the kitty keyboard protocol its keyboard flags popped (a
// continue pushes them again). It comes before anything else the program
// writes. A fatal signal (SIGHUP, SIGQUIT, SIGPIPE and the rest of those
// whose default action ends the process) does that from its handler, removes
// the unfinished files and then ends the program by the signal's default
// action, so the parent sees the signal itself (a shell reports 128 + its
// number). Every wait for the next frame ends at once for a signal or a key.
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
