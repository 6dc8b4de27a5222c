// A load client for the telnet show server: opens many callers at once over
// loopback, answers their negotiation as a board terminal (ANSI, 80x25),
// reads everything they are sent, then presses a key on each and measures
// how long the sign-off takes to arrive. One caller may read at a set
// rate (a 115200 bps line: 11520 bytes a second), and some may read
// nothing at all.
//
//   load_client PORT CALLERS SECONDS [THROTTLED_BYTES_PER_SECOND] [STALLED]
//
// Prints, for the callers that read freely, the bytes and the frames a
// second each took (least, median, most) and the key-to-sign-off times;
// then the same for the throttled caller. A frame is counted by the cursor
// home (ESC [ H) that starts every board frame that draws anything; each
// caller's rates are counted from its first frame to its key, leaving out
// the negotiation and the question the show asks before it starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

const std::string Answers = std::string("\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x1F", 15) +
                            std::string("\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0", 9) +
                            std::string(
                                "\xFF\xFB\x18\xFF\xFA\x18\x00"
                                "ANSI\xFF\xF0",
                                13);
const std::string SignOffStart = "\x1b[0m\x1b[2J\x1b[1H";
const std::string FrameStart = "\x1b[H";

struct Caller {
    int fd = -1;
    double rate = 0;  // bytes a second it reads; 0: as fast as it comes
    bool stalled = false;
    std::size_t bytes = 0;
    std::size_t bytesAtKey = 0;
    std::size_t frames = 0;
    std::size_t framesAtKey = 0;
    // The show's first frame comes after the negotiation and its questions:
    // rates are counted from there.
    Clock::time_point firstFrameAt{};
    std::size_t bytesBeforeFirstFrame = 0;
    std::string tail;  // the last bytes, to find the sign-off across reads
    Clock::time_point keyAt{};
    double signOffMs = -1;
    std::size_t bytesBeforeSignOff = 0;  // read from the key to the sign-off's end
    bool closed = false;
};

// Each caller from an address of its own in 127/8, as callers from many
// places are, so that the per-address limits see one caller each.
int Connect(int port, std::size_t index, bool smallBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // A small receive buffer, set before the connection so that its window
    // is small too: a throttled reader is then what the server's end feels.
    if (smallBuffer) {
        const int size = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127U << 24) | ((1U + static_cast<unsigned>(index / 250)) << 8) |
                                   (1U + static_cast<unsigned>(index % 250)));
    if (bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    return fd;
}

void Read(Caller& caller, std::size_t most) {
    char chunk[65536];
    const ssize_t got = recv(caller.fd, chunk, std::min(most, sizeof chunk), MSG_DONTWAIT);
    if (got == 0) {
        caller.closed = true;
        return;
    }
    if (got < 0) {
        return;
    }
    caller.bytes += static_cast<std::size_t>(got);
    // A frame's start may straddle two reads: the last bytes of the one
    // before are searched again.
    const std::size_t from = caller.tail.size() - std::min(caller.tail.size(), FrameStart.size() - 1);
    caller.tail += std::string(chunk, static_cast<std::size_t>(got));
    for (std::size_t at = caller.tail.find(FrameStart, from); at != std::string::npos;
         at = caller.tail.find(FrameStart, at + 1)) {
        if (caller.frames++ == 0) {
            caller.firstFrameAt = Clock::now();
            caller.bytesBeforeFirstFrame = caller.bytes;
        }
    }
    if (caller.keyAt != Clock::time_point{} && caller.signOffMs < 0 &&
        caller.tail.find(SignOffStart) != std::string::npos) {
        caller.signOffMs = std::chrono::duration<double, std::milli>(Clock::now() - caller.keyAt).count();
        caller.bytesBeforeSignOff = caller.bytes - caller.bytesAtKey;
    }
    if (caller.tail.size() > 64) {
        caller.tail.erase(0, caller.tail.size() - 64);
    }
}

