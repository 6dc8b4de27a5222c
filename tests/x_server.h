// An X server of a test's own, and a client of it that does what a person at
// the desktop and a window manager would do to a program's window: find it,
// type and click in it, resize, close or destroy it, read its properties and
// pixels. Every wait is for an event of the server's, never for a time; it
// gives up only when the program under test has ended (its output pipe hangs
// up) or after a bound far above any real wait, so a broken run fails rather
// than hangs. X errors about a window already gone are counted, never fatal.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// After gtest: Xlib defines macros (None, Bool) that gtest uses as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

// Xvfb on a display number it picks itself (-displayfd): two servers
// started side by side never race for one number.
class XServer {
public:
    explicit XServer(const std::string& screen = "1280x1024x24") {
        std::array<int, 2> ends{};
        if (pipe2(ends.data(), O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        // Not the test's own output: ctest waits for every holder of that pipe
        // to let go, so a server a failed test left behind would hold it up.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                      screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> args;
        for (std::string& arg : argv) {
            args.push_back(arg.data());
        }
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        // The number comes once the server takes clients.
        std::string number;
        char ch = 0;
        while (read(ends[0], &ch, 1) == 1 && ch != '\n') {
            number += ch;
        }
        close(ends[0]);
        if (!number.empty()) {
            name_ = ":" + number;
        }
    }
    ~XServer() { Kill(); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // Empty when the server did not start.
    const std::string& Name() const { return name_; }

    // Ends the server at once, as a crash would: its clients' connections drop.
    void Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

namespace x_client_detail {

inline int errorsSeen = 0;

inline int CountError(Display* /*display*/, XErrorEvent* /*error*/) {
    ++errorsSeen;
    return 0;
}

inline int ReportLostServer(Display* /*display*/) {
    std::fputs("the test's own X server went away while the test still spoke to it\n", stderr);
    return 0;  // Xlib ends the test process
}

}  // namespace x_client_detail

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
};

class XClient {
public:
    // From here on, every top-level window made on the display is seen.
    explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        XSetErrorHandler(x_client_detail::CountError);
        XSetIOErrorHandler(x_client_detail::ReportLostServer);
        if (display_ == nullptr) {
            return;
        }
        int damageError = 0;
        if (XDamageQueryExtension(display_, &damageEvent_, &damageError) == 0) {
            damageEvent_ = -1;
        }
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~XClient() { Close(); }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // Before the server is killed: the test's own connection must not be
    // the one that sees it go.
    void Close() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }

    // The event type of a drawing in a window watched with WatchDrawing.
    int DamageNotifyType() const { return damageEvent_ + XDamageNotify; }

    // Waits for an event that matches, handing every event to the window
    // list first. False when the program behind `ended` (a pipe's read end,
    // or -1) ended first, or after the bound.
    bool WaitFor(const std::function<bool(const XEvent&)>& matches, int ended = -1) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (display_ != nullptr && std::chrono::steady_clock::now() < giveUp) {
            while (XPending(display_) > 0) {
                XEvent event{};
                XNextEvent(display_, &event);
                Note(event);
                if (matches(event)) {
                    return true;
                }
            }
            std::array<pollfd, 2> watched{{{ConnectionNumber(display_), POLLIN, 0}, {ended, POLLIN, 0}}};
            if (poll(watched.data(), watched.size(), 1000) > 0 && (watched[1].revents & POLLHUP) != 0 &&
                XPending(display_) == 0) {
                return false;
            }
        }
        return false;
    }

    // Every event the server has sent so far, once all the test asked for
    // is done.
    void TakeEvents(const std::function<void(const XEvent&)>& take) {
        XSync(display_, False);
        while (XPending(display_) > 0) {
            XEvent event{};
            XNextEvent(display_, &event);
            Note(event);
            take(event);
        }
    }

    // The first top-level window of this name to be mapped; 0 if none was
    // before the program behind `ended` ended.
    Window WaitForWindow(std::string_view name, int ended) {
        Window found = 0;
        WaitFor(
            [&](const XEvent& event) {
                if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_) &&
                    NameOf(event.xmap.window) == name) {
                    found = event.xmap.window;
                }
                return found != 0;
            },
            ended);
        return found;
    }

    // From now on every drawing in the window is an event, with the area drawn.
    void WatchDrawing(Window window) {
        if (damageEvent_ >= 0) {
            XDamageCreate(display_, window, XDamageReportRawRectangles);
            XSync(display_, False);
        }
    }

    // Waits for the window to take the size.
    bool WaitForSize(Window window, int width, int height, int ended) {
        return WaitFor(
            [&](const XEvent& event) {
                return event.type == ConfigureNotify && event.xconfigure.window == window &&
                       event.xconfigure.width == width && event.xconfigure.height == height;
            },
            ended);
    }

    // Waits for a whole picture drawn in the window at this size (the window
    // watched with WatchDrawing); with partOfIt, for any drawing in it at
    // this size (a window larger than the screen is drawn only where it
    // shows).
    bool WaitForWholePicture(Window window, int width, int height, int ended, bool partOfIt = false) {
        return WaitFor(
            [&](const XEvent& event) {
                if (event.type != DamageNotifyType()) {
                    return false;
                }
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                const bool whole = damage.area.x == 0 && damage.area.y == 0 && damage.area.width == width &&
                                   damage.area.height == height;
                return damage.drawable == window && (whole || partOfIt) && damage.geometry.width == width &&
                       damage.geometry.height == height;
            },
            ended);
    }

    std::string NameOf(Window window) {
        char* name = nullptr;
        std::string text;
        if (XFetchName(display_, window, &name) != 0 && name != nullptr) {
            text = name;
            XFree(name);
        }
        return text;
    }

    // A property of 32-bit items (CARDINAL, ATOM, WINDOW), as longs, as Xlib
    // hands them over; empty when the window or the property is not there.
    std::vector<unsigned long> Property(Window window, const char* name, Atom type = XA_CARDINAL) {
        std::vector<unsigned long> values;
        Atom actualType = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const Atom property = XInternAtom(display_, name, False);
        if (XGetWindowProperty(display_, window, property, 0, 1L << 24, False, type, &actualType, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            if (format == 32) {
                // Xlib sign-extends each 32-bit item into its long.
                const auto* items = reinterpret_cast<const unsigned long*>(data);
                for (unsigned long i = 0; i < count; ++i) {
                    values.push_back(items[i] & 0xFFFFFFFFUL);
                }
            }
            XFree(data);
        }
        return values;
    }

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };

    // Where the window is on the screen, and its size; zeros when it is gone.
    Geometry GeometryOf(Window window) {
        XWindowAttributes attributes{};
        Geometry geometry;
        Window child = 0;
        if (XGetWindowAttributes(display_, window, &attributes) != 0 &&
            XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &geometry.x, &geometry.y,
                                  &child) != 0) {
            geometry.width = attributes.width;
            geometry.height = attributes.height;
        }
        return geometry;
    }

    Geometry Screen() {
        return {0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                DisplayHeight(display_, DefaultScreen(display_))};
    }

    // What a desktop's panel leaves of the screen, as its window manager
    // says on the root window.
    void SetWorkArea(int width, int height) {
        const std::array<long, 4> area{0, 0, width, height};
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_WORKAREA", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area.data()), 4);
        XSync(display_, False);
    }

    void Focus(Window window) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // Through the XTEST extension, as the keyboard itself would.
    void Key(const std::string& keysym, bool down) {
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XSync(display_, False);
    }

    // A press and its release in one go, as remote desktops and test tools
    // send a key.
    void Tap(const std::string& keysym) {
        const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XSync(display_, False);
    }

    // Two clicks of the left button at a point of the window (a fraction of
    // its width and height), sent in one go so the program reads them
    // together, as close as a person's are.
    void DoubleClick(Window window, double across = 0.5, double down = 0.5) {
        const Geometry at = GeometryOf(window);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), at.x + static_cast<int>(at.width * across),
                             at.y + static_cast<int>(at.height * down), CurrentTime);
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(display_, Button1, True, CurrentTime);
            XTestFakeButtonEvent(display_, Button1, False, CurrentTime);
        }
        XSync(display_, False);
    }

    void MoveResize(Window window, int x, int y, int width, int height) {
        XMoveResizeWindow(display_, window, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(display_, False);
    }

    // What a window manager sends when the close button is clicked: the
    // WM_DELETE_WINDOW protocol message.
    void AskToClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

    // As another client (xkill, a broken window manager) may.
    void Destroy(Window window) {
        XDestroyWindow(display_, window);
        XSync(display_, False);
    }

    // What the server shows of the window (a 24-bit TrueColor display);
    // empty when the window is gone.
    Screenshot Grab(Window window) {
        Screenshot shot;
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, window, &attributes) == 0) {
            return shot;
        }
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return shot;
        }
        shot.width = attributes.width;
        shot.height = attributes.height;
        shot.rgb.reserve(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
        for (int y = 0; y < shot.height; ++y) {
            for (int x = 0; x < shot.width; ++x) {
                shot.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFU);
            }
        }
        XDestroyImage(image);
        return shot;
    }

    Display* Connection() const { return display_; }

    // From now on the client does a window manager's part in full screen:
    // a window that asks for it (the _NET_WM_STATE message to the root
    // window) gets the whole screen, and its size from before when it asks
    // to leave.
    void ServeFullScreen() { servesFullScreen_ = true; }

