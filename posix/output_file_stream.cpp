// The part of OutputFile that is the same on every system (both builds
// compile this file): the C stream it writes through, flushed and closed, and
// what a discard undoes, in order. Descriptors and names are each system's:
// posix/output_file.cpp, windows/output_file.cpp.
#include <cstdio>
#include <utility>

#include "posix/output_file.h"

std::FILE* OutputFile::Release() { return std::exchange(stream_, nullptr); }

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::CloseStream() {
    if (stream_ == nullptr) {
        return true;
    }
    bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    written = std::fclose(stream_) == 0 && written;
    stream_ = nullptr;
    return written;
}

// A stream not committed is closed unflushed: what it still holds was never
// going to be kept.
void OutputFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    CloseSyncDescriptor();
    RemoveTemporary();
}
