// The telnet side of a caller's connection: our opening offers, the option
// negotiation that follows, and the caller's data with every command taken
// out of it. Written for hostile input: each call looks only at the bytes it
// is given, a sub-negotiation is kept in a small fixed buffer (a longer one
// is dropped whole), and one is read only for an option the caller agreed to.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace telnet {

inline constexpr std::uint8_t Se = 240;
inline constexpr std::uint8_t Nop = 241;
inline constexpr std::uint8_t Sb = 250;
inline constexpr std::uint8_t Will = 251;
inline constexpr std::uint8_t Wont = 252;
inline constexpr std::uint8_t Do = 253;
inline constexpr std::uint8_t Dont = 254;
inline constexpr std::uint8_t Iac = 255;

inline constexpr std::uint8_t Binary = 0;
inline constexpr std::uint8_t Echo = 1;
inline constexpr std::uint8_t SuppressGoAhead = 3;
inline constexpr std::uint8_t TimingMark = 6;
inline constexpr std::uint8_t Ttype = 24;
inline constexpr std::uint8_t Naws = 31;

inline constexpr std::uint8_t TypeIs = 0;
inline constexpr std::uint8_t TypeSend = 1;

// The longest sub-negotiation kept: a window size doubled everywhere is 8
// bytes, a terminal type at most 40 (RFC 1091) and its code.
inline constexpr std::size_t SubnegotiationLimit = 64;
// A window wider or taller than this brings no more detail (a cell per
// display pixel): larger sizes are taken as this.
inline constexpr int MostColumns = 320;
inline constexpr int MostRows = 200;
inline constexpr std::size_t TerminalTypeLimit = 40;

}  // namespace telnet

// A caller's window in character cells.
struct CallerWindow {
    int columns;
    int rows;
    bool operator==(const CallerWindow&) const = default;
};

// Whether we negotiate ourselves (a server of our own) or only listen (a
// door on a board's socket, where the board has negotiated already).
enum class TelnetRole { Server, Passive };

class TelnetConnection {
public:
    explicit TelnetConnection(TelnetRole role);

    // What we send first: WILL ECHO, WILL SGA, WILL and DO BINARY, DO NAWS,
    // DO TTYPE. Empty for a passive connection.
    std::string Opening();

    // Takes bytes the caller sent: their data (commands taken out, IAC IAC
    // as one FFh, CR NUL and CR LF as CR) is appended to data, our answers
    // to replies (never anything for a passive connection).
    void Receive(std::span<const std::uint8_t> bytes, std::string& data, std::string& replies);

    // The caller's window, once they told it (0 columns or rows: not known).
    std::optional<CallerWindow> Window() const { return window_; }
    // The terminal type the caller named, printable ASCII only.
    const std::string& TerminalType() const { return terminalType_; }
    // True once the caller has said something about every option we asked
    // for (the negotiation is over, whatever the answers).
    bool Settled() const;
    // DO TIMING-MARK: the caller answers it (WILL or WONT) once it has taken
    // in everything sent before it. Empty for a passive connection.
    std::string TimingMarkRequest();
    // How many timing marks the caller has answered.
    int TimingMarksAnswered() const { return timingMarksAnswered_; }
    // True when the caller agreed to the option on their side.
    bool CallerDoes(std::uint8_t option) const { return them_[option].enabled; }
    bool WeDo(std::uint8_t option) const { return us_[option].enabled; }

    // Our data as telnet carries it: every FFh doubled.
    static void AppendEscaped(std::span<const std::uint8_t> bytes, std::string& out);

private:
    enum class State : std::uint8_t { Data, CarriageReturn, Command, Option, SubOption, SubData, SubCommand };
    struct OptionState {
        bool enabled = false;
        bool asked = false;     // we sent a request and wait for its answer
        bool answered = false;  // the caller has said WILL/WONT (or DO/DONT) at least once
    };

    void TakeDataByte(std::uint8_t byte, std::string& data);
    void TakeOption(std::uint8_t verb, std::uint8_t option, std::string& replies);
    void TheyWill(std::uint8_t option, bool will, std::string& replies);
    void TheyDo(std::uint8_t option, bool doIt, std::string& replies);
    void Ask(std::string& out, std::uint8_t verb, std::uint8_t option);
    bool MayRead(std::uint8_t option) const;
    void FinishSubnegotiation();
    void TakeWindowSize();
    void TakeTerminalType();
    void Send(std::string& replies, std::uint8_t verb, std::uint8_t option) const;

    TelnetRole role_;
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    std::uint8_t subOption_ = 0;
    std::array<std::uint8_t, telnet::SubnegotiationLimit> sub_{};
    std::size_t subLength_ = 0;
    bool subOverflow_ = false;
    std::array<OptionState, 256> us_{};
    std::array<OptionState, 256> them_{};
    std::optional<CallerWindow> window_;
    std::string terminalType_;
    bool windowTold_ = false;  // a size came, even one that says "not known"
    bool typeTold_ = false;
    int timingMarksAnswered_ = 0;
};