private:
    void Note(const XEvent& event) {
        // A new top-level window's property changes and its own structure
        // events are heard from its start.
        if (event.type == CreateNotify && event.xcreatewindow.parent == DefaultRootWindow(display_)) {
            XSelectInput(display_, event.xcreatewindow.window, PropertyChangeMask | StructureNotifyMask);
        }
        if (servesFullScreen_ && event.type == ClientMessage &&
            event.xclient.message_type == XInternAtom(display_, "_NET_WM_STATE", False)) {
            TakeStateMessage(event.xclient);
        }
    }

    void TakeStateMessage(const XClientMessageEvent& message) {
        const Atom fullScreen = XInternAtom(display_, "_NET_WM_STATE_FULLSCREEN", False);
        if (static_cast<Atom>(message.data.l[1]) != fullScreen && static_cast<Atom>(message.data.l[2]) != fullScreen) {
            return;
        }
        constexpr long Remove = 0;
        constexpr long Add = 1;
        const bool isFull = beforeFullScreen_.width > 0;
        const bool wantsFull = message.data.l[0] == Add || (message.data.l[0] != Remove && !isFull);
        const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
        if (wantsFull && !isFull) {
            beforeFullScreen_ = GeometryOf(message.window);
            const Geometry screen = Screen();
            XMoveResizeWindow(display_, message.window, 0, 0, static_cast<unsigned>(screen.width),
                              static_cast<unsigned>(screen.height));
            XChangeProperty(display_, message.window, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&fullScreen), 1);
        } else if (!wantsFull && isFull) {
            XMoveResizeWindow(display_, message.window, beforeFullScreen_.x, beforeFullScreen_.y,
                              static_cast<unsigned>(beforeFullScreen_.width),
                              static_cast<unsigned>(beforeFullScreen_.height));
            XChangeProperty(display_, message.window, state, XA_ATOM, 32, PropModeReplace, nullptr, 0);
            beforeFullScreen_ = Geometry{};
        }
        XSync(display_, False);
    }

    bool servesFullScreen_ = false;
    Geometry beforeFullScreen_;

    Display* display_;
    int damageEvent_ = -1;
};
