// The timed half of the input layer: every key and mouse-button event the pump took in, with the
// counter reading of when it happened, in the order they happened. Internal: the public face is
// events/key_events.h, which turns these into KeyEvent and ButtonEvent.
#pragma once

#include <cstdint>
#include <deque>

namespace Lumidraft::platform {

struct TimedInput {
    std::int64_t ticks = 0; // the counter when it happened
    int code = 0;           // virtual-key code (keys) or MouseButton (buttons)
    bool down = false;
};

// Filled by every pump with all the timed input the backend has taken in (not one event per
// pump, as messages go); emptied by whoever reads it and by clearKeyEvents / clearButtonEvents.
// A key that goes down while it is down already (auto-repeat) is left out. At most maxQueued
// events wait in each; past that the oldest go, and stderr says so once.
std::deque<TimedInput>& timedKeys();
std::deque<TimedInput>& timedButtons();
inline constexpr std::size_t maxQueued = std::size_t{1} << 20;

} // namespace Lumidraft::platform
