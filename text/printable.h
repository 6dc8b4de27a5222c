// One way of showing outside text in a message or a log line, for every
// message of the program (Complain) and the server's log alike. Plain C++
// that needs no other layer: the callers' side of the wire and the Windows
// build use it as it is.
#pragma once

#include <string>
#include <string_view>

// Text from outside (a command line, a file name, a caller over the wire)
// made safe to show on a terminal or write to a log: printable ASCII and
// printable UTF-8 stay as they are; a backslash becomes "\\", the control
// characters C escapes ("\n", "\t", "\e" for ESC, "\x7f"), bytes that
// are not UTF-8 "\xHH", and the characters that control or reverse lines
// (C1 controls, bidirectional overrides, line and paragraph separators)
// "\u202e". The result never holds a byte that a terminal acts on.
std::string Printable(std::string_view text);

// Printable, and a double quote as "\"", for text that stands between
// double quotes (a field of the callers' log), so that it cannot end the
// field early and forge the ones after it.
std::string PrintableInQuotes(std::string_view text);
