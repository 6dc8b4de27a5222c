// A file the program writes its results to (the screenshot, the recording),
// made whole or not at all: the bytes go to a temporary file beside the
// final one, which takes the final name only once complete and on disk. A
// run that fails or is killed leaves what was there before untouched; only
// after SIGKILL can the temporary file stay behind.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

class OutputFile {
public:
    // Opens the temporary file; Stream() is null when it cannot, with the
    // reason in Error().
    explicit OutputFile(std::string path);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // a file not committed is removed

    std::FILE* Stream() const { return stream_; }
    // Hands the stream to a writer that closes it itself (a recorder); the
    // file is still committed or discarded here.
    std::FILE* Release();
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    // Flushes and closes the stream unless it was handed on, syncs the file,
    // then renames the temporary file over the final name; false (and the
    // temporary file removed) when any step fails.
    bool Commit();

    // Closes and removes the temporary file; the final name is not touched.
    void Discard();

private:
    std::string path_;
    std::FILE* stream_ = nullptr;
    int syncDescriptor_ = -1;  // the same file, to sync it after whoever has the stream closed it
    int slot_ = -1;  // where the signal and exit paths find the temporary name
    std::string error_;
};

// True when both name the same file, existing or not.
bool SameFile(const std::string& a, const std::string& b);

// Removes every temporary file not yet committed. Safe in a signal handler;
// it also runs at exit.
void RemoveUnfinishedOutputs();
