// A host shows the emulated PC on the real machine. It comes in at the one
// moment of each frame when the intro hands over control: the read of the
// keyboard port.
#pragma once

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    // The intro is about to read the keyboard port: show the frame that is in
    // display memory, pass on what the keyboard did, keep the pace.
    virtual void OnKeyboardRead() = 0;

    // Gives the real screen and keyboard back before the text page is written.
    virtual void Restore() = 0;
};
