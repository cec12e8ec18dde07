#include "platform/onset_report.h"

#include <cmath>

namespace Lumidraft::platform {

bool otherClockToCounter(std::int64_t otherTime, std::int64_t otherPerSecond, std::span<const ClockPair> pairs,
                         std::int64_t counterPerSecond, std::int64_t& counterTicks)
{
    if (otherPerSecond <= 0 || counterPerSecond <= 0)
        return false;
    const ClockPair* best = nullptr;
    for (const ClockPair& pair : pairs) {
        if (pair.counterAfter < pair.counterBefore)
            continue;
        if (!best || pair.counterAfter - pair.counterBefore < best->counterAfter - best->counterBefore)
            best = &pair;
    }
    if (!best)
        return false;
    // The middle of the window is off by at most half its width; long double keeps the product
    // of a nanosecond difference and a frequency exact enough.
    const long double middle =
        static_cast<long double>(best->counterBefore) + static_cast<long double>(best->counterAfter - best->counterBefore) / 2;
    const long double since = static_cast<long double>(otherTime - best->other) * static_cast<long double>(counterPerSecond) /
                              static_cast<long double>(otherPerSecond);
    counterTicks = static_cast<std::int64_t>(std::llround(middle + since));
    return true;
}

std::int64_t retraceAtOrBefore(std::int64_t reported, double periodTicks, std::int64_t atOrBefore)
{
    if (!(periodTicks > 0.0))
        return reported;
    const long double periods = std::floor(static_cast<long double>(atOrBefore - reported) / periodTicks);
    std::int64_t retrace = reported + static_cast<std::int64_t>(std::llround(periods * periodTicks));
    // Rounding may place it a tick past the limit.
    if (retrace > atOrBefore)
        retrace = reported + static_cast<std::int64_t>(std::llround((periods - 1) * periodTicks));
    return retrace;
}

bool plausibleOnset(std::int64_t onset, std::int64_t swapReturn, std::int64_t limitTicks)
{
    return onset <= swapReturn && swapReturn - onset <= limitTicks;
}

} // namespace Lumidraft::platform
