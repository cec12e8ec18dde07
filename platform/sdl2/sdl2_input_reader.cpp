// The X11 input reader of the SDL2 backend. Why a thread and raw events: SDL reads X events only
// when the experiment pumps, so any time taken then is up to a frame late; XInput2's raw events
// come to every client that asks, on its own connection, so a thread blocked in poll() on that
// connection wakes when the server writes the event and reads the counter at once. The server's
// own event time (whole milliseconds of the monotonic clock) only bounds a late wake-up: when the
// thread got the processor after the server's millisecond had ended (a loaded machine), the stamp
// is moved back to that end, so a late wake-up costs at most about a millisecond. That bound is
// used only once the server's clock has been seen to agree with this machine's (a local server).
// Cost: one thread asleep in poll() (no work between events), one X connection, and per event a
// wake-up, a counter and a clock read and a lock. Limits: raw events carry no focus, so keys typed into another
// window count too (the experiment's window fills the screen); the key's meaning is read from the
// keyboard map at level 0 (keypad digits at either level), as the layout's unshifted key.
// Dependencies: libX11, libXi (XInput 2.2), SDL2 (the counter), POSIX poll and pipe.
#include "platform/sdl2/sdl2_input_reader.h"

#include <SDL.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iostream>

namespace Lumidraft::platform {

namespace {

struct KeyMeaning {
    unsigned vk = 0;
    unsigned side = 0;
};

KeyMeaning meaningOf(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return {static_cast<unsigned>(0x41 + (sym - XK_a))};
    if (sym >= XK_A && sym <= XK_Z)
        return {static_cast<unsigned>(0x41 + (sym - XK_A))};
    if (sym >= XK_0 && sym <= XK_9)
        return {static_cast<unsigned>(0x30 + (sym - XK_0))};
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return {static_cast<unsigned>(0x60 + (sym - XK_KP_0))};
    if (sym >= XK_F1 && sym <= XK_F12)
        return {static_cast<unsigned>(0x70 + (sym - XK_F1))};
    switch (sym) {
    case XK_Return: case XK_KP_Enter: return {0x0D};
    case XK_Escape: return {0x1B};
    case XK_BackSpace: return {0x08};
    case XK_Tab: return {0x09};
    case XK_space: return {0x20};
    case XK_comma: return {0xBC};
    case XK_period: return {0xBE};
    case XK_slash: return {0xBF};
    case XK_minus: return {0xBD};
    case XK_equal: return {0xBB};
    case XK_semicolon: return {0xBA};
    case XK_bracketleft: return {0xDB};
    case XK_backslash: return {0xDC};
    case XK_bracketright: return {0xDD};
    case XK_apostrophe: return {0xDE};
    case XK_grave: return {0xC0};
    case XK_Up: return {0x26};
    case XK_Down: return {0x28};
    case XK_Left: return {0x25};
    case XK_Right: return {0x27};
    case XK_Insert: return {0x2D};
    case XK_Delete: return {0x2E};
    case XK_Home: return {0x24};
    case XK_End: return {0x23};
    case XK_Prior: return {0x21};
    case XK_Next: return {0x22};
    case XK_Caps_Lock: return {0x14};
    case XK_Num_Lock: return {0x90};
    case XK_Scroll_Lock: return {0x91};
    case XK_Pause: return {0x13};
    case XK_Print: return {0x2C};
    case XK_Menu: return {0x5D};
    case XK_KP_Add: return {0x6B};
    case XK_KP_Subtract: return {0x6D};
    case XK_KP_Multiply: return {0x6A};
    case XK_KP_Divide: return {0x6F};
    case XK_KP_Decimal: return {0x6E};
    case XK_Shift_L: return {0x10, 0xA0};
    case XK_Shift_R: return {0x10, 0xA1};
    case XK_Control_L: return {0x11, 0xA2};
    case XK_Control_R: return {0x11, 0xA3};
    case XK_Alt_L: case XK_Meta_L: return {0x12, 0xA4};
    case XK_Alt_R: case XK_Meta_R: return {0x12, 0xA5};
    case XK_Super_L: return {0x5B};
    case XK_Super_R: return {0x5C};
    default: return {};
    }
}

} // namespace

struct X11InputReader::Connection {
    Display* display = nullptr;
    int opcode = 0;
    int wake[2] = {-1, -1}; // written once to stop the thread
    KeyMeaning keys[256] = {};
    bool down[256] = {};
    bool buttons[3] = {};
    // Whether the server's event times were seen within a millisecond of this machine's
    // monotonic clock: then they bound late wake-ups.
    bool sameClock = false;
    double ticksPerMs = 0.0;
    // How far after its millisecond's start the server's event time can lie: 1 ms, or 2 where a
    // server takes the coarse monotonic clock (as the X server does when that clock has
    // millisecond resolution).
    double serverGrainMs = 1.0;
    std::int64_t lastStamp = 0;

    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
        for (int fd : wake)
            if (fd >= 0)
                close(fd);
    }

    void readKeyboardMap()
    {
        int low = 0, high = 0;
        XDisplayKeycodes(display, &low, &high);
        for (int code = 0; code < 256; ++code) {
            keys[code] = {};
            if (code < low || code > high)
                continue;
            const auto kc = static_cast<::KeyCode>(code);
            // Keypad digits sit at the second level (Num Lock on); every other key at the first.
            const KeyMeaning second = meaningOf(XkbKeycodeToKeysym(display, kc, 0, 1));
            if (second.vk >= 0x60 && second.vk <= 0x69) {
                keys[code] = second;
                continue;
            }
            keys[code] = meaningOf(XkbKeycodeToKeysym(display, kc, 0, 0));
        }
    }
};

