// What Windows says about one of its error codes, for a message: its own
// sentence without the line end and full stop, or "error N" when it has
// none.
#pragma once

#include <windows.h>

#include <string>

std::string ErrorText(DWORD error);
