#include "canvas/swap_check.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Lumidraft::detail {

namespace {

// An interval within a fifth of a period of a whole number of periods counts as on the grid: far
// beyond a swap's jitter, and narrower than the holds' spacing allows the holds to fill.
constexpr double gridTolerance = 0.2;
// The share of intervals on the grid that makes vsync.
constexpr double vsyncShare = 0.75;

} // namespace

double checkHold(int swap)
{
    return 0.15 * (swap % 6);
}

SwapJudgement judgeSwaps(std::span<const std::int64_t> onsets, double periodTicks, double ticksPerSecond)
{
    SwapJudgement judgement;
    if (onsets.size() < 2 || !(periodTicks > 0.0) || !(ticksPerSecond > 0.0))
        return judgement;
    const std::size_t first = onsets.size() > static_cast<std::size_t>(checkSettle) + 4 ? checkSettle + 1 : 1;

    // The period the swaps show: the middle interval after a swap made without a hold. With vsync
    // that is one refresh; without it, the time a swap takes.
    std::vector<double> unheld;
    for (std::size_t i = first; i < onsets.size(); ++i)
        if (checkHold(static_cast<int>(i)) == 0.0)
            unheld.push_back(static_cast<double>(onsets[i] - onsets[i - 1]));
    if (unheld.empty())
        for (std::size_t i = first; i < onsets.size(); ++i)
            unheld.push_back(static_cast<double>(onsets[i] - onsets[i - 1]));
    std::nth_element(unheld.begin(), unheld.begin() + static_cast<std::ptrdiff_t>(unheld.size() / 2), unheld.end());
    const double base = unheld[unheld.size() / 2];

    double refreshes = 0.0, ticks = 0.0;
    for (std::size_t i = first; i < onsets.size(); ++i) {
        const double interval = static_cast<double>(onsets[i] - onsets[i - 1]);
        ++judgement.judged;
        if (!(base > 0.0))
            continue;
        const double periods = interval / base;
        const double whole = std::round(periods);
        if (whole >= 1.0 && std::fabs(periods - whole) <= gridTolerance) {
            ++judgement.onGrid;
            refreshes += whole;
            ticks += interval;
        }
    }
    // A display refreshing at less than half or more than twice the nominal rate is not what the
    // canvas was opened for: such a "period" is the time a swap takes.
    const bool nearNominal = base >= 0.5 * periodTicks && base <= 2.0 * periodTicks;
    judgement.vsync = nearNominal && judgement.judged > 0 && judgement.onGrid >= vsyncShare * judgement.judged;
    if (judgement.vsync)
        judgement.measuredHz = ticksPerSecond * refreshes / ticks;
    return judgement;
}

int missedRefreshes(std::int64_t intervalTicks, int n, double periodTicks) noexcept
{
    if (!(periodTicks > 0.0))
        return 0;
    const long double asked = n > 1 ? n : 1;
    const long double late =
        std::floor(static_cast<long double>(intervalTicks) / static_cast<long double>(periodTicks) - asked + 0.5L);
    if (!(late > 0.0L))
        return 0;
    return late >= 2147483647.0L ? 2147483647 : static_cast<int>(late);
}

} // namespace Lumidraft::detail
