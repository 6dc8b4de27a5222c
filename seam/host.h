// A host shows the emulated PC on the real machine, and does only what the
// real machine's display and keyboard do: it puts a view of the adapter on
// the screen, collects the key bytes the user's keyboard sends, says what it
// waits on, and gives the screen back. Everything else is the session's
// (session/session.h): the pace and the one wait for the next frame, the
// signals, --frames, the recordings, the messages and the exit code. A host
// never ends the process, builds a pacer, installs signal handlers or writes
// the sign-off screen.
//
// How a session drives a host, once a frame, at the intro's read of the
// keyboard port:
//
//   Show(view)                  the frame on the screen
//   wait until the next frame   on WaitsOn()'s descriptors, the signals and
//                               the deadline; each time a descriptor is
//                               ready: Collect(keys), and a key byte ends it
//   Collect(keys)               what came since
//
// then the port takes the next byte of the keyboard's buffer
// (platform/ports.h). At the end: Restore(), once, before the sign-off
// screen is written; from a fatal signal's handler RestoreFromSignal().
//
// A host that is made does not take the screen over yet: that happens at
// its first Show, so a run that ends before any frame leaves it untouched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "picture/adapter_view.h"

// The emulated PC's keyboard: takes the bytes of set-1 scan codes the user's
// keyboard sends, one at a time, in order.
using KeySink = std::function<void(std::uint8_t)>;

// What the session's wait for the next frame watches for a host, besides the
// deadline and the signals.
struct WaitSet {
    std::vector<int> readable;  // descriptors whose input the host collects (a tty, a socket, the X connection)
    std::vector<int> writable;  // descriptors the host has output pending for (a slow terminal link)
    // Above zero: also wake this often to Collect (a display that has no
    // descriptor to wait on).
    std::chrono::milliseconds pollEvery{0};
    // Input already read from the descriptors and not yet handed over (a
    // toolkit's own queue): Collect at once rather than wait.
    bool inputWaiting = false;
};

// What becomes of the output files when a host fails.
enum class FilesAfterError {
    LeftAsBefore,  // the run failed: the final names keep what they held
    Finished,      // what was shown stands (the display went away mid-run)
};

// A host's failure. The session gives the screen back, writes
// "<program>: <message>" on standard error and exits with 1.
class HostError : public std::runtime_error {
public:
    explicit HostError(const std::string& message, FilesAfterError files = FilesAfterError::LeftAsBefore)
        : std::runtime_error(message), files_(files) {}
    FilesAfterError Files() const { return files_; }

private:
    FilesAfterError files_;
};

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    // Puts the view on the real screen. The first call takes the screen over.
    virtual void Show(const AdapterView& view) = 0;
    // Reads what the input holds now (never blocks), moves pending output
    // on, and hands every key byte collected since the last call to keys,
    // in order. Called at each keyboard read and whenever the session's wait
    // sees one of the host's descriptors ready. Which byte the PC sees when
    // is the keyboard's business, never the host's.
    virtual void Collect(const KeySink& keys) = 0;
    // What the wait for the next frame watches for this host; asked before
    // each wait, as what a host waits on may change (output pending).
    virtual WaitSet WaitsOn() = 0;
    // Gives the real screen and keyboard back; a second call does nothing.
    virtual void Restore() = 0;
    // The same from inside a fatal signal's handler, just before the process
    // ends: async-signal-safe calls only.
    virtual void RestoreFromSignal() noexcept {}
    // Job control, for hosts that own a tty: Suspend gives the screen back
    // before the process stops; Resume takes it again once it goes on (also
    // after a stop that gave nothing back) and draws all of it at the next
    // Show.
    virtual void Suspend() {}
    virtual void Resume() {}
};
