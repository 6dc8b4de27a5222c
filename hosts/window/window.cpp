#include "hosts/window/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "hosts/window/icon.h"
#include "keys/sdl_scan_codes.h"
#include "picture/capture.h"
#include "picture/frame_scaler.h"
#include "picture/letterbox.h"

// Last: Xlib's macros (None, Bool, Status) would clash with names above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

// Closing the window presses Esc, so the intro leaves through its own exit
// sequence exactly as after a key.
constexpr std::uint8_t EscapeMakeCode = 0x01;
// Without a descriptor to wait on (a video driver other than X11's), SDL is
// asked again this often.
constexpr std::chrono::milliseconds LongestBlindWait{10};

// Set by libX11's handlers, which may run inside any SDL call.
std::atomic<bool> windowBroken{false};
std::atomic<bool> displayLost{false};

// An X error on the window means another client destroyed it (or it can no
// longer be drawn): that ends the intro as closing it does, never with
// Xlib's own report and exit.
int NoteWindowBroken(Display* /*display*/, XErrorEvent* /*error*/) {
    windowBroken = true;
    return 0;
}

// The connection whose loss Xlib leaves to us to end (below).
std::atomic<Display*> stayingConnection{nullptr};

// Standard error as it was, while the last calls finish on a dead
// connection; -1 when it is not set aside.
int realStandardError = -1;

// Giving the window back goes on a while with Xlib's failures, and Xlib
// complains of what it then gets on standard error, in lines of its own:
// those go nowhere until the window is given back.
void HushLibraries() {
    if (realStandardError >= 0) {
        return;
    }
    realStandardError = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        dup2(nowhere, STDERR_FILENO);
        close(nowhere);
    }
}

void HearLibrariesAgain() {
    if (realStandardError >= 0) {
        dup2(realStandardError, STDERR_FILENO);
        close(realStandardError);
        realStandardError = -1;
    }
}

// While one lives, a loss of the display is left to the call at work to
// finish on Xlib's failures, never unwound out of: giving the window back
// may run in a destructor.
std::atomic<int> callsToFinish{0};

class FinishOnLoss {
public:
    FinishOnLoss() { ++callsToFinish; }
    ~FinishOnLoss() { --callsToFinish; }
    FinishOnLoss(const FinishOnLoss&) = delete;
    FinishOnLoss& operator=(const FinishOnLoss&) = delete;
};

// The connection to the X server is gone. Xlib then calls the connection's
// exit handler, which by default ends the program. While the window is
// given back ours is set (StayOnLostDisplay) and this returns: Xlib hands
// failures back to the last calls. Everywhere else the error goes up
// through SDL, Mesa and Xlib to the host's caller at once, which Xlib
// allows (it holds no lock while this runs). Left to go on with Xlib's
// failures, SDL waits for ever for events that cannot come (the window
// mapped) and Mesa's GLX crashes on the replies it does not get, some
// tries in a hundred; unwound, neither was seen in hundreds.
int NoteLostDisplay(Display* connection) {
    displayLost = true;
    if (connection == stayingConnection && callsToFinish > 0) {
        HushLibraries();
        return 0;
    }
    throw HostError("the display went away", FilesAfterError::Finished);
}

void StayAfterLostDisplay(Display* /*display*/, void* /*data*/) { displayLost = true; }

void StayOnLostDisplay(Display* connection) {
    XSetIOErrorExitHandler(connection, StayAfterLostDisplay, nullptr);
    stayingConnection = connection;
}

void ThrowIfDisplayLost() {
    if (displayLost) {
        HearLibrariesAgain();
        throw HostError("the display went away", FilesAfterError::Finished);
    }
}

// SDL's connection to the X server; nullptr on another video driver.
Display* X11Connection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
        return nullptr;
    }
    return info.info.x11.display;
}

// SDL puts Xlib's own error handler back before it closes the connection,
// which flushes what is still queued: the errors about a window destroyed by
// another client are taken here first, while ours still hears them.
void TakeQueuedErrors(Display* connection) {
    if (connection != nullptr) {
        XSync(connection, False);
    }
}

// SDL falls back on these when no display answers; they show nothing.
bool ShowsNothing(std::string_view driver) { return driver == "offscreen" || driver == "dummy" || driver == "evdev"; }

// Wayland clients find the compositor through XDG_RUNTIME_DIR (a full path)
// unless WAYLAND_DISPLAY is a full path itself. Without either, trying
// Wayland cannot succeed and libwayland prints an error of its own on
// stderr.
bool WaylandReachable() {
    const char* runtimeDirectory = std::getenv("XDG_RUNTIME_DIR");
    const char* waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    return (runtimeDirectory != nullptr && *runtimeDirectory == '/') ||
           (waylandDisplay != nullptr && *waylandDisplay == '/');
}

