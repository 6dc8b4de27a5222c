// A host shows the emulated PC on the real machine. The contract:
//
// - The intro hands control to the machine once a frame, when it reads the
//   keyboard port. There, and only there, the host is called with what the
//   adapter shows at that moment (Show): it puts that on the real screen,
//   hands every byte the keyboard sent since the last call to the key sink,
//   in order, and keeps the pace.
// - The host owns nothing of the emulated PC: it reads only the view it is
//   given and writes only through the key sink.
// - Restore gives the real screen and keyboard back; it runs before the text
//   page is written to standard output, and a second call does nothing.
// - A host that is made does not take the screen over yet: that happens at
//   its first Show, so a run that ends before any frame leaves it untouched.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "picture/adapter_view.h"

// Takes the bytes the keyboard sends, one at a time, in order.
using KeySink = std::function<void(std::uint8_t)>;

class Host {
public:
    Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;
    virtual ~Host() = default;

    virtual void Show(const AdapterView& view, const KeySink& keys) = 0;
    virtual void Restore() = 0;
};
