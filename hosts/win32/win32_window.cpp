#include "hosts/win32/win32_window.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "keys/win32_scan_codes.h"
#include "picture/adapter_picture.h"
#include "picture/capture.h"
#include "picture/frame_scaler.h"
#include "picture/letterbox.h"
#include "platform/display.h"
#include "platform/font.h"
#include "windows/error_text.h"

namespace {

constexpr wchar_t ClassName[] = L"TarnwickIntroWindow";
constexpr wchar_t Title[] = L"Tarnwickgallopade BBS";
constexpr std::uint8_t EscapeMakeCode = 0x01;
// The adapter's cursor is on for 8 refreshes, then off for 8.
constexpr unsigned CursorBlinkFrames = 8;

// lParam of a key message: the Alt key was down, the key was down already.
constexpr LPARAM AltHeldBit = LPARAM{1} << 29;
constexpr LPARAM RepeatBit = LPARAM{1} << 30;

// Rows from the top down, as the display memory holds them.
BITMAPINFOHEADER TopDownHeader(int width, int height, WORD bitsPerPixel) {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = bitsPerPixel;
    header.biCompression = BI_RGB;
    header.biClrUsed = bitsPerPixel == 8 ? 256 : 0;
    return header;
}

// A DIB's 32-bit pixel: blue, green, red and an unused byte, in memory order.
std::uint32_t DacToDibPixel(DacColour colour) {
    return std::uint32_t{DacTo8Bit(colour.red)} << 16U | std::uint32_t{DacTo8Bit(colour.green)} << 8U |
           DacTo8Bit(colour.blue);
}

HINSTANCE ThisProgram() { return GetModuleHandleW(nullptr); }

class Win32Window final : public Host {
public:
    explicit Win32Window(const HostSettings& settings) : settings_(settings) {
        text_.bmiHeader = TopDownHeader(TextPictureWidth, TextPictureHeight, 32);
    }
    ~Win32Window() override { Restore(); }

    void Show(const AdapterView& view) override;
    void Collect(const KeySink& keys) override;
    WaitSet WaitsOn() override { return WaitSet{}; }
    void Restore() override;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Open();
    void TakePicture(const AdapterView& view);
    void Paint(HDC dc);
    void PaintDisplay(HDC dc, int width, int height);
    void PaintTextPage(HDC dc, int width, int height) const;
    void TakeKey(UINT message, WPARAM wParam, LPARAM lParam);
    void ToggleFullScreen();

    HostSettings settings_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;  // the window's own
    bool classRegistered_ = false;
    bool graphics_ = true;  // what the last view showed
    std::array<std::uint8_t, DisplayPixels> pixels_{};
    std::array<std::uint32_t, 256> colours_{};  // the DAC's, as the DIB's pixels
    FrameScaler scaler_;
    std::vector<std::uint32_t> scaled_;  // the client area's pixels
    BITMAPINFO scaledInfo_{};
    BITMAPINFO text_{};
    std::vector<std::uint8_t> textRgba_ = std::vector<std::uint8_t>(TextPictureBytes);
    std::vector<RGBQUAD> textPixels_ = std::vector<RGBQUAD>(TextPictureBytes / RgbaBytes);
    unsigned textFrames_ = 0;
    std::vector<std::uint8_t> pending_;  // key bytes since the last Collect
    bool closeRequested_ = false;
    bool fullScreen_ = false;
    bool enterReleaseTaken_ = false;  // the release of Alt+Enter's Enter is no key for the PC
    WINDOWPLACEMENT windowed_{};
};

void Win32Window::Open() {
    // Without this, a monitor scaled above 100 % would blur the picture.
    SetProcessDPIAware();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    // A device context of the window's own, kept for its life: no GetDC at
    // each frame (under wine each costs a round trip to its server).
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = ThisProgram();
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = ClassName;
    if (RegisterClassExW(&windowClass) == 0) {
        throw HostError("cannot open a window: " + ErrorText(GetLastError()));
    }
    classRegistered_ = true;
    RECT frame{0, 0, DisplayWidth * settings_.scale, DisplayWidth * 3 / 4 * settings_.scale};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window_ =
        CreateWindowExW(0, ClassName, Title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, ThisProgram(), this);
    if (window_ == nullptr) {
        throw HostError("cannot open a window: " + ErrorText(GetLastError()));
    }
    dc_ = GetDC(window_);
    if (settings_.fullscreen) {
        ToggleFullScreen();
    }
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
}

void Win32Window::Show(const AdapterView& view) {
    if (window_ == nullptr) {
        Open();
    }
    TakePicture(view);
    Paint(dc_);
}

// Keeps what the view shows, for this frame and for any repaint before the
// next one.
void Win32Window::TakePicture(const AdapterView& view) {
    graphics_ = view.graphics;
    if (graphics_) {
        std::copy(view.pixels.begin(), view.pixels.end(), pixels_.begin());
        std::transform(view.palette.begin(), view.palette.end(), colours_.begin(), DacToDibPixel);
        textFrames_ = 0;
        return;
    }
    const bool cursorShown = (textFrames_++ / CursorBlinkFrames) % 2 == 0;
    DrawTextPicture(view.textPage, AdapterFont, view.cursor, cursorShown,
                    std::span<std::uint8_t, TextPictureBytes>(textRgba_.data(), TextPictureBytes));
    for (std::size_t pixel = 0; pixel < textPixels_.size(); ++pixel) {
        const std::uint8_t* rgba = textRgba_.data() + pixel * RgbaBytes;
        textPixels_[pixel] = RGBQUAD{rgba[2], rgba[1], rgba[0], 0};
    }
}

void Win32Window::Paint(HDC dc) {
    RECT client{};
    GetClientRect(window_, &client);
    if (client.right <= 0 || client.bottom <= 0) {
        return;  // minimised
    }
    if (graphics_) {
        PaintDisplay(dc, client.right, client.bottom);
    } else {
        PaintTextPage(dc, client.right, client.bottom);
    }
}

// The picture and its border in colour 0, scaled by the processor as the
// Linux window scales it (picture/frame_scaler.h) and put on the window one
// to one. Under wine, StretchDIBits of the 256-colour DIB cost half as much
// again as this at 960x720.
void Win32Window::PaintDisplay(HDC dc, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (scaled_.size() != pixels || scaledInfo_.bmiHeader.biWidth != width) {
        scaled_.assign(pixels, 0);
        scaledInfo_.bmiHeader = TopDownHeader(width, height, 32);
    }
    scaler_.Draw(pixels_, colours_,
                 Surface32{reinterpret_cast<std::uint8_t*>(scaled_.data()), width, height,
                           width * static_cast<int>(sizeof(std::uint32_t))});
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), scaled_.data(), &scaledInfo_, DIB_RGB_COLORS);
}