// SDL_VIDEODRIVER, when set, decides which driver SDL tries; SDL compares
// the names without regard to case.
bool OnlyWaylandAsked() {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return asked != nullptr && SDL_strcasecmp(asked, "wayland") == 0;
}

// Starts SDL video on a real display, or says why it cannot. Xlib's
// handlers are ours before SDL opens the connection: from then on the
// server may die or the window be destroyed at any moment, and Xlib must
// never print its report and end the program itself. SDL's own handler
// hands on to the one it found, this.
bool StartVideo(std::string& whyNot) {
    XSetErrorHandler(NoteWindowBroken);
    XSetIOErrorHandler(NoteLostDisplay);
    if (!WaylandReachable()) {
        if (OnlyWaylandAsked()) {
            whyNot = "no display found (SDL_VIDEODRIVER asks for Wayland, and XDG_RUNTIME_DIR leads to none)";
            return false;
        }
        // Left to itself SDL tries the others only.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11,KMSDRM", SDL_HINT_DEFAULT);
    }
    // SIGINT and SIGTERM are the session's, never turned into SDL's events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        whyNot = std::string("no display found (SDL: ") + SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (ShowsNothing(driver)) {
        whyNot = std::string("no display found (SDL has only its ") + driver + " driver)";
        return false;
    }
    return true;
}

// OpenGL drivers that draw with the processor. Scaling a texture through
// them costs more than the whole intro. A remote X display as a rule ends up
// with llvmpipe too: Mesa has no direct access to a GPU there.
bool NamesSoftwareGl(std::string_view glRenderer) {
    constexpr std::array<std::string_view, 4> SoftwareDrivers{"llvmpipe", "softpipe", "swrast", "Software Rasterizer"};
    return std::ranges::any_of(SoftwareDrivers, [glRenderer](std::string_view driver) {
        return glRenderer.find(driver) != std::string_view::npos;
    });
}

// What the renderer's current OpenGL context says it is, "" when the
// renderer is not an OpenGL one or the driver does not answer.
std::string GlRendererName(const SDL_RendererInfo& info) {
    constexpr unsigned GlRenderer = 0x1F01;  // GL_RENDERER
    using GetString = const unsigned char* (*)(unsigned);
    if (!std::string_view(info.name).starts_with("opengl") || SDL_GL_GetCurrentContext() == nullptr) {
        return "";
    }
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString != nullptr ? getString(GlRenderer) : nullptr;
    return name != nullptr ? reinterpret_cast<const char*>(name) : "";
}

// True when the renderer scales the texture on a GPU: SDL counts it as
// accelerated, and if it is OpenGL, the driver under it is not a software one.
bool ScalesOnGpu(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_ACCELERATED) == 0 ||
        std::string_view(info.name) == "software") {
        return false;
    }
    return !NamesSoftwareGl(GlRendererName(info));
}

// How frames reach the window: the renderer scales a 320x200 texture, or the
// processor scales them straight into the window's surface.
enum class Presenter { Automatic, Renderer, Surface };

// INTRO_WINDOW_PRESENT=renderer or surface decides instead of the renderer's
// own account of itself.
Presenter AskedPresenter() {
    const char* asked = std::getenv("INTRO_WINDOW_PRESENT");
    const std::string_view name = asked != nullptr ? asked : "";
    if (name == "renderer") {
        return Presenter::Renderer;
    }
    return name == "surface" ? Presenter::Surface : Presenter::Automatic;
}

// The usable part of the display the window opens on (without a desktop's
// panels), and there the window's starting size, centred.
SDL_Rect StartingPlace(int scale) {
    SDL_Rect usable{0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) {
        usable = SDL_Rect{0, 0, 0, 0};
    }
    const WindowPixels size = StartingWindowSize(scale, usable.w, usable.h);
    if (usable.w <= 0 || usable.h <= 0) {
        return SDL_Rect{SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width, size.height};
    }
    return SDL_Rect{usable.x + (usable.w - size.width) / 2, usable.y + (usable.h - size.height) / 2, size.width,
                    size.height};
}

// The package's icon, for the title bar, the task list and the switcher.
void GiveIcon(SDL_Window* window) {
    // SDL only reads the pixels; it copies them into the window's property.
    void* pixels = const_cast<std::uint8_t*>(WindowIcon.data());
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels, WindowIconSide, WindowIconSide, 32,
                                                           WindowIconSide * 4, SDL_PIXELFORMAT_RGBA32);
    if (icon != nullptr) {
        SDL_SetWindowIcon(window, icon);
        SDL_FreeSurface(icon);
    }
}

