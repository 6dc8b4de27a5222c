// What a terminal says about itself when asked, once, at the start
// (sequences::Probe): the answers parsed in this one place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/terminal_size.h"

struct ProbeAnswers {
    bool answered = false;                            // the device attributes came before the deadline
    std::vector<int> deviceAttributes;                // CSI ? a ; b ; ... c
    bool sixel = false;                               // 4 among the device attributes
    std::optional<std::uint32_t> kittyKeyboardFlags;  // CSI ? flags u
    bool kittyGraphics = false;                       // APC G i=31;OK ST
    std::string version;                              // XTVERSION: DCS > | text ST, printable ASCII only
    std::optional<int> ctermRevision;                 // CSI = 67;84;101;114;109;rev c
    std::vector<int> ctermCapabilities;               // CSI < a ; b ; ... c
    PixelSize cellPixels;                             // CSI 6 ; height ; width t
    PixelSize textAreaPixels;                         // CSI 4 ; height ; width t
};

enum class AnswerKind {
    None,  // not an answer to any of the questions: input
    Part,  // an answer, and more are to come
    Last,  // the device attributes: every answer has come
};

// What one whole sequence (ESC to its final byte, or a string to its
// terminator) answers, taken into answers.
AnswerKind TakeProbeAnswer(std::string_view sequence, ProbeAnswers& answers);

// The same without keeping anything: whether the sequence is an answer.
bool IsProbeAnswer(std::string_view sequence);

// The size of one cell in pixels: what the terminal answered, else what
// the link's window size gives, else 0 x 0 (not known).
PixelSize CellPixels(const ProbeAnswers& answers, const std::optional<WindowSize>& reported);
