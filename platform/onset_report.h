// Turning a platform's report of when a frame reached the screen into a reading of the framework's
// counter. Pure functions, so they are tested from recorded readings where the hardware is not.
#pragma once

#include <cstdint>
#include <span>

namespace Lumidraft::platform {

// One paired reading of the counter and another clock: the counter, the other clock, the counter
// again. The other clock read somewhere between the two counter readings.
struct ClockPair {
    std::int64_t counterBefore = 0;
    std::int64_t other = 0;
    std::int64_t counterAfter = 0;
};

// The counter reading at which the other clock (otherPerSecond ticks a second) read `otherTime`,
// from paired readings of both clocks: the pair read in the narrowest window fixes the offset
// (the middle of its window), the two frequencies the rate. Pass recent pairs: the clocks may
// drift apart slowly (one may be slewed by time synchronisation), so the nearer, the better.
// false without a usable pair (none, a frequency not above 0, or a window that runs backwards).
bool otherClockToCounter(std::int64_t otherTime, std::int64_t otherPerSecond, std::span<const ClockPair> pairs,
                         std::int64_t counterPerSecond, std::int64_t& counterTicks);

// The last retrace at or before `atOrBefore` on the grid a report gives: one retrace at `reported`
// and one every `periodTicks` before and after it. The retrace itself when periodTicks is not
// above 0.
std::int64_t retraceAtOrBefore(std::int64_t reported, double periodTicks, std::int64_t atOrBefore);

// Whether `onset` can be when the frame of a swap that returned at `swapReturn` was shown: not
// after the return, and at most limitTicks before it. A report on another clock or in other
// units than assumed fails this by far.
bool plausibleOnset(std::int64_t onset, std::int64_t swapReturn, std::int64_t limitTicks);

} // namespace Lumidraft::platform
