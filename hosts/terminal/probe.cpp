/*
 * Reads a terminal's replies to the probe's questions and gathers what they tell in ProbeAnswers.
 * TakeProbeAnswer takes one whole escape sequence at a time and sorts it by shape: CSI replies go
 * through CsiParameters and Numbers, string replies through StringText. None means the sequence is
 * no answer and leaves the answers as they were, Part means one more piece is known, and Last goes
 * with answered being set. CellPixels then works out a cell's size from the answers and the window
 * size.
 */
#include "hosts/terminal/probe.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>

#include "hosts/terminal/sequences.h"

namespace {

// Each part is cut from the front in turn and nothing may be left over, so a question missing,
// added or moved stops the build below.
constexpr bool Concatenates(std::string_view whole, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (!whole.starts_with(part)) {
            return false;
        }
        whole.remove_prefix(part.size());
    }
    return whole.empty();
}
static_assert(Concatenates(sequences::Probe,
                           {sequences::KittyKeyboardQuery, sequences::VersionQuery, sequences::CtermAttributesQuery,
                            sequences::KittyGraphicsQuery, sequences::CellPixelsQuery, sequences::TextAreaPixelsQuery,
                            sequences::DeviceAttributesQuery}),
              "the probe is its questions, the device attributes last");

constexpr std::size_t LongestVersion = 64;
constexpr std::size_t MostParameters = 32;
// "CTerm" in ASCII, which its device attributes begin with.
constexpr std::string_view CtermName = "67;84;101;114;109;";

