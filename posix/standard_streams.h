// The program's standard descriptors, which must be sound before anything
// is opened or written, and its messages on standard error.
#pragma once

#include <string_view>

#include "text/printable.h"

// Writes "<name>: <message>" as one line on standard error, the message
// made Printable.
void Complain(std::string_view message);

// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so no file
// the program opens later can become one of them. A closed standard output is
// opened for reading only: what is written there then fails as it would
// have, and is reported at exit.
void MakeStandardDescriptorsValid();

// At exit, standard output is flushed and closed; when that fails the
// program says so on one line and ends with 1, as a tool whose output was
// lost must. A reader that went away (EPIPE) ends it quietly with 128 +
// SIGPIPE, as the signal itself would have.
void CheckStandardOutputAtExit();
