/*
 * Gathers the emulated adapter's mode, memory and cursor into one view.
 */
#include "host/host.h"

AdapterView ViewAdapter() {
    return AdapterView{CurrentVideoMode() == GraphicsMode320x200, VideoMemory, DacTable, TextPage,
                       CurrentCursorPosition()};
}
