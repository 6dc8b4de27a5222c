// The Windows program serves no callers: telnet, inetd and the board's door
// are POSIX processes and sockets. Asking for one is refused before
// anything runs, as a bad option is.
#include "posix/standard_streams.h"
#include "seam/program.h"
#include "session/remote_run.h"

namespace {

constexpr int ExitUsage = 2;

}  // namespace

int RunRemote(const Settings& /*settings*/) {
    Complain(std::string("the Windows program serves no callers (--listen, --inetd, --door); try '") + ProgramName +
             " --help'");
    return ExitUsage;
}
