#include "platform/machine.h"

#include "platform/bios.h"
#include "platform/display.h"
#include "platform/ports.h"
#include "platform/process.h"
#include "platform/random.h"

namespace {

// 9Ch: the release of Enter, the last thing the keyboard sent when the
// program was started from the prompt.
constexpr std::uint8_t EnterReleased = 0x9C;

}  // namespace

void ResetMachine(std::size_t heapBytes) {
    VideoMemory.fill(0);
    DacTable.fill(DacColour{0, 0, 0});
    OutPort(DacWriteIndexPort, 0);
    ResetVideoBios();
    ResetKeyboard(EnterReleased);
    SetKeyboardReadHandler(nullptr);
    RandomReset();
    HeapReset(heapBytes);
    SetOutputHandler(nullptr);
    SetExitHandler(nullptr);
}
