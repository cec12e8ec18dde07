// Script backend: the message queue, the key-state table and the cursor.
// Stands in for PeekMessage/DispatchMessage/PostQuitMessage, GetKeyboardState and the cursor
// calls. The key table changes as key and button messages are removed, one per removal, the way
// the system's table reflects the messages a thread has read so far. Limits: no character or
// mouse-move messages are generated. Dependencies: the standard library only.
#include "platform/script/script_backend.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Lumidraft::platform {

namespace {
// Bits of a key-table entry: the high bit while the key is held, the low bit flipped by each press
// that finds the key up.
constexpr std::uint8_t down = 0x80;
constexpr std::uint8_t toggled = 0x01;

// The key and mouse-button messages: only these are stamped for nextInputEvent; close, destroy,
// quit and the rest reach the queue unstamped.
bool isInput(unsigned id)
{
    switch (id) {
    case msg::keyDown:
    case msg::keyUp:
    case msg::sysKeyDown:
    case msg::sysKeyUp:
    case msg::lButtonDown:
    case msg::lButtonUp:
    case msg::rButtonDown:
    case msg::rButtonUp:
    case msg::mButtonDown:
    case msg::mButtonUp: return true;
    default: return false;
    }
}

} // namespace

// The time never goes back: with lastStamp_ at 500, a message timed 480 is stamped 500. lastStamp_
// starts at INT64_MIN, so the first stamp is taken as given.
void ScriptBackend::stamp(const Message& message, std::int64_t time)
{
    if (!isInput(message.id))
        return;
    Message timed = message;
    timed.time = std::max(time, lastStamp_);
    lastStamp_ = timed.time;
    stamped_.push_back(timed);
}

// A time of 0 counts as none, so the stamp takes the counter now; the queued copy keeps its own
// time field unchanged.
void ScriptBackend::post(const Message& message)
{
    queue_.push_back(message);
    stamp(message, message.time != 0 ? message.time : counter_);
}

void ScriptBackend::postKeyDown(unsigned virtualKey) { post({msg::keyDown, virtualKey, 0}); }
void ScriptBackend::postKeyUp(unsigned virtualKey) { post({msg::keyUp, virtualKey, 0}); }
void ScriptBackend::postAltF4() { post({msg::sysKeyDown, vkF4, 0}); }
void ScriptBackend::postClose() { post({msg::close, 0, 0}); }
void ScriptBackend::postDestroy() { post({msg::destroy, 0, 0}); }
// The exit code rides in wParam; this quit waits its turn in the queue behind earlier posts.
void ScriptBackend::postQuit(int exitCode) { post({msg::quit, static_cast<std::uintptr_t>(exitCode), 0}); }

void ScriptBackend::postButton(int button, bool pressed)
{
    static constexpr unsigned downIds[3] = {msg::lButtonDown, msg::rButtonDown, msg::mButtonDown};
    static constexpr unsigned upIds[3] = {msg::lButtonUp, msg::rButtonUp, msg::mButtonUp};
    // A button number out of range is clamped: 5 posts a middle-button message, -1 a left one.
    const int b = std::clamp(button, 0, 2);
    post({pressed ? downIds[b] : upIds[b], 0, 0});
}

// The message keeps its own time: 0 makes release stamp it with the counter when it comes, and
// also makes waitForInput return without moving the counter.
void ScriptBackend::scheduleMessage(std::uint64_t atPeek, const Message& message)
{
    Scheduled entry;
    entry.atPeek = atPeek;
    entry.message = message;
    // After everything due at the same call, so entries keep the order they were given in.
    auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), atPeek,
                               [](std::uint64_t peek, const Scheduled& s) { return peek < s.atPeek; });
    scheduled_.insert(at, entry);
}

void ScriptBackend::scheduleCursorMove(std::uint64_t atPeek, int x, int y)
{
    Scheduled entry;
    entry.atPeek = atPeek;
    entry.move = true;
    entry.x = x;
    entry.y = y;
    auto at = std::upper_bound(scheduled_.begin(), scheduled_.end(), atPeek,
                               [](std::uint64_t peek, const Scheduled& s) { return peek < s.atPeek; });
    scheduled_.insert(at, entry);
}

// The message's time is overwritten with ticks, so release sorts and stamps it at that time;
// upper_bound keeps timed_ ordered by atTicks, ties in call order.
void ScriptBackend::scheduleMessageAt(std::int64_t ticks, const Message& message)
{
    Scheduled entry;
    entry.atTicks = ticks;
    entry.message = message;
    entry.message.time = ticks;
    auto at = std::upper_bound(timed_.begin(), timed_.end(), ticks,
                               [](std::int64_t t, const Scheduled& s) { return t < s.atTicks; });
    timed_.insert(at, entry);
}

void ScriptBackend::scheduleCursorMoveAt(std::int64_t ticks, int x, int y)
{
    Scheduled entry;
    entry.atTicks = ticks;
    entry.move = true;
    entry.x = x;
    entry.y = y;
    // A move carries its time in message.time too, so it sorts among the due messages in release.
    entry.message.time = ticks;
    auto at = std::upper_bound(timed_.begin(), timed_.end(), ticks,
                               [](std::int64_t t, const Scheduled& s) { return t < s.atTicks; });
    timed_.insert(at, entry);
}

