// A shared object that is not the video module and leaves a mark when it is
// loaded: the tests put it where the program must never look for its
// module, and where a file that is not the module must be told apart.
#include <cstdlib>
#include <fstream>

namespace {

[[gnu::constructor]] void LeaveAMark() {
    if (const char* mark = std::getenv("INTRO_PLANTED_MARK")) {
        std::ofstream(mark) << "loaded\n";
    }
}

}  // namespace
