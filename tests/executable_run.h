// Runs the built intro executable as a person would from a shell, with its
// standard output collected.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct ExecutableRun {
    int exitCode = -1;
    std::string output;  // standard output
};

// A shell command line, its standard output collected; standard error is
// dropped unless the command redirects it.
inline ExecutableRun RunShell(const std::string& command) {
    ExecutableRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    std::array<char, 4096> chunk{};
    std::size_t read = 0;
    while ((read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        run.output.append(chunk.data(), read);
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The intro executable with arguments, passed through a shell.
inline ExecutableRun RunExecutable(const std::string& arguments) {
    return RunShell(std::string("'") + INTRO_EXECUTABLE + "' " + arguments);
}

// The whole of a file, as bytes.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// argv or envp for execve: pointers into the strings, ended by a null.
inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}