// The 720 x 400 text picture stretched into the 4:3 area with whole source
// pixels, the border black, drawn around the picture only so the picture
// never flickers.
void Win32Window::PaintTextPage(HDC dc, int width, int height) const {
    const DisplayArea area = FitDisplayArea(width, height);
    SetDCBrushColor(dc, RGB(0, 0, 0));
    auto* const brush = static_cast<HBRUSH>(GetStockObject(DC_BRUSH));
    const std::array<RECT, 4> strips{{
        {0, 0, width, area.y},
        {0, area.y + area.height, width, height},
        {0, area.y, area.x, area.y + area.height},
        {area.x + area.width, area.y, width, area.y + area.height},
    }};
    for (const RECT& strip : strips) {
        if (strip.right > strip.left && strip.bottom > strip.top) {
            FillRect(dc, &strip, brush);
        }
    }
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, area.x, area.y, area.width, area.height, 0, 0, TextPictureWidth, TextPictureHeight,
                  textPixels_.data(), &text_, DIB_RGB_COLORS, SRCCOPY);
}

// Messages are dispatched, never translated: the PC wants the keys
// themselves, not characters, and Alt must not open the window's menu.
void Win32Window::Collect(const KeySink& keys) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
        DispatchMessageW(&message);
    }
    for (const std::uint8_t code : pending_) {
        keys(code);
    }
    pending_.clear();
    if (closeRequested_) {
        keys(EscapeMakeCode);
    }
}

void Win32Window::Restore() {
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
        dc_ = nullptr;
    }
    if (classRegistered_) {
        UnregisterClassW(ClassName, ThisProgram());
        classRegistered_ = false;
    }
}

LRESULT CALLBACK Win32Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Win32 hands pointers over as integers: the creation's in lParam, the
    // host's in the window's own slot.
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);  // NOLINT(performance-no-int-to-ptr)
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* host =
        reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));  // NOLINT(performance-no-int-to-ptr)
    // WM_NCCREATE and the messages before it find no host yet.
    if (host == nullptr || host->window_ == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return host->Handle(message, wParam, lParam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: TakeKey(message, wParam, lParam); return 0;
        case WM_CLOSE: closeRequested_ = true; return 0;
        case WM_ERASEBKGND: return 1;                                     // the border and the picture cover it all
        case WM_SIZE: InvalidateRect(window_, nullptr, FALSE); return 0;  // all of it anew at the new size
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(window_, &paint);
            Paint(dc);
            EndPaint(window_, &paint);
            return 0;
        }
        default: return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void Win32Window::TakeKey(UINT message, WPARAM wParam, LPARAM lParam) {
    const bool enter = wParam == VK_RETURN;
    if (enter && message == WM_SYSKEYDOWN && (lParam & AltHeldBit) != 0) {
        if ((lParam & RepeatBit) == 0) {
            ToggleFullScreen();
        }
        enterReleaseTaken_ = true;
        return;
    }
    if (enter && enterReleaseTaken_ && (message == WM_KEYUP || message == WM_SYSKEYUP)) {
        enterReleaseTaken_ = false;
        return;
    }
    const std::vector<std::uint8_t> bytes = PcKeyboardBytesFromKeyMessage(static_cast<std::uint32_t>(lParam));
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
}

// Full screen is the window without its frame over the whole monitor it is
// on; back again, it takes the place and size it had.
void Win32Window::ToggleFullScreen() {
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    if (fullScreen_) {
        SetWindowLongPtrW(window_, GWL_STYLE, style | WS_OVERLAPPEDWINDOW);
        SetWindowPlacement(window_, &windowed_);
        SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
        fullScreen_ = false;
        return;
    }
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    windowed_.length = sizeof(windowed_);
    if (GetWindowPlacement(window_, &windowed_) == 0 ||
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor) == 0) {
        return;
    }
    const RECT& whole = monitor.rcMonitor;
    SetWindowLongPtrW(window_, GWL_STYLE, style & ~LONG_PTR{WS_OVERLAPPEDWINDOW});
    SetWindowPos(window_, HWND_TOP, whole.left, whole.top, whole.right - whole.left, whole.bottom - whole.top,
                 SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    fullScreen_ = true;
}

}  // namespace

bool Win32WindowAvailable(std::string& whyNot) {
    USEROBJECTFLAGS flags{};
    const bool known = GetUserObjectInformationW(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof(flags), nullptr);
    if (known && (flags.dwFlags & WSF_VISIBLE) == 0) {
        whyNot = "this window station has no desktop to show a window on";
        return false;
    }
    return true;
}

std::unique_ptr<Host> MakeWin32Window(const HostSettings& settings) { return std::make_unique<Win32Window>(settings); }