// The numbers of "a;b;c", or nothing when there are none or a field is not
// a decimal number. An empty field among others is 0, as in any control
// sequence: kitty answers the device attributes with "62;".
std::optional<std::vector<int>> Numbers(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    std::vector<int> numbers;
    while (numbers.size() < MostParameters) {
        // With no more ';' the field runs to the end. For "62;" the second pass sees empty text,
        // adds 0 and returns {62, 0}.
        const std::size_t end = std::min(text.find(';'), text.size());
        int value = 0;
        const std::string_view field = text.substr(0, end);
        const auto [at, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars fails on an empty field and leaves value at 0, which is wanted; in other
        // fields it must use up every character, so "4x" is refused.
        if (!field.empty() && (error != std::errc() || at != field.data() + field.size())) {
            return std::nullopt;
        }
        numbers.push_back(value);
        if (end == text.size()) {
            return numbers;
        }
        text.remove_prefix(end + 1);
    }
    // 32 numbers read and text still left: the list is refused whole, not cut short.
    return std::nullopt;
}

// The parameters of "ESC [ <marker> parameters <final>", when the sequence
// has that shape; marker 0: none.
std::optional<std::string_view> CsiParameters(std::string_view sequence, char marker, char final) {
    // ESC and [ take two characters, a marker a third; the size check comes first so that
    // sequence[2] and back() exist.
    const std::size_t head = marker == 0 ? 2 : 3;
    if (sequence.size() < head + 1 || !sequence.starts_with("\x1b[") || sequence.back() != final ||
        (marker != 0 && sequence[2] != marker)) {
        return std::nullopt;
    }
    return sequence.substr(head, sequence.size() - head - 1);
}

// The text of "ESC <kind> <lead> text ST".
std::optional<std::string_view> StringText(std::string_view sequence, char kind, std::string_view lead) {
    const std::string_view start = sequence.substr(0, 2);
    // The 4 counts ESC, kind and the two characters of ST, so the length taken below cannot go
    // under zero.
    if (start.size() < 2 || start[0] != '\x1b' || start[1] != kind || !sequence.ends_with("\x1b\\") ||
        sequence.size() < 4 + lead.size() || sequence.substr(2, lead.size()) != lead) {
        return std::nullopt;
    }
    return sequence.substr(2 + lead.size(), sequence.size() - 4 - lead.size());
}

bool Printable(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

AnswerKind DeviceAttributes(std::string_view parameters, ProbeAnswers& answers) {
    const std::optional<std::vector<int>> numbers = Numbers(parameters);
    if (!numbers) {
        return AnswerKind::None;
    }
    answers.deviceAttributes = *numbers;
    // The first number is the terminal's class, not a feature, so 4 counts only from the second
    // on. Numbers never returns an empty list, which keeps begin() + 1 valid.
    answers.sixel = std::find(numbers->begin() + 1, numbers->end(), 4) != numbers->end();
    answers.answered = true;
    return AnswerKind::Last;
}

AnswerKind CtermAttributes(std::string_view parameters, ProbeAnswers& answers) {
    if (!parameters.starts_with(CtermName)) {
        return AnswerKind::None;
    }
    const std::optional<std::vector<int>> revision = Numbers(parameters.substr(CtermName.size()));
    if (!revision || revision->size() != 1) {
        return AnswerKind::None;
    }
    answers.ctermRevision = revision->front();
    answers.answered = true;
    return AnswerKind::Last;
}

AnswerKind PixelAnswer(std::string_view parameters, ProbeAnswers& answers) {
    const std::optional<std::vector<int>> numbers = Numbers(parameters);
    if (!numbers || numbers->size() != 3 || (numbers->front() != 4 && numbers->front() != 6)) {
        return AnswerKind::None;
    }
    // The height comes before the width in the reply: "6;20;10" is a cell 10 wide and 20 high.
    const PixelSize size{(*numbers)[2], (*numbers)[1]};
    (numbers->front() == 6 ? answers.cellPixels : answers.textAreaPixels) = size;
    return AnswerKind::Part;
}

AnswerKind CsiAnswer(std::string_view sequence, ProbeAnswers& answers) {
    if (const auto attributes = CsiParameters(sequence, '?', 'c')) {
        return DeviceAttributes(*attributes, answers);
    }
    if (const auto cterm = CsiParameters(sequence, '=', 'c')) {
        return CtermAttributes(*cterm, answers);
    }
    if (const auto capabilities = CsiParameters(sequence, '<', 'c')) {
        const std::optional<std::vector<int>> numbers = Numbers(*capabilities);
        if (numbers) {
            answers.ctermCapabilities = *numbers;
        }
        return numbers ? AnswerKind::Part : AnswerKind::None;
    }
    if (const auto flags = CsiParameters(sequence, '?', 'u')) {
        const std::optional<std::vector<int>> numbers = Numbers(*flags);
        // from_chars takes a minus sign, and a negative number would turn into a huge set of flags
        // in the unsigned field.
        if (!numbers || numbers->size() != 1 || numbers->front() < 0) {
            return AnswerKind::None;
        }
        answers.kittyKeyboardFlags = static_cast<std::uint32_t>(numbers->front());
        return AnswerKind::Part;
    }
    if (const auto pixels = CsiParameters(sequence, 0, 't')) {
        return PixelAnswer(*pixels, answers);
    }
    return AnswerKind::None;
}

}  // namespace

AnswerKind TakeProbeAnswer(std::string_view sequence, ProbeAnswers& answers) {
    if (sequence.starts_with("\x1b[")) {
        return CsiAnswer(sequence, answers);
    }
    if (const auto version = StringText(sequence, 'P', ">|")) {
        if (version->size() > LongestVersion || !Printable(*version)) {
            return AnswerKind::None;
        }
        answers.version = *version;
        return AnswerKind::Part;
    }
    if (const auto graphics = StringText(sequence, '_', "G")) {
        // "i=31;OK", or "i=31;ENOTSUPPORTED:..." from one that knows the
        // protocol without the medium asked about.
        const std::size_t message = graphics->find(';');
        if (message == std::string_view::npos || !graphics->substr(0, message).starts_with("i=31")) {
            return AnswerKind::None;
        }
        // A refusal is still an answer: it sets kittyGraphics to false and is taken as Part, not
        // passed over as None.
        answers.kittyGraphics = graphics->substr(message + 1) == "OK";
        return AnswerKind::Part;
    }
    return AnswerKind::None;
}

bool IsProbeAnswer(std::string_view sequence) {
    // Runs the real parser on answers that are thrown away, so the two cannot disagree on what an
    // answer is.
    ProbeAnswers ignored;
    return TakeProbeAnswer(sequence, ignored) != AnswerKind::None;
}

PixelSize CellPixels(const ProbeAnswers& answers, const std::optional<WindowSize>& reported) {
    // The cell size the terminal told itself wins: the other two ways are divisions that drop the
    // remainder, and need the reported columns and rows.
    if (answers.cellPixels.Known()) {
        return answers.cellPixels;
    }
    const auto perCell = [](PixelSize area, TerminalSize cells) {
        // 804 x 480 pixels over 80 x 24 cells give 10 x 20; no columns or rows give a default
        // PixelSize instead of a division by zero.
        return cells.columns > 0 && cells.rows > 0 ? PixelSize{area.width / cells.columns, area.height / cells.rows}
                                                   : PixelSize{};
    };
    if (reported && answers.textAreaPixels.Known()) {
        return perCell(answers.textAreaPixels, reported->cells);
    }
    if (reported && reported->pixels.Known()) {
        return perCell(reported->pixels, reported->cells);
    }
    return {};
}
