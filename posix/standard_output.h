// What the program does with its standard output and standard error on every
// system (posix/standard_output.cpp is built for both); what a reader gone
// away means, and how the program then ends, each system says for itself.
#pragma once

#include <optional>

// The exit code of a program whose output was lost.
inline constexpr int ExitOutputLost = 1;

// Flushes and closes standard output: nothing, when all of it went; else
// the error that lost it (0 when none is known). Nothing can be written to
// standard output afterwards.
std::optional<int> FlushAndCloseStandardOutput();

// The line for output that could not be written, with the error's text when
// one is known.
void ComplainOfLostOutput(int error);
