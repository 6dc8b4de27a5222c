// The intro's control from start to end: start-up, the frame with its
// animation counters, the key test, and the way back to text mode with the
// sign-off screen.
#pragma once

#include "intro/state.h"
#include "sword/sword.h"

// Builds the tables, takes both buffers from the heap, switches to mode 13h
// and writes the palette. Too little heap ends the program with one line and
// exit code 203, still in text mode.
void StartIntro(IntroState& state);

// One frame: counters, fire, message, logo, smoothing, sword, and the frame
// copied to display memory.
void RenderFrame(IntroState& state);

// The sword as this state draws it: the angles read as Angles, and the
// frame number that places it on its circle.
SwordPose PoseOf(const IntroState& state);

// Reads the keyboard port once: true when its byte is a make code.
bool KeyWentDown();

// Buffers back to the heap, text mode, the sign-off screen, the cursor on
// row 15, exit code 0.
[[noreturn]] void ExitIntro(IntroState& state);

// The whole program: start-up, frames until a key goes down, exit.
[[noreturn]] void RunIntro();