// The window itself is made at the first frame, so a run that ends before
// any (too little heap) never shows one.
class WindowHost final : public Host {
public:
    explicit WindowHost(const HostSettings& settings) : settings_(settings) {}
    // The session has given the window back by now; this is for a host
    // dropped without a run, where a display lost meanwhile has no one to
    // be told to.
    ~WindowHost() override {
        try {
            Restore();
        } catch (const HostError&) {
        }
    }

    void Show(const AdapterView& view) override {
        if (window_ == nullptr) {
            OpenWindow();
        }
        ShowFrame(view);
        ThrowIfDisplayLost();
    }

    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override;
    void Restore() override;

private:
    void OpenWindow();
    bool MakeWindow();
    bool MakeRenderer();
    void DropRenderer();
    void ShowFrame(const AdapterView& view);
    void ShowThroughRenderer(const AdapterView& view);
    void ShowInSurface(const AdapterView& view);
    void TakeEvent(const SDL_Event& event, const KeySink& keys);
    void ToggleFullScreen();

    HostSettings settings_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    Display* x11_ = nullptr;
    bool closeRequested_ = false;
    bool closeSent_ = false;
    std::array<std::uint32_t, DisplayPixels> argb_{};
    FrameScaler scaler_;
};

void WindowHost::OpenWindow() {
    std::string whyNot;
    if (!StartVideo(whyNot) || !MakeWindow()) {
        const std::string reason = whyNot.empty() ? SDL_GetError() : whyNot;
        Restore();
        throw HostError("cannot open a window: " + reason);
    }
}

bool WindowHost::MakeWindow() {
    // Nearest-neighbour scaling keeps each VGA pixel a crisp block.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The window surface goes to the display as it is (on X11 through shared
    // memory), not through a renderer of SDL's own, which would be the
    // software OpenGL the surface is there to avoid.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A click that gives the window the focus counts: else the first click
    // of a double click on a window not in focus (or given it as the first
    // click comes) would be dropped, and full screen not toggled.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const Presenter asked = AskedPresenter();
    // Hidden until it is the window that stays: an OpenGL renderer would
    // otherwise make SDL destroy the window and make a new one, and whoever
    // watches the desktop would see the first one come and go.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (asked != Presenter::Surface) {
        flags |= SDL_WINDOW_OPENGL;
    }
    if (settings_.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    const SDL_Rect place = StartingPlace(settings_.scale);
    window_ = SDL_CreateWindow(WindowTitle, place.x, place.y, place.w, place.h, flags);
    if (window_ == nullptr) {
        return false;
    }
    // Giving the window back finishes on a lost display.
    x11_ = X11Connection(window_);
    if (x11_ != nullptr) {
        StayOnLostDisplay(x11_);
    }
    ThrowIfDisplayLost();
    if (asked != Presenter::Surface) {
        if (!MakeRenderer()) {
            return false;
        }
        ThrowIfDisplayLost();
        if (asked == Presenter::Automatic && !ScalesOnGpu(renderer_)) {
            DropRenderer();
        }
    }
    GiveIcon(window_);
    SDL_ShowWindow(window_);
    return true;
}

bool WindowHost::MakeRenderer() {
    // No vertical sync: the pacer keeps the VGA's 70 Hz, which a 60 Hz
    // monitor's sync would drag down.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) {
        return false;
    }
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, DisplayWidth,
                                 DisplayHeight);
    return texture_ != nullptr;
}

void WindowHost::DropRenderer() {
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
}

void WindowHost::Restore() {
    if (!displayLost) {
        const FinishOnLoss givingBack;
        DropRenderer();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
            TakeQueuedErrors(x11_);
        }
        // Also undoes a start that failed half-way; a second call does nothing.
        SDL_Quit();
    }
    // Once the display is lost, every call would only reach the dead
    // connection again.
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    x11_ = nullptr;
    // What comes after is the program's own to say.
    HearLibrariesAgain();
}

void WindowHost::ShowFrame(const AdapterView& view) {
    if (renderer_ != nullptr) {
        ShowThroughRenderer(view);
    } else {
        ShowInSurface(view);
    }
}

