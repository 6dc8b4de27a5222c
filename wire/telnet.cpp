#include "wire/telnet.h"

#include <algorithm>

using namespace telnet;

namespace {

bool WeOffer(std::uint8_t option) { return option == Echo || option == SuppressGoAhead || option == Binary; }

bool WeWant(std::uint8_t option) {
    return option == Binary || option == SuppressGoAhead || option == Naws || option == Ttype;
}

// What we ask the caller to do, and what we offer to do ourselves.
constexpr std::array<std::uint8_t, 3> TheirOptions{Binary, Naws, Ttype};
constexpr std::array<std::uint8_t, 3> OurOptions{Echo, SuppressGoAhead, Binary};

}  // namespace

TelnetConnection::TelnetConnection(TelnetRole role) : role_(role) {}

void TelnetConnection::Send(std::string& replies, std::uint8_t verb, std::uint8_t option) const {
    if (role_ == TelnetRole::Passive) {
        return;
    }
    replies += static_cast<char>(Iac);
    replies += static_cast<char>(verb);
    replies += static_cast<char>(option);
}

void TelnetConnection::Ask(std::string& out, std::uint8_t verb, std::uint8_t option) {
    OptionState& state = (verb == Will || verb == Wont) ? us_[option] : them_[option];
    state.asked = true;
    Send(out, verb, option);
}

std::string TelnetConnection::Opening() {
    std::string out;
    if (role_ == TelnetRole::Passive) {
        return out;
    }
    for (const std::uint8_t option : OurOptions) {
        Ask(out, Will, option);
    }
    for (const std::uint8_t option : TheirOptions) {
        Ask(out, Do, option);
    }
    return out;
}

bool TelnetConnection::Settled() const {
    if (role_ == TelnetRole::Passive) {
        return true;
    }
    const auto answered = [](const OptionState& state) { return state.answered; };
    const bool allAnswered =
        std::all_of(OurOptions.begin(), OurOptions.end(), [&](std::uint8_t option) { return answered(us_[option]); }) &&
        std::all_of(TheirOptions.begin(), TheirOptions.end(),
                    [&](std::uint8_t option) { return answered(them_[option]); });
    const bool sizeKnown = !them_[Naws].enabled || windowTold_;
    const bool typeKnown = !them_[Ttype].enabled || typeTold_;
    return allAnswered && sizeKnown && typeKnown;
}

std::string TelnetConnection::TimingMarkRequest() {
    std::string out;
    Send(out, Do, TimingMark);
    return out;
}

void TelnetConnection::TheyWill(std::uint8_t option, bool will, std::string& replies) {
    if (option == TimingMark) {
        // The answer is the mark itself; the option is never on, and
        // nothing goes back (a DONT could start the caller answering again).
        ++timingMarksAnswered_;
        return;
    }
    OptionState& state = them_[option];
    state.answered = true;
    const bool wasAsked = state.asked;
    state.asked = false;
    if (will && !WeWant(option)) {
        Send(replies, Dont, option);
        return;
    }
    if (will == state.enabled) {
        return;  // no change: answering it again could loop
    }
    state.enabled = will;
    if (!wasAsked) {
        Send(replies, will ? Do : Dont, option);
    }
    if (will && option == Ttype && role_ == TelnetRole::Server) {
        replies += static_cast<char>(Iac);
        replies += static_cast<char>(Sb);
        replies += static_cast<char>(Ttype);
        replies += static_cast<char>(TypeSend);
        replies += static_cast<char>(Iac);
        replies += static_cast<char>(Se);
    }
}

void TelnetConnection::TheyDo(std::uint8_t option, bool doIt, std::string& replies) {
    OptionState& state = us_[option];
    state.answered = true;
    const bool wasAsked = state.asked;
    state.asked = false;
    if (doIt && !WeOffer(option)) {
        Send(replies, Wont, option);
        return;
    }
    if (doIt == state.enabled) {
        return;
    }
    state.enabled = doIt;
    if (!wasAsked) {
        Send(replies, doIt ? Will : Wont, option);
    }
}

