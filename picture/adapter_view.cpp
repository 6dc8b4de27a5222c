/*
 * Bundles the adapter's state; pixels, palette and page are referred to, not copied.
 */
#include "picture/adapter_view.h"

AdapterView ViewAdapter() {
    return AdapterView{CurrentVideoMode() == GraphicsMode320x200, VideoMemory, DacTable, TextPage,
                       CurrentCursorPosition()};
}