void WindowHost::ShowThroughRenderer(const AdapterView& view) {
    ConvertToArgb(view.pixels, view.palette, argb_);
    SDL_UpdateTexture(texture_, nullptr, argb_.data(), DisplayWidth * static_cast<int>(sizeof(std::uint32_t)));
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const DisplayArea area = FitDisplayArea(width, height);
    const SDL_Rect target{area.x, area.y, area.width, area.height};
    // The border shows colour 0, as the VGA's overscan would around the picture.
    const DacColour border = view.palette[0];
    SDL_SetRenderDrawColor(renderer_, DacTo8Bit(border.red), DacTo8Bit(border.green), DacTo8Bit(border.blue), 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
    SDL_RenderPresent(renderer_);
}

// SDL makes a new surface after the window changes size. The scaler writes
// 32-bit pixels; without such a surface (a display of fewer bits a pixel, a
// video driver with no surface of its own, as Wayland's) the renderer takes
// over from this frame on.
void WindowHost::ShowInSurface(const AdapterView& view) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->format->BytesPerPixel != sizeof(std::uint32_t)) {
        if (MakeRenderer()) {
            ShowThroughRenderer(view);
        }
        return;
    }
    std::array<std::uint32_t, 256> colours{};
    std::transform(view.palette.begin(), view.palette.end(), colours.begin(), [surface](DacColour colour) {
        return SDL_MapRGB(surface->format, DacTo8Bit(colour.red), DacTo8Bit(colour.green), DacTo8Bit(colour.blue));
    });
    scaler_.Draw(view.pixels, colours,
                 Surface32{static_cast<std::uint8_t*>(surface->pixels), surface->w, surface->h, surface->pitch});
    SDL_UpdateWindowSurface(window_);
}

// Every key event in the order it came; the PC's keyboard takes them one
// read at a time.
void WindowHost::Collect(const KeySink& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        TakeEvent(event, keys);
    }
    ThrowIfDisplayLost();
    if ((closeRequested_ || windowBroken) && !closeSent_) {
        closeSent_ = true;
        keys(EscapeMakeCode);
    }
}

// On X11 the wait is on the server's connection; what SDL or Xlib have
// already read from it is collected at once. Elsewhere SDL is asked again
// at least every 10 ms.
WaitSet WindowHost::WaitsOn() {
    WaitSet set;
    if (x11_ == nullptr || displayLost) {
        set.pollEvery = LongestBlindWait;
        set.inputWaiting = displayLost;
        return set;
    }
    SDL_PumpEvents();
    set.readable.push_back(ConnectionNumber(x11_));
    set.inputWaiting =
        SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE || (windowBroken && !closeSent_) || displayLost;
    return set;
}

void WindowHost::TakeEvent(const SDL_Event& event, const KeySink& keys) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // A held key's repeats go down again, as the keyboard's typematic does.
            const KeyMotion motion = event.type == SDL_KEYDOWN ? KeyMotion::Press : KeyMotion::Release;
            for (const std::uint8_t code : PcKeyboardBytes(event.key.keysym.scancode, motion)) {
                keys(code);
            }
            break;
        }
        // Every key is the PC's; the mouse is not, so a double click is the
        // window's own, as on the page.
        case SDL_MOUSEBUTTONDOWN:
            // Each second click in a row: four quick clicks toggle twice.
            if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks % 2 == 0) {
                ToggleFullScreen();
            }
            break;
        case SDL_QUIT: closeRequested_ = true; break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                closeRequested_ = true;
            }
            break;
        default: break;
    }
}

void WindowHost::ToggleFullScreen() {
    const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window_, fullScreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

}  // namespace

WindowPixels StartingWindowSize(int scale, int usableWidth, int usableHeight) {
    if (usableWidth <= 0 || usableHeight <= 0) {
        return {DisplayWidth * scale, DisplayWidth * 3 / 4 * scale};
    }
    for (int fits = scale; fits >= 1; --fits) {
        if (DisplayWidth * fits <= usableWidth && DisplayWidth * 3 / 4 * fits <= usableHeight) {
            return {DisplayWidth * fits, DisplayWidth * 3 / 4 * fits};
        }
    }
    if (usableWidth * 3 <= usableHeight * 4) {
        return {usableWidth, usableWidth * 3 / 4};
    }
    return {usableHeight * 4 / 3, usableHeight};
}

// SDL video stays started for the window host that is made next.
bool WindowHostAvailable(std::string& whyNot) {
    try {
        if (StartVideo(whyNot)) {
            return true;
        }
    } catch (const HostError& lost) {
        // SDL is left as the loss found it: never called again.
        whyNot = lost.what();
        return false;
    }
    SDL_Quit();
    return false;
}

std::unique_ptr<Host> MakeWindowHost(const HostSettings& settings) { return std::make_unique<WindowHost>(settings); }
