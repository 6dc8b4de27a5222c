// Runs the built intro executable as a person would from a shell, with its
// standard output collected.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

struct ExecutableRun {
    int exitCode = -1;   // 128 + n when signal n ended it, as a shell reports it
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
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

// A screenshot and a recording that exist before the run, so a run that
// must leave them alone can be seen to.
class OutputFiles {
public:
    explicit OutputFiles(const std::string& name)
        : folder_(std::filesystem::temp_directory_path() /
                  ("intro-ways-out-" + name + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        for (const auto& path : {Screenshot(), Recording()}) {
            std::ofstream(path, std::ios::binary) << Previous;
        }
    }
    ~OutputFiles() { std::filesystem::remove_all(folder_); }
    OutputFiles(const OutputFiles&) = delete;
    OutputFiles& operator=(const OutputFiles&) = delete;

    std::string Screenshot() const { return (folder_ / "shot.png").string(); }
    std::string Recording() const { return (folder_ / "run.gif").string(); }
    std::vector<std::string> Options() const { return {"--screenshot", Screenshot(), "--record", Recording()}; }

    // Both whole (a PNG's signature to its end chunk, a GIF's header to its
    // trailer) or both exactly as before, and nothing else in the folder.
    testing::AssertionResult Check(bool finished) const {
        const std::string png = ReadFile(Screenshot());
        const std::string gif = ReadFile(Recording());
        if (finished && !(png.starts_with("\x89PNG\r\n\x1a\n") && png.ends_with(std::string("IEND\xae"
                                                                                            "B`\x82")))) {
            return testing::AssertionFailure() << "the screenshot is not a whole PNG (" << png.size() << " bytes)";
        }
        if (finished && !(gif.starts_with("GIF89a") && gif.ends_with(";") && gif.size() > 1000)) {
            return testing::AssertionFailure() << "the recording is not a whole GIF (" << gif.size() << " bytes)";
        }
        if (!finished && (png != Previous || gif != Previous)) {
            return testing::AssertionFailure()
                   << "a file was changed: " << png.size() << " and " << gif.size() << " bytes";
        }
        const auto entries =
            std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator());
        if (entries != 2) {
            return testing::AssertionFailure() << entries << " files in the folder, a temporary one left behind";
        }
        return testing::AssertionSuccess();
    }

private:
    static constexpr std::string_view Previous = "the file as it was before\n";
    std::filesystem::path folder_;
};
