#include "session/session.h"

#include "intro/driver.h"
#include "keys/scan_codes.h"
#include "platform/heap.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/process.h"

Session::Session(Host& host, const Settings& settings, SessionSurroundings& surroundings)
    : host_(host),
      surroundings_(surroundings),
      frames_(settings.frames),
      pause_(settings.pause),
      keyboard_(KeyboardSend) {
    ResetMachine(settings.heapBytes);
    SetKeyboardReadHandler([this] { OnKeyboardRead(); });
    SetExitHandler([this](int code) { OnExit(code); });
}

// The PC is switched off: what a run that ended early (too little heap)
// left taken from its heap goes back.
Session::~Session() {
    SetKeyboardReadHandler(nullptr);
    SetExitHandler(nullptr);
    HeapReset(0);
}

void Session::Start() { StartIntro(state_); }

void Session::Step() {
    if (pause_ == 0 || framesShown_ < pause_) {
        RenderFrame(state_);
        ++framesShown_;
    }
    if (KeyWentDown()) {
        ExitIntro(state_);
    }
}

// The key of --frames is pressed once, on the keyboard like any other.
void Session::OnKeyboardRead() {
    const AdapterView view = ViewAdapter();
    surroundings_.FrameShown(view);
    host_.Show(view);
    surroundings_.WaitForNextFrame(host_, keyboard_);
    host_.Collect(keyboard_);
    if (framesShown_ == frames_ && !framesKeySent_) {
        framesKeySent_ = true;
        KeyboardSend(SpaceMakeCode);
    }
}

void Session::GiveBack() {
    if (!restored_) {
        restored_ = true;
        host_.Restore();
    }
}

void Session::OnExit(int code) {
    if (!restored_) {
        surroundings_.Leaving(host_, ViewAdapter());
    }
    GiveBack();
    surroundings_.Ended(ViewAdapter(), code);
}