void ScriptBackend::release(std::uint64_t throughPeek)
{
    constexpr unsigned vkControl = 0x11, vkAlt = 0x12;
    // What is due by peek call and by time, in the order the events happened (stamps; by peek
    // call without one, now), each kind keeping its own order.
    std::vector<Scheduled> due;
    // scheduled_ is sorted by atPeek, so the first entry not yet due ends the scan.
    while (!scheduled_.empty() && scheduled_.front().atPeek <= throughPeek) {
        due.push_back(scheduled_.front());
        if (due.back().message.time == 0)
            due.back().message.time = counter_;
        scheduled_.pop_front();
    }
    // timed_ is sorted by atTicks, so the first entry still in the future ends the scan.
    while (!timed_.empty() && timed_.front().atTicks <= counter_) {
        due.push_back(timed_.front());
        timed_.pop_front();
    }
    // Stable, so equal times keep their collected order. With the counter at 1000, a timed entry
    // at 900 goes ahead of a peek-scheduled one stamped 1000.
    std::stable_sort(due.begin(), due.end(),
                     [](const Scheduled& a, const Scheduled& b) { return a.message.time < b.message.time; });
    for (Scheduled& entry : due) {
        if (entry.move) {
            // Clamped to the current mode: in 640x480, x 700 becomes 639; max(0, ...) keeps a
            // zero-sized mode from giving an inverted range.
            cursorX_ = std::clamp(entry.x, 0, std::max(0, current_.width - 1));
            cursorY_ = std::clamp(entry.y, 0, std::max(0, current_.height - 1));
            ++delivered_;
            continue;
        }
        Message message = entry.message;
        // Alt and Control are tracked only for scheduled keys; posted keys never pass through
        // here.
        if (message.id == msg::keyDown || message.id == msg::keyUp) {
            const bool pressed = message.id == msg::keyDown;
            const auto vk = static_cast<unsigned>(message.wParam);
            if (vk == vkAlt)
                altHeld_ = pressed;
            if (vk == vkControl)
                controlHeld_ = pressed;
            // Alt's own press and release become system-key messages too; with Control held, every
            // key stays plain.
            if ((vk == vkAlt || altHeld_) && !controlHeld_)
                message.id = pressed ? msg::sysKeyDown : msg::sysKeyUp;
        }
        queue_.push_back(message);
        stamp(message, message.time);
    }
}

// Reads stamped_, which is filled apart from queue_: peeking does not consume it, and this does
// not consume the queue.
bool ScriptBackend::nextInputEvent(Message& out)
{
    if (stamped_.empty())
        return false;
    out = stamped_.front();
    stamped_.pop_front();
    return true;
}

// The counter never goes back. With the counter at 1000, the first timed entry at 1500 and
// untilTicks 2000, it moves to 1500.
void ScriptBackend::waitForInput(std::int64_t untilTicks)
{
    std::int64_t next = untilTicks;
    for (const Scheduled& entry : scheduled_) {
        if (entry.message.time == 0)
            return; // comes with a coming pump, whatever the time
        next = std::min(next, entry.message.time);
    }
    if (!timed_.empty())
        next = std::min(next, timed_.front().atTicks);
    if (next > counter_)
        counter_ = next;
}

// Scheduled input is released before the queue is read, so input due at this call is returned by
// it; the pending quit comes only once the queue is empty.
bool ScriptBackend::peekMessage(Message& out)
{
    ++peekCalls_;
    release(peekCalls_);
    if (!queue_.empty()) {
        out = queue_.front();
        queue_.pop_front();
        ++delivered_;
        applyKeyMessage(out);
        return true;
    }
    return quit_.take(out);
}

void ScriptBackend::applyKeyMessage(const Message& message)
{
    // The toggle bit flips only when the key was up, so repeated downs while held leave it as it
    // is.
    auto press = [this](unsigned vk) {
        std::uint8_t& entry = keys_[vk & 0xFF];
        if (!(entry & down))
            entry ^= toggled;
        entry |= down;
    };
    // Clears only the held bit; the toggle bit stays.
    auto release = [this](unsigned vk) { keys_[vk & 0xFF] &= static_cast<std::uint8_t>(~down); };
    switch (message.id) {
    case msg::keyDown:
    case msg::sysKeyDown: press(static_cast<unsigned>(message.wParam)); break;
    case msg::keyUp:
    case msg::sysKeyUp: release(static_cast<unsigned>(message.wParam)); break;
    // The table also carries the mouse buttons (VK_LBUTTON 1, VK_RBUTTON 2, VK_MBUTTON 4).
    case msg::lButtonDown: press(0x01); break;
    case msg::lButtonUp: release(0x01); break;
    case msg::rButtonDown: press(0x02); break;
    case msg::rButtonUp: release(0x02); break;
    case msg::mButtonDown: press(0x04); break;
    case msg::mButtonUp: release(0x04); break;
    default: break;
    }
}

// Recorded even with no window; the procedure runs only while a window is live.
void ScriptBackend::dispatchMessage(const Message& message)
{
    dispatched_.push_back(message);
    if (procedure_ && !live_.empty())
        procedure_(message);
}

// False without a registered procedure or a live window.
bool ScriptBackend::sendToWindow(const Message& message)
{
    return procedure_ && !live_.empty() && procedure_(message);
}

void ScriptBackend::postQuitMessage(int exitCode)
{
    quit_.post(exitCode);
}

// Copies all 256 entries; the caller's table must hold 256 bytes.
void ScriptBackend::keyboardState(std::uint8_t table[256]) { std::memcpy(table, keys_.data(), keys_.size()); }

void ScriptBackend::cursorPosition(int& x, int& y)
{
    x = cursorX_;
    y = cursorY_;
}

// Unlike moveCursor, this counts a warp and clamps to the current mode.
void ScriptBackend::setCursorPosition(int x, int y)
{
    ++warps_;
    cursorX_ = std::clamp(x, 0, std::max(0, current_.width - 1));
    cursorY_ = std::clamp(y, 0, std::max(0, current_.height - 1));
}

} // namespace Lumidraft::platform
