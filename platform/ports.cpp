#include "platform/ports.h"

#include <utility>

std::array<DacColour, 256> DacTable{};

namespace {

// The DAC takes an index, then red, green and blue; after the third data byte
// it moves on to the next entry by itself.
std::uint8_t dacIndex = 0;
int dacComponent = 0;

// The keyboard's buffer: a ring of the bytes sent and not yet read, and the
// byte the port shows until the next is taken.
std::array<std::uint8_t, KeyboardBufferBytes> keyboardQueue{};
std::size_t keyboardFirst = 0;
std::size_t keyboardWaiting = 0;
std::uint8_t keyboardData = 0;
std::function<void()> keyboardReadHandler;

void WriteDacData(std::uint8_t value) {
    const auto component = static_cast<std::uint8_t>(value & 0x3F);
    DacColour& entry = DacTable[dacIndex];
    switch (dacComponent) {
        case 0: entry.red = component; break;
        case 1: entry.green = component; break;
        default: entry.blue = component; break;
    }
    if (++dacComponent == 3) {
        dacComponent = 0;
        ++dacIndex;
    }
}

void TakeNextKeyboardByte() {
    if (keyboardWaiting > 0) {
        keyboardData = keyboardQueue[keyboardFirst];
        keyboardFirst = (keyboardFirst + 1) % keyboardQueue.size();
        --keyboardWaiting;
    }
}

}  // namespace

void OutPort(std::uint16_t port, std::uint8_t value) {
    if (port == DacWriteIndexPort) {
        dacIndex = value;
        dacComponent = 0;
    } else if (port == DacDataPort) {
        WriteDacData(value);
    }
}

std::uint8_t InPort(std::uint16_t port) {
    if (port != KeyboardDataPort) {
        return 0xFF;  // nothing answers on other ports: the bus floats high
    }
    if (keyboardReadHandler) {
        keyboardReadHandler();
    }
    TakeNextKeyboardByte();
    return keyboardData;
}

void KeyboardSend(std::uint8_t code) {
    if (keyboardWaiting == keyboardQueue.size()) {
        return;  // the buffer is full: the keyboard drops what comes next
    }
    keyboardQueue[(keyboardFirst + keyboardWaiting) % keyboardQueue.size()] = code;
    ++keyboardWaiting;
}

std::size_t KeyboardBytesWaiting() { return keyboardWaiting; }

void ResetKeyboard(std::uint8_t held) {
    keyboardFirst = 0;
    keyboardWaiting = 0;
    keyboardData = held;
}

void SetKeyboardReadHandler(std::function<void()> handler) { keyboardReadHandler = std::move(handler); }
