// What a real backend hands out as timed input: key and button messages with the counter reading
// of when each happened, oldest first. Both window-system backends stamp the same way.
#pragma once

#include "platform/backend.h"

#include <array>
#include <cstdint>
#include <deque>

namespace Lumidraft::platform {

class StampedMessages {
public:
    // A key (vk; side is the left- or right-hand code of Shift, Control or Alt, 0 for any other
    // key) or a mouse button (0 left, 1 right, 2 middle; -1 for a key) went down or up at ticks.
    void stamp(std::int64_t ticks, unsigned vk, unsigned side, int button, bool down)
    {
        Message timed;
        timed.time = ticks;
        if (button >= 0) {
            static constexpr unsigned downIds[3] = {msg::lButtonDown, msg::rButtonDown, msg::mButtonDown};
            static constexpr unsigned upIds[3] = {msg::lButtonUp, msg::rButtonUp, msg::mButtonUp};
            timed.id = down ? downIds[button] : upIds[button];
            queue_.push_back(timed);
            return;
        }
        if (side != 0) {
            // Shift, Control and Alt are down while either side is: one event when that changes.
            const bool before = sideDown_[side] || sideDown_[side ^ 1u];
            sideDown_[side] = down;
            const bool after = sideDown_[side] || sideDown_[side ^ 1u];
            if (before == after)
                return;
        }
        timed.id = down ? msg::keyDown : msg::keyUp;
        timed.wParam = vk;
        queue_.push_back(timed);
    }

    bool next(Message& out)
    {
        if (queue_.empty())
            return false;
        out = queue_.front();
        queue_.pop_front();
        return true;
    }

private:
    std::deque<Message> queue_;
    std::array<bool, 256> sideDown_{};
};

} // namespace Lumidraft::platform
