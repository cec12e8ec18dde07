// The win32 backend's timed input: a thread with a message-only window of its own that registers
// for raw keyboard and mouse input (also while the window is not in front) and stamps each
// WM_INPUT with QueryPerformanceCounter as it is taken, whatever the experiment's thread is doing.
// Internal to platform/win32.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Lumidraft::platform {

class Win32InputReader {
public:
    struct Event {
        std::int64_t ticks = 0;  // the counter when the thread took the input
        unsigned virtualKey = 0; // keys; 0 for a button
        unsigned side = 0;       // Shift, Control, Alt: the side's own code (0xA0 to 0xA5)
        int button = -1;         // buttons: 0 left, 1 right, 2 middle
        bool down = false;
    };

    // Null when raw input cannot be registered (the reason on stderr).
    static std::unique_ptr<Win32InputReader> start();
    ~Win32InputReader();
    Win32InputReader(const Win32InputReader&) = delete;
    Win32InputReader& operator=(const Win32InputReader&) = delete;

    void take(std::vector<Event>& out);
    void wait(std::int64_t ns);

    // Called on the reader's thread.
    void arrived(const Event& event);

private:
    Win32InputReader() = default;
    void run();

    std::thread thread_;
    void* window_ = nullptr; // HWND, set by the thread before start returns
    bool failed_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    std::vector<Event> events_;
};

} // namespace Lumidraft::platform
