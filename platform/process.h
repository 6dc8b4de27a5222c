// The operating-system services the program uses: one line to standard
// output, and ending the process with an exit code.
#pragma once

#include <functional>
#include <string_view>

void WriteLine(std::string_view text);

// Ends the program. The exit handler runs first (the host restores the real
// screen there, or a test takes the exit code); then the process ends.
[[noreturn]] void ExitProgram(int code);

void SetOutputHandler(std::function<void(std::string_view)> handler);
void SetExitHandler(std::function<void(int)> handler);
