// The raw-input reader of the win32 backend. Why a thread: the window's own key and button
// messages carry GetTickCount's time (10 to 16 ms steps) and are read only when the experiment
// pumps; WM_INPUT goes to a window of this thread, which sleeps in GetMessage and reads the
// counter the moment it wakes. Cost: one thread asleep between events, a message-only window,
// and per event a wake-up, GetRawInputData and a lock. Limits: RIDEV_INPUTSINK delivers input
// also while another window has the focus; keys whose virtual-key code raw input reports as 0xFF
// (parts of a key sequence) are passed over. Dependencies: user32, kernel32.
#include "platform/win32/win32_input_reader.h"

#include "platform/win32/win32_system.h"

#include <chrono>
#include <iostream>

namespace Lumidraft::platform {

namespace {

constexpr UINT stopMessage = WM_APP + 1;
constexpr char className[] = "Lumidraft Raw Input";

struct ThreadState {
    Win32InputReader* reader = nullptr;
    bool keys[256] = {};
    bool sides[256] = {};
    bool buttons[3] = {};
};

void readInput(ThreadState& state, HRAWINPUT handle, std::int64_t now)
{
    RAWINPUT input{};
    UINT size = sizeof input;
    if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
        return;
    if (input.header.dwType == RIM_TYPEKEYBOARD) {
        const RAWKEYBOARD& k = input.data.keyboard;
        const unsigned vk = k.VKey;
        if (vk == 0 || vk >= 0xFF)
            return;
        const bool pressed = !(k.Flags & RI_KEY_BREAK);
        const bool extended = (k.Flags & RI_KEY_E0) != 0;
        unsigned side = 0;
        if (vk == VK_SHIFT)
            side = k.MakeCode == 0x36 ? 0xA1 : 0xA0;
        else if (vk == VK_CONTROL)
            side = extended ? 0xA3 : 0xA2;
        else if (vk == VK_MENU)
            side = extended ? 0xA5 : 0xA4;
        bool& down = side ? state.sides[side] : state.keys[vk];
        // The keyboard's own repeat sends the key again: not an event.
        if (!(pressed && down))
            state.reader->arrived({now, vk, side, -1, pressed});
        down = pressed;
    } else if (input.header.dwType == RIM_TYPEMOUSE) {
        const USHORT flags = input.data.mouse.usButtonFlags;
        static constexpr USHORT downs[3] = {RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_DOWN,
                                            RI_MOUSE_MIDDLE_BUTTON_DOWN};
        static constexpr USHORT ups[3] = {RI_MOUSE_LEFT_BUTTON_UP, RI_MOUSE_RIGHT_BUTTON_UP, RI_MOUSE_MIDDLE_BUTTON_UP};
        for (int b = 0; b < 3; ++b) {
            if ((flags & downs[b]) && !state.buttons[b]) {
                state.buttons[b] = true;
                state.reader->arrived({now, 0, 0, b, true});
            }
            if (flags & ups[b]) {
                state.buttons[b] = false;
                state.reader->arrived({now, 0, 0, b, false});
            }
        }
    }
}

LRESULT CALLBACK readerProcedure(HWND window, UINT id, WPARAM wParam, LPARAM lParam)
{
    if (id == WM_INPUT) {
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        auto* state = reinterpret_cast<ThreadState*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (state)
            readInput(*state, reinterpret_cast<HRAWINPUT>(lParam), now.QuadPart);
        return DefWindowProcA(window, id, wParam, lParam);
    }
    if (id == stopMessage) {
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, id, wParam, lParam);
}

} // namespace

std::unique_ptr<Win32InputReader> Win32InputReader::start()
{
    std::unique_ptr<Win32InputReader> reader(new Win32InputReader);
    reader->thread_ = std::thread([r = reader.get()] { r->run(); });
    std::unique_lock<std::mutex> lock(reader->mutex_);
    reader->changed_.wait(lock, [&] { return reader->ready_; });
    if (reader->failed_) {
        lock.unlock();
        reader->thread_.join();
        return nullptr;
    }
    return reader;
}

Win32InputReader::~Win32InputReader()
{
    if (thread_.joinable()) {
        PostMessageA(static_cast<HWND>(window_), stopMessage, 0, 0);
        thread_.join();
    }
}

void Win32InputReader::arrived(const Event& event)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
    }
    changed_.notify_all();
}

void Win32InputReader::take(std::vector<Event>& out)
{
    std::lock_guard<std::mutex> lock(mutex_);
    out.insert(out.end(), events_.begin(), events_.end());
    events_.clear();
}

void Win32InputReader::wait(std::int64_t ns)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::nanoseconds(ns), [this] { return !events_.empty(); });
}

void Win32InputReader::run()
{
    ThreadState state;
    state.reader = this;
    auto report = [this](bool failed, HWND window) {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = failed;
        window_ = window;
        ready_ = true;
        changed_.notify_all();
    };
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = readerProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = className;
    RegisterClassExA(&windowClass); // already registered by an earlier reader: fine
    HWND window = CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (!window) {
        std::cerr << "Lumidraft win32 backend: no window for raw input; key and button times are taken when the "
                     "experiment pumps\n";
        report(true, nullptr);
        return;
    }
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    RAWINPUTDEVICE devices[2] = {{0x01, 0x06, RIDEV_INPUTSINK, window}, {0x01, 0x02, RIDEV_INPUTSINK, window}};
    if (!RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE))) {
        std::cerr << "Lumidraft win32 backend: raw input could not be registered; key and button times are taken "
                     "when the experiment pumps\n";
        DestroyWindow(window);
        report(true, nullptr);
        return;
    }
    report(false, window);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    RAWINPUTDEVICE removed[2] = {{0x01, 0x06, RIDEV_REMOVE, nullptr}, {0x01, 0x02, RIDEV_REMOVE, nullptr}};
    RegisterRawInputDevices(removed, 2, sizeof(RAWINPUTDEVICE));
}

} // namespace Lumidraft::platform
