// What turns the adapter's view into the bytes of a terminal's frame: block
// symbols in cells today (hosts/terminal/cell_encoder.h), and any other way
// of drawing a picture on a terminal behind the same interface. The
// terminal around it (hosts/terminal/terminal_session.h) decides when a
// frame goes out: one is encoded only once the one before has gone, so
// frames are left out over a slow link rather than queued.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/terminal/probe.h"
#include "hosts/terminal/terminal_cells.h"
#include "hosts/terminal/terminal_size.h"
#include "picture/adapter_view.h"
#include "seam/host_settings.h"

// What an encoder draws for.
struct EncoderSetup {
    TerminalSize cells;           // the terminal's size in cells
    PixelSize cellPixels;         // one cell in pixels; 0 x 0: not known (2:1 assumed)
    const ProbeAnswers* answers;  // what the terminal said; never null
    ColourDepth depth;
    SymbolSet symbols;
};

// Where a frame cut short stops, and what then closes it.
struct FrameCut {
    std::size_t end;           // the frame's bytes up to here are sent
    std::string_view closing;  // then these, of static storage
};

class PictureEncoder {
public:
    PictureEncoder() = default;
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;
    virtual ~PictureEncoder() = default;

    // The bytes that bring the terminal from what the last frame left to
    // this view: one whole frame, never a part of one.
    virtual std::string Encode(const AdapterView& view) = 0;
    // The next frame draws everything afresh, for this setup: after a
    // resize, or when the terminal's picture was lost (taken again after a
    // stop, a frame cut short).
    virtual void Reset(const EncoderSetup& setup) = 0;
    // A frame of this encoder's whose first `written` bytes have gone is to
    // stop: the first place at or after `written` where the terminal is
    // between sequences, and what closes the frame there. Async-signal-safe
    // (no allocation, no locks): the give-back from a fatal signal uses it.
    virtual FrameCut CutAfter(std::string_view frame, std::size_t written) const noexcept = 0;
    // What takes the encoder's picture off the screen, of static storage:
    // written after the last frame, before the screen is given back (the
    // give-back from a fatal signal too). Cells need nothing.
    virtual std::string_view Erasure() const noexcept { return {}; }
};

using EncoderMaker = std::function<std::unique_ptr<PictureEncoder>(const EncoderSetup&)>;
