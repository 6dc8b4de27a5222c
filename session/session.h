// One run of the intro on the emulated PC, shown by a host, a tick at a
// time. Whoever runs it (the native loop, session/native_run.h, or the page,
// web/) calls Start once and then Step for each frame, and supplies the
// surroundings: the wait for the next frame, what becomes of each frame,
// and the way out when the program ends.
//
// At each read of the keyboard port the session shows the frame (Show),
// lets the surroundings wait for the next one, collects the host's key
// bytes into the PC's keyboard (Collect), and after frame N of --frames
// sends a key of its own. When the program ends, the host gives the screen
// back (Restore, once) and the surroundings take it from there.
#pragma once

#include <cstdint>

#include "intro/state.h"
#include "picture/adapter_view.h"
#include "seam/host.h"
#include "session/settings.h"

class SessionSurroundings {
public:
    SessionSurroundings() = default;
    SessionSurroundings(const SessionSurroundings&) = delete;
    SessionSurroundings& operator=(const SessionSurroundings&) = delete;
    virtual ~SessionSurroundings() = default;

    // At each keyboard read, before the host shows it.
    virtual void FrameShown(const AdapterView& view) = 0;
    // After the frame is shown: waits until the next is due, collecting
    // from the host whatever comes meanwhile (into keys); a key byte or a
    // signal ends the wait at once. The page waits for nothing.
    virtual void WaitForNextFrame(Host& host, const KeySink& keys) = 0;
    // The program is ending, and the host still shows what the PC leaves:
    // where the sign-off screen has nowhere else to go (a Windows program
    // started without a console), it can stay on the host's screen here.
    virtual void Leaving(Host& /*host*/, const AdapterView& /*view*/) {}
    // The program ended with this code and the host has given the screen
    // back; view is what the PC leaves. Never returns to the intro: it
    // unwinds to whoever called Start or Step.
    [[noreturn]] virtual void Ended(const AdapterView& view, int code) = 0;
};

class Session {
public:
    // Powers the emulated PC on afresh with the settings' heap and hooks
    // itself into its keyboard read and exit.
    Session(Host& host, const Settings& settings, SessionSurroundings& surroundings);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // The intro's start; too little heap ends the program here.
    void Start();
    // One frame and its keyboard read; a key going down ends the program.
    // Held at the page's pause, only the read.
    void Step();

    // Has the host give the screen back unless it has already: the first
    // step of the way out after a failure.
    void GiveBack();

    std::uint64_t FramesShown() const { return framesShown_; }

private:
    void OnKeyboardRead();
    void OnExit(int code);

    Host& host_;
    SessionSurroundings& surroundings_;
    const std::uint64_t frames_;
    const std::uint64_t pause_;
    const KeySink keyboard_;
    IntroState state_{};
    std::uint64_t framesShown_ = 0;
    bool framesKeySent_ = false;
    bool restored_ = false;
};
