#include "platform/process.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

void WriteToStandardOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::function<void(std::string_view)> outputHandler = WriteToStandardOutput;
std::function<void(int)> exitHandler;

}  // namespace

void WriteLine(std::string_view text) { outputHandler(text); }

void ExitProgram(int code) {
    if (exitHandler) {
        exitHandler(code);
    }
    std::fflush(stdout);
    std::exit(code);
}

void SetOutputHandler(std::function<void(std::string_view)> handler) {
    outputHandler = handler ? std::move(handler) : WriteToStandardOutput;
}

void SetExitHandler(std::function<void(int)> handler) { exitHandler = std::move(handler); }
