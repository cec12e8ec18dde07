// Win32 backend: the message queue, the key-state table and the cursor. PeekMessageA with
// PM_REMOVE, TranslateMessage and DispatchMessageA, PostQuitMessage, GetKeyboardState,
// GetCursorPos and SetCursorPos. The message last removed is kept whole, so that dispatching it
// hands the window procedure its own window, time and point. Dependencies: user32.
#include "platform/win32/win32_backend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Lumidraft::platform {

bool Win32Backend::stampsOnArrival()
{
    if (!readerTried_) {
        readerTried_ = true;
        reader_ = Win32InputReader::start();
    }
    return reader_ != nullptr;
}

void Win32Backend::takeIn()
{
    if (!stampsOnArrival())
        return;
    static thread_local std::vector<Win32InputReader::Event> arrived;
    arrived.clear();
    reader_->take(arrived);
    for (const auto& e : arrived)
        stamped_.stamp(e.ticks, e.virtualKey, e.side, e.button, e.down);
}

bool Win32Backend::nextInputEvent(Message& out) { return stamped_.next(out); }

void Win32Backend::waitForInput(std::int64_t untilTicks)
{
    // The window's own messages (a close) come through the pump, so waits stay short.
    constexpr std::int64_t slice = 2'000'000; // ns
    std::int64_t frequency = 0;
    if (!counterFrequency(frequency))
        return;
    const std::int64_t now = counterValue();
    if (untilTicks <= now)
        return;
    const long double left = static_cast<long double>(untilTicks - now) * 1e9L / static_cast<long double>(frequency);
    const std::int64_t ns = left < slice ? static_cast<std::int64_t>(left) : slice;
    if (stampsOnArrival())
        reader_->wait(ns);
    else
        Sleep(static_cast<DWORD>(std::max<std::int64_t>(1, ns / 1'000'000)));
}

bool Win32Backend::peekMessage(Message& out)
{
    takeIn();
    MSG removed;
    if (!PeekMessageA(&removed, nullptr, 0, 0, PM_REMOVE))
        return false;
    if (!reader_) {
        // No raw input: the message's own removal is the best time there is.
        const std::int64_t now = counterValue();
        switch (removed.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            const bool pressed = removed.message == WM_KEYDOWN || removed.message == WM_SYSKEYDOWN;
            const bool repeat = pressed && (removed.lParam & (1 << 30));
            if (!repeat)
                stamped_.stamp(now, static_cast<unsigned>(removed.wParam & 0xFF), 0, -1, pressed);
            break;
        }
        case WM_LBUTTONDOWN: stamped_.stamp(now, 0, 0, 0, true); break;
        case WM_LBUTTONUP: stamped_.stamp(now, 0, 0, 0, false); break;
        case WM_RBUTTONDOWN: stamped_.stamp(now, 0, 0, 1, true); break;
        case WM_RBUTTONUP: stamped_.stamp(now, 0, 0, 1, false); break;
        case WM_MBUTTONDOWN: stamped_.stamp(now, 0, 0, 2, true); break;
        case WM_MBUTTONUP: stamped_.stamp(now, 0, 0, 2, false); break;
        default: break;
        }
    }
    lastPeeked_ = removed;
    havePeeked_ = true;
    out.id = removed.message;
    out.wParam = static_cast<std::uintptr_t>(removed.wParam);
    out.lParam = static_cast<std::intptr_t>(removed.lParam);
    return true;
}

void Win32Backend::dispatchMessage(const Message& message)
{
    MSG handed{};
    if (havePeeked_ && lastPeeked_.message == message.id && static_cast<std::uintptr_t>(lastPeeked_.wParam) == message.wParam &&
        static_cast<std::intptr_t>(lastPeeked_.lParam) == message.lParam) {
        handed = lastPeeked_;
    } else {
        handed.message = message.id;
        handed.wParam = static_cast<WPARAM>(message.wParam);
        handed.lParam = static_cast<LPARAM>(message.lParam);
    }
    TranslateMessage(&handed);
    DispatchMessageA(&handed);
}

void Win32Backend::postQuitMessage(int exitCode) { PostQuitMessage(exitCode); }

void Win32Backend::keyboardState(std::uint8_t table[256])
{
    // Read into a copy: a failed read leaves the caller's table (the last snapshot) as it was, so
    // no key seems to be released and pushed again.
    BYTE state[256];
    if (GetKeyboardState(state))
        std::memcpy(table, state, sizeof state);
}

void Win32Backend::cursorPosition(int& x, int& y)
{
    // A failed read leaves the position the caller had.
    POINT position{x, y};
    GetCursorPos(&position);
    x = position.x;
    y = position.y;
}

void Win32Backend::setCursorPosition(int x, int y) { SetCursorPos(x, y); }

} // namespace Lumidraft::platform
