// libFuzzer over our telnet parser: any bytes, fed whole and again cut where
// the input's first byte says, must give the same outcome and stay within
// the parser's bounds; AddressSanitizer catches any read past a buffer.
//   make fuzz   (builds this with clang and runs it over tests/fuzz/telnet_corpus)
#include <cstdlib>
#include <string>

#include "wire/telnet.h"

namespace {

struct Outcome {
    std::string data;
    std::string replies;
    std::optional<CallerWindow> window;
    std::string type;
    bool settled = false;
    bool operator==(const Outcome&) const = default;
};

Outcome Run(std::span<const std::uint8_t> input, std::size_t step) {
    TelnetConnection connection(TelnetRole::Server);
    Outcome outcome;
    outcome.replies = connection.Opening();
    for (std::size_t at = 0; at < input.size(); at += step) {
        connection.Receive(input.subspan(at, std::min(step, input.size() - at)), outcome.data, outcome.replies);
    }
    outcome.window = connection.Window();
    outcome.type = connection.TerminalType();
    outcome.settled = connection.Settled();
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::uint8_t> input(bytes, size);
    const Outcome whole = Run(input, size == 0 ? 1 : size);
    const std::size_t step = size == 0 ? 1 : 1 + bytes[0] % 5;
    if (!(Run(input, step) == whole)) {
        std::abort();
    }
    const bool bounded =
        whole.data.size() <= size && whole.type.size() <= telnet::TerminalTypeLimit &&
        whole.replies.size() <= 18 + 2 * size &&
        (!whole.window || (whole.window->columns >= 1 && whole.window->columns <= telnet::MostColumns &&
                           whole.window->rows >= 1 && whole.window->rows <= telnet::MostRows));
    if (!bounded) {
        std::abort();
    }
    return 0;
}