void TelnetConnection::TakeOption(std::uint8_t verb, std::uint8_t option, std::string& replies) {
    switch (verb) {
        case Will: TheyWill(option, true, replies); break;
        case Wont: TheyWill(option, false, replies); break;
        case Do: TheyDo(option, true, replies); break;
        default: TheyDo(option, false, replies); break;
    }
}

// A server reads a sub-negotiation only for an option the caller agreed to;
// on a board's socket the board did the agreeing, out of our sight.
bool TelnetConnection::MayRead(std::uint8_t option) const {
    return role_ == TelnetRole::Passive || them_[option].enabled;
}

void TelnetConnection::TakeWindowSize() {
    if (subLength_ != 4) {
        return;
    }
    const int columns = (sub_[0] << 8) | sub_[1];
    const int rows = (sub_[2] << 8) | sub_[3];
    windowTold_ = true;
    if (columns == 0 || rows == 0) {
        return;  // the caller does not know its size
    }
    window_ = CallerWindow{std::min(columns, MostColumns), std::min(rows, MostRows)};
}

void TelnetConnection::TakeTerminalType() {
    if (subLength_ < 1 || sub_[0] != TypeIs) {
        return;
    }
    std::string name;
    for (std::size_t i = 1; i < subLength_ && name.size() < TerminalTypeLimit; ++i) {
        const std::uint8_t byte = sub_[i];
        if (byte > 0x20 && byte < 0x7F) {
            name += static_cast<char>(byte);
        }
    }
    terminalType_ = name;
    typeTold_ = true;
}

void TelnetConnection::FinishSubnegotiation() {
    if (subOverflow_ || !MayRead(subOption_)) {
        return;
    }
    if (subOption_ == Naws) {
        TakeWindowSize();
    } else if (subOption_ == Ttype) {
        TakeTerminalType();
    }
}

void TelnetConnection::TakeDataByte(std::uint8_t byte, std::string& data) {
    data += static_cast<char>(byte);
    state_ = byte == '\r' ? State::CarriageReturn : State::Data;
}

void TelnetConnection::Receive(std::span<const std::uint8_t> bytes, std::string& data, std::string& replies) {
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
            case State::CarriageReturn:
                if (byte == 0 || byte == '\n') {
                    state_ = State::Data;
                    break;
                }
                [[fallthrough]];
            case State::Data:
                if (byte == Iac) {
                    state_ = State::Command;
                } else {
                    TakeDataByte(byte, data);
                }
                break;
            case State::SubCommand:
                if (byte == Iac) {
                    state_ = State::SubData;
                    if (subLength_ < sub_.size()) {
                        sub_[subLength_++] = Iac;
                    } else {
                        subOverflow_ = true;
                    }
                    break;
                }
                if (byte == Se) {
                    FinishSubnegotiation();
                    state_ = State::Data;
                    break;
                }
                // Any other command ends the sub-negotiation unread and
                // counts as itself.
                [[fallthrough]];
            case State::Command:
                if (byte == Iac) {
                    TakeDataByte(Iac, data);
                } else if (byte >= Will) {
                    verb_ = byte;
                    state_ = State::Option;
                } else if (byte == Sb) {
                    state_ = State::SubOption;
                } else {
                    state_ = State::Data;  // NOP, GA, AYT and the rest ask nothing of us
                }
                break;
            case State::Option:
                TakeOption(verb_, byte, replies);
                state_ = State::Data;
                break;
            case State::SubOption:
                subOption_ = byte;
                subLength_ = 0;
                subOverflow_ = false;
                state_ = State::SubData;
                break;
            case State::SubData:
                if (byte == Iac) {
                    state_ = State::SubCommand;
                } else if (subLength_ < sub_.size()) {
                    sub_[subLength_++] = byte;
                } else {
                    subOverflow_ = true;
                }
                break;
        }
    }
}

void TelnetConnection::AppendEscaped(std::span<const std::uint8_t> bytes, std::string& out) {
    for (const std::uint8_t byte : bytes) {
        out += static_cast<char>(byte);
        if (byte == Iac) {
            out += static_cast<char>(Iac);
        }
    }
}
