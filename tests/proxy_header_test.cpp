// The PROXY header in front of a balanced connection: both versions read to
// the caller's address and the exact length, incomplete headers asking for
// more, and anything else refused (no header means no connection).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wire/proxy_header.h"

namespace {

using Status = ProxyHeader::Status;

std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

const std::string Signature = Bytes({0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A});

ProxyHeader Parse(const std::string& text) {
    return ParseProxyHeader({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

struct Case {
    const char* what;
    std::string input;
    Status status;
    std::size_t length;
    std::string address;
    std::uint16_t port;
};

TEST(ProxyHeader, ReadsBothVersionsToTheCallersAddressAndRefusesTheRest) {
    const std::string v4Line = "PROXY TCP4 192.0.2.7 198.51.100.1 51000 23\r\n";
    const std::string v6Line = "PROXY TCP6 2001:DB8:0:0::1 2001:db8::2 4000 2323\r\n";
    const std::string v2Tcp4 = Signature + Bytes({0x21, 0x11, 0, 12, 192, 0, 2, 7, 198, 51, 100, 1, 0xC7, 0x38, 0, 23});
    std::string v2Tcp6 = Signature + Bytes({0x21, 0x21, 0, 36, 0x20, 0x01, 0x0d, 0xb8});
    v2Tcp6 += std::string(11, '\0') + Bytes({9}) + std::string(16, '\x01') + Bytes({0x10, 0x00, 0, 23});
    const std::string v2WithTlv =
        Signature + Bytes({0x21, 0x11, 0, 19, 10, 0, 0, 9, 10, 0, 0, 1, 0, 80, 0, 23, 0x04, 0, 4, 1, 2, 3, 4});
    const std::vector<Case> cases{
        {"v1 over IPv4", v4Line + "caller's bytes", Status::Proxied, v4Line.size(), "192.0.2.7", 51000},
        {"v1 over IPv6, written back plainly", v6Line, Status::Proxied, v6Line.size(), "2001:db8::1", 4000},
        {"v1 unknown is the balancer's own", "PROXY UNKNOWN\r\n", Status::Local, 15, "", 0},
        {"v1 cut short", "PROXY TCP4 192.0.2.7 198.51", Status::Incomplete, 0, "", 0},
        {"v1 just begun", "PRO", Status::Incomplete, 0, "", 0},
        {"v1 with a bad address", "PROXY TCP4 192.0.2.999 198.51.100.1 1 2\r\n", Status::Refused, 0, "", 0},
        {"v1 with an IPv6 address said to be IPv4", "PROXY TCP4 ::1 ::1 1 2\r\n", Status::Refused, 0, "", 0},
        {"v1 with a port too large", "PROXY TCP4 192.0.2.7 198.51.100.1 65536 2\r\n", Status::Refused, 0, "", 0},
        {"v1 with a sign on a port", "PROXY TCP4 192.0.2.7 198.51.100.1 +5 2\r\n", Status::Refused, 0, "", 0},
        {"v1 with a word missing", "PROXY TCP4 192.0.2.7 198.51.100.1 5\r\n", Status::Refused, 0, "", 0},
        {"v1 with two spaces", "PROXY TCP4  192.0.2.7 198.51.100.1 5 6\r\n", Status::Refused, 0, "", 0},
        {"v1 longer than 107 bytes", std::string("PROXY TCP4 ").append(120, '1'), Status::Refused, 0, "", 0},
        {"v1 with another protocol", "PROXY UDP4 192.0.2.7 198.51.100.1 5 6\r\n", Status::Refused, 0, "", 0},
        {"v2 over IPv4", v2Tcp4 + "x", Status::Proxied, v2Tcp4.size(), "192.0.2.7", 51000},
        {"v2 over IPv6", v2Tcp6, Status::Proxied, v2Tcp6.size(), "2001:db8::9", 4096},
        {"v2 with a TLV after the addresses", v2WithTlv, Status::Proxied, v2WithTlv.size(), "10.0.0.9", 80},
        {"v2 local", Signature + Bytes({0x20, 0, 0, 0}), Status::Local, 16, "", 0},
        {"v2 cut in its addresses", v2Tcp4.substr(0, 20), Status::Incomplete, 0, "", 0},
        {"v2 cut in its signature", Signature.substr(0, 5), Status::Incomplete, 0, "", 0},
        {"v2 of another version", Signature + Bytes({0x31, 0x11, 0, 12}), Status::Refused, 0, "", 0},
        {"v2 with an unknown command", Signature + Bytes({0x22, 0x11, 0, 12}), Status::Refused, 0, "", 0},
        {"v2 longer than we read", Signature + Bytes({0x21, 0x11, 0x10, 0}), Status::Refused, 0, "", 0},
        {"v2 too short for its addresses", Signature + Bytes({0x21, 0x11, 0, 4, 1, 2, 3, 4}), Status::Refused, 0, "",
         0},
        {"v2 of a unix socket", Signature + Bytes({0x21, 0x31, 0, 0}), Status::Refused, 0, "", 0},
        {"a telnet caller with no header", Bytes({0xFF, 0xFB, 0x18}), Status::Refused, 0, "", 0},
        {"an HTTP request", "GET / HTTP/1.0\r\n", Status::Refused, 0, "", 0},
        {"nothing yet", "", Status::Incomplete, 0, "", 0},
    };
    for (const Case& c : cases) {
        const ProxyHeader header = Parse(c.input);
        EXPECT_EQ(header.status, c.status) << c.what;
        if (c.status == Status::Proxied || c.status == Status::Local) {
            EXPECT_EQ(header.length, c.length) << c.what;
            EXPECT_EQ(header.address, c.address) << c.what;
            EXPECT_EQ(header.port, c.port) << c.what;
        }
    }
}

// Read as it arrives, a byte at a time: incomplete until its last byte,
// then the same header as read whole.
TEST(ProxyHeader, AHeaderArrivingByteByByteIsIncompleteUntilItsLastByte) {
    for (const std::string& header :
         {std::string("PROXY TCP4 192.0.2.7 198.51.100.1 51000 23\r\n"),
          Signature + Bytes({0x21, 0x11, 0, 12, 192, 0, 2, 7, 198, 51, 100, 1, 0xC7, 0x38, 0, 23})}) {
        for (std::size_t length = 0; length < header.size(); ++length) {
            EXPECT_EQ(Parse(header.substr(0, length)).status, Status::Incomplete) << length;
        }
        EXPECT_EQ(Parse(header).status, Status::Proxied);
        EXPECT_EQ(Parse(header).address, "192.0.2.7");
    }
}

}  // namespace

namespace {

// The corpus the fuzzer grew, as a regression test: however each input is
// cut, a header is never longer than what came, and once found it reads the
// same with every byte after it.
TEST(ProxyHeader, TheFuzzCorpusNeverReadsPastWhatCame) {
    int inputs = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(INTRO_SOURCE_DIR) / "tests/fuzz/proxy_corpus")) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ++inputs;
        for (std::size_t length = 0; length <= input.size(); ++length) {
            const ProxyHeader header = Parse(input.substr(0, length));
            if (header.status == Status::Incomplete) {
                continue;
            }
            if (header.status != Status::Refused) {
                EXPECT_GT(header.length, 0U);
                EXPECT_LE(header.length, length);
                const ProxyHeader whole = Parse(input);
                EXPECT_EQ(whole.status, header.status);
                EXPECT_EQ(whole.length, header.length);
                EXPECT_EQ(whole.address, header.address);
            }
            break;
        }
    }
    EXPECT_GE(inputs, 20);
}

}  // namespace
