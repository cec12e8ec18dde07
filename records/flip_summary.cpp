/*
 * Keeps running statistics of flip intervals without storing them (count, mean, squared-deviation
 * sum, maximum and missed refreshes) and formats them into the summary line.
 */
#include "records/flip_summary.h"

#include <cmath>
#include <cstdio>

namespace Lumidraft::detail {

void FlipSummary::add(double intervalMs, int missed) noexcept
{
    ++flips;
    // Welford's update: stable over long runs of nearly equal intervals.
    const double delta = intervalMs - mean;
    mean += delta / static_cast<double>(flips);
    // Multiplies the deviation from the old mean by the deviation from the new one; intervals 16
    // then 18 ms give mean 17 and sumSquares 2, so sd() is about 1.41.
    sumSquares += delta * (intervalMs - mean);
    // The first flip sets max whatever its value, so the 0 start never counts.
    if (flips == 1 || intervalMs > max)
        max = intervalMs;
    if (missed > 0) {
        missedRefreshes += missed;
        ++flipsMissing;
    }
}

double FlipSummary::sd() const noexcept
{
    return flips < 2 ? 0.0 : std::sqrt(sumSquares / static_cast<double>(flips - 1));
}

std::string FlipSummary::line(double refreshHz) const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "Lumidraft: %lld flips at %.2f Hz, %lld refreshes missed in %lld flips; interval mean %.2f ms, "
                  "SD %.2f ms, max %.2f ms",
                  flips, refreshHz, missedRefreshes, flipsMissing, mean, sd(), max);
    return text;
}

} // namespace Lumidraft::detail