void Run(std::vector<Caller>& callers, Clock::time_point until, Clock::time_point started) {
    std::vector<pollfd> waits(callers.size());
    while (Clock::now() < until) {
        for (std::size_t i = 0; i < callers.size(); ++i) {
            waits[i] = {callers[i].stalled || callers[i].closed ? -1 : callers[i].fd, POLLIN, 0};
        }
        poll(waits.data(), waits.size(), 5);
        const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
        for (std::size_t i = 0; i < callers.size(); ++i) {
            Caller& caller = callers[i];
            if ((waits[i].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            std::size_t most = 65536;
            if (caller.rate > 0) {
                const double allowed = caller.rate * elapsed - static_cast<double>(caller.bytes);
                if (allowed < 1) {
                    continue;
                }
                most = static_cast<std::size_t>(allowed);
            }
            Read(caller, most);
        }
    }
}

void Report(const char* what, const std::vector<Caller*>& group) {
    if (group.empty()) {
        return;
    }
    std::vector<double> rates;
    std::vector<double> frameRates;
    std::vector<double> signOffs;
    std::size_t mostBefore = 0;
    for (const Caller* caller : group) {
        mostBefore = std::max(mostBefore, caller->bytesBeforeSignOff);
        const double showing =
            caller->framesAtKey > 1 ? std::chrono::duration<double>(caller->keyAt - caller->firstFrameAt).count() : 0;
        rates.push_back(showing > 0 ? static_cast<double>(caller->bytesAtKey - caller->bytesBeforeFirstFrame) / showing
                                    : 0);
        frameRates.push_back(showing > 0 ? static_cast<double>(caller->framesAtKey - 1) / showing : 0);
        signOffs.push_back(caller->signOffMs);
    }
    std::sort(rates.begin(), rates.end());
    std::sort(frameRates.begin(), frameRates.end());
    std::sort(signOffs.begin(), signOffs.end());
    std::printf(
        "%s: %zu callers; bytes/s least %.0f median %.0f most %.0f; frames/s least %.1f median %.1f most %.1f; "
        "key to sign-off ms least %.0f median %.0f most %.0f (-1: none), most bytes read on the way %zu\n",
        what, group.size(), rates.front(), rates[rates.size() / 2], rates.back(), frameRates.front(),
        frameRates[frameRates.size() / 2], frameRates.back(), signOffs.front(), signOffs[signOffs.size() / 2],
        signOffs.back(), mostBefore);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: load_client PORT CALLERS SECONDS [THROTTLED_BYTES_PER_SECOND] [STALLED]\n", stderr);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const double seconds = std::atof(argv[3]);
    const double throttled = argc > 4 ? std::atof(argv[4]) : 0;
    const int stalled = argc > 5 ? std::atoi(argv[5]) : 0;
    std::vector<Caller> callers(static_cast<std::size_t>(count + (throttled > 0 ? 1 : 0) + stalled));
    for (std::size_t i = 0; i < callers.size(); ++i) {
        callers[i].rate = i == static_cast<std::size_t>(count) && throttled > 0 ? throttled : 0;
        callers[i].fd = Connect(port, i, callers[i].rate > 0);
        callers[i].stalled = i >= static_cast<std::size_t>(count + (throttled > 0 ? 1 : 0));
        send(callers[i].fd, Answers.data(), Answers.size(), MSG_NOSIGNAL);
    }
    const Clock::time_point started = Clock::now();
    Run(callers, started + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)),
        started);
    for (Caller& caller : callers) {
        caller.bytesAtKey = caller.bytes;
        caller.framesAtKey = caller.frames;
        caller.keyAt = Clock::now();
        if (!caller.stalled) {
            send(caller.fd, "x", 1, MSG_NOSIGNAL);
        }
    }
    Run(callers, Clock::now() + std::chrono::seconds(10), started);
    std::vector<Caller*> free;
    std::vector<Caller*> slow;
    for (Caller& caller : callers) {
        if (caller.rate > 0) {
            slow.push_back(&caller);
        } else if (!caller.stalled) {
            free.push_back(&caller);
        }
    }
    Report("reading freely", free);
    Report("throttled", slow);
    for (Caller& caller : callers) {
        close(caller.fd);
    }
    return 0;
}
