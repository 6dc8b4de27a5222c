#include "video/palette.h"

#include "platform/ports.h"

// The index is written anew for every entry rather than trusting the DAC's
// own advance, so each call stands alone.
void SetDacColor(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    OutPort(DacWriteIndexPort, index);
    OutPort(DacDataPort, red);
    OutPort(DacDataPort, green);
    OutPort(DacDataPort, blue);
}
