// A file the program writes its results to (the screenshot, the recording).
//
// A regular file, or a name not yet taken, is made whole or not at all: the
// bytes go to a temporary file beside it, which takes the final name only
// once complete and on disk. A run that fails or is killed leaves what was
// there before untouched; only after SIGKILL can the temporary file stay
// behind, and the next run writing the same name removes it. A symbolic link
// is followed: the file it leads to is replaced, the link stays.
//
// A character device (/dev/null, a terminal) or a FIFO (a named pipe,
// /dev/stdout on a pipe) is written as it is: nothing is renamed over it and
// nothing synced. A directory, a block device or a socket is refused.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

class OutputFile {
public:
    // Opens the temporary file, or the device or FIFO itself (which waits
    // for a FIFO's reader, as a shell's redirection does); Stream() is null
    // when it cannot, with the reason in Error().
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
    // True for a device or a FIFO, which is written as it is.
    bool InPlace() const { return inPlace_; }

    // Flushes and closes the stream unless it was handed on; a replaced file
    // is then synced and renamed over the final name. False (and the
    // temporary file removed) when any step fails.
    bool Commit();

    // Closes and removes the temporary file; the final name is not touched.
    void Discard();

private:
    void OpenInPlace();
    void OpenTemporary(const std::string& finalName);
    // Flushes and closes the stream unless it was handed on; false when
    // any of it could not be written.
    bool CloseStream();
    // Each system's own: the descriptor kept for the sync closed, and the
    // temporary file removed and its name forgotten.
    void CloseSyncDescriptor();
    void RemoveTemporary();

    std::string path_;
    std::string finalName_;  // what the temporary file is renamed to: the path with its links followed
    std::FILE* stream_ = nullptr;
    int syncDescriptor_ = -1;  // the same file, to sync it after whoever has the stream closed it
    int slot_ = -1;            // where the signal and exit paths find the temporary name
    bool inPlace_ = false;
    std::string error_;
};

// The temporary file's name (no folder) for a final name `name` and the
// writer's process id: "." + stem + "." + pid + ".XXXXXX", where the stem is
// the name itself, or for a name too long to leave room for the rest, its
// start (cut between UTF-8 characters) and a hash of the whole, so that any
// name a folder can hold has a temporary name it can hold too.
std::string TemporaryNamePattern(std::string_view name, pid_t writer);

// Removes, from `folder`, the temporary files a writer of `name` left when
// it was killed: names of the pattern above whose process is gone, regular
// files of this user that no living writer holds locked. Anything else is
// left alone. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder, std::string_view name);

// True when both name the same file, existing or not.
bool SameFile(const std::string& a, const std::string& b);

// Removes every temporary file not yet committed. Safe in a signal handler;
// it also runs at exit.
void RemoveUnfinishedOutputs();