X11InputReader::X11InputReader() = default;

std::unique_ptr<X11InputReader> X11InputReader::start()
{
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(nullptr);
    if (!x->display)
        return nullptr;
    int event = 0, error = 0;
    int major = 2, minor = 2;
    if (!XQueryExtension(x->display, "XInputExtension", &x->opcode, &event, &error) ||
        XIQueryVersion(x->display, &major, &minor) != Success) {
        std::cerr << "Lumidraft sdl2 backend: the X server has no XInput 2.2; key and button times are taken "
                     "when the experiment pumps\n";
        return nullptr;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(x->display, DefaultRootWindow(x->display), &mask, 1);
    x->readKeyboardMap();
    XSync(x->display, False);
    if (pipe2(x->wake, O_CLOEXEC) != 0)
        return nullptr;

    x->ticksPerMs = static_cast<double>(SDL_GetPerformanceFrequency()) / 1000.0;
    timespec coarse{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &coarse) == 0 && coarse.tv_sec == 0 && coarse.tv_nsec <= 1'000'000)
        x->serverGrainMs = 2.0;
    std::unique_ptr<X11InputReader> reader(new X11InputReader);
    reader->x_ = std::move(x);
    reader->events_.reserve(4096);
    reader->thread_ = std::thread([r = reader.get()] { r->run(); });
    return reader;
}

X11InputReader::~X11InputReader()
{
    if (thread_.joinable()) {
        const char stop = 1;
        (void)!write(x_->wake[1], &stop, 1);
        thread_.join();
    }
}

void X11InputReader::take(std::vector<Event>& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.insert(out.end(), events_.begin(), events_.end());
    events_.clear();
}

void X11InputReader::wait(std::int64_t ns)
{
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::nanoseconds(ns), [this] { return !events_.empty(); });
}

void X11InputReader::run()
{
    Connection& x = *x_;
    const int fd = ConnectionNumber(x.display);
    std::vector<Event> batch;
    batch.reserve(256);
    for (;;) {
        if (XEventsQueued(x.display, QueuedAlready) == 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {x.wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue; // a signal
            if (fds[1].revents)
                return;
        }
        // What has come is read first, then one stamp for the batch: everything in it had arrived
        // by then. The monotonic clock the server times its events with is read before the
        // counter, so that a pause between the two reads can only loosen the bound below.
        const int count = XEventsQueued(x.display, QueuedAfterReading);
        timespec mono{};
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const auto now = static_cast<std::int64_t>(SDL_GetPerformanceCounter());
        const auto monoMs = static_cast<std::uint32_t>(static_cast<std::uint64_t>(mono.tv_sec) * 1000u +
                                                       static_cast<std::uint64_t>(mono.tv_nsec) / 1'000'000u);
        const double monoFraction = static_cast<double>(mono.tv_nsec % 1'000'000) / 1e6;
        // The stamp of an event the server timed at `serverMs`: the arrival, but never later than
        // the end of the server's millisecond (or two, where the server reads a clock that lags by
        // up to one), so never before the event either.
        const auto stampOf = [&](Time serverMs) {
            const double since = static_cast<double>(static_cast<std::uint32_t>(monoMs - static_cast<std::uint32_t>(serverMs))) +
                                 monoFraction;
            if (since < 2.0)
                x.sameClock = true;
            const double late = since - x.serverGrainMs;
            std::int64_t stamp = now;
            if (x.sameClock && late > 0.0 && late < 1000.0)
                stamp = now - static_cast<std::int64_t>(late * x.ticksPerMs);
            // Never before an event read earlier: the order they came in is the order they happened.
            stamp = std::max(stamp, x.lastStamp);
            x.lastStamp = stamp;
            return stamp;
        };
        for (int n = count; n > 0; --n) {
            XEvent event;
            XNextEvent(x.display, &event);
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                x.readKeyboardMap();
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != x.opcode || !XGetEventData(x.display, cookie))
                continue;
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            const bool pressed = raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawButtonPress;
            if (raw->evtype == XI_RawKeyPress || raw->evtype == XI_RawKeyRelease) {
                const int code = raw->detail & 0xFF;
                // A key that is down already repeats: not an event.
                if (x.keys[code].vk != 0 && !(pressed && x.down[code]))
                    batch.push_back({stampOf(raw->time), x.keys[code].vk, x.keys[code].side, -1, pressed});
                x.down[code] = pressed;
            } else {
                // X numbers the buttons left 1, middle 2, right 3; 4 to 7 are the wheel.
                static constexpr int ours[4] = {-1, 0, 2, 1};
                const int button = raw->detail >= 1 && raw->detail <= 3 ? ours[raw->detail] : -1;
                if (button >= 0 && !(pressed && x.buttons[button]))
                    batch.push_back({stampOf(raw->time), 0, 0, button, pressed});
                if (button >= 0)
                    x.buttons[button] = pressed;
            }
            XFreeEventData(x.display, cookie);
        }
        if (!batch.empty()) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                events_.insert(events_.end(), batch.begin(), batch.end());
            }
            arrived_.notify_all();
            batch.clear();
        }
    }
}

} // namespace Lumidraft::platform
