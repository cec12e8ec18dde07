// Key presses sent to the X server with XTest from a thread of the caller's, each after reading
// the counter: the known times that the backend's stamps are held against. Shared by the sdl2
// timed-input test and the input latency bench.
#pragma once

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// Names X defines as macros that the test framework uses as names.
#undef None
#undef Success
#undef Status

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace Lumidraft::testing {

class XTestInjector {
public:
    XTestInjector() : display_(XOpenDisplay(nullptr))
    {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display_ && !XTestQueryExtension(display_, &event, &error, &major, &minor)) {
            XCloseDisplay(display_);
            display_ = nullptr;
        }
    }
    ~XTestInjector()
    {
        if (thread_.joinable())
            thread_.join();
        if (display_)
            XCloseDisplay(display_);
    }
    bool usable() const { return display_ != nullptr; }
    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XSync(display_, False);
    }
    unsigned keycode(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

    // `presses` presses and releases of the key on a thread: each press 2 to 9 ms after the last
    // release, held 1 to 4 ms (seeded). times() has each press's and release's counter reading
    // taken just before it was sent, once finished() is true.
    void pressInThread(KeySym sym, int presses, unsigned seed)
    {
        const unsigned code = keycode(sym);
        thread_ = std::thread([this, code, presses, seed] {
            std::mt19937 random(seed);
            std::uniform_int_distribution<int> gap(2000, 9000), hold(1000, 4000);
            for (int i = 0; i < presses; ++i) {
                std::this_thread::sleep_for(std::chrono::microseconds(gap(random)));
                send(code, true);
                std::this_thread::sleep_for(std::chrono::microseconds(hold(random)));
                send(code, false);
            }
            finished_ = true;
        });
    }
    // Presses and releases of the keys in turn, back to back, from the calling thread.
    void burst(const std::vector<KeySym>& syms, int events)
    {
        for (int i = 0; i < events; ++i)
            send(keycode(syms[static_cast<std::size_t>(i / 2) % syms.size()]), i % 2 == 0);
        XSync(display_, False);
        finished_ = true;
    }
    bool finished() const { return finished_; }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    const std::vector<std::int64_t>& times() const { return times_; }

    // One key event now, from the calling thread.
    void key(KeySym sym, bool down) { send(keycode(sym), down); }

private:
    void send(unsigned code, bool down)
    {
        times_.push_back(static_cast<std::int64_t>(SDL_GetPerformanceCounter()));
        XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
        XFlush(display_);
    }

    Display* display_;
    std::thread thread_;
    std::vector<std::int64_t> times_;
    std::atomic<bool> finished_{false};
};

} // namespace Lumidraft::testing
