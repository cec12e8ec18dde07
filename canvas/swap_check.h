// The opening's check of the display: whether swaps wait for the refresh, judged from the onsets
// of swaps made back to back with holds of varied length before them. Internal to the canvas.
//
// With vsync every swap lands on a refresh, so the intervals between onsets are whole numbers of
// one period, whatever the holds. Without it a swap lands when it is made, so the intervals follow
// the holds (0 to 3/4 of the nominal period, in six steps) and at most half of them can sit near a
// whole number of any one period.
#pragma once

#include <cstdint>
#include <span>

namespace Lumidraft::detail {

// Swaps the check makes: the first few intervals are left out (a driver may queue a few swaps
// before it makes one wait, a window system may still be showing the window), and over 50
// remain to judge.
inline constexpr int checkSwaps = 60;
inline constexpr int checkSettle = 6;
// Fewer swaps are judged when this much counter time has passed (a display of a few hertz).
inline constexpr double checkLimitSeconds = 2.0;
inline constexpr int checkMinimumSwaps = 20;

// The hold before swap i, as a fraction of the nominal period: 0 for the first swap and every
// sixth, 0.15, 0.3, ... 0.75 between.
double checkHold(int swap);

struct SwapJudgement {
    bool vsync = false;
    // The refresh rate the swaps show (a whole number of periods between onsets); 0 without vsync.
    double measuredHz = 0.0;
    int judged = 0; // intervals judged
    int onGrid = 0; // of them, a whole number of periods long
};

// onsets: counter readings of the swaps' onsets, made with the holds above; periodTicks: the
// nominal period in counter ticks.
SwapJudgement judgeSwaps(std::span<const std::int64_t> onsets, double periodTicks, double ticksPerSecond);

// Refreshes missed by a flip for n frames whose onset came intervalTicks after the previous one:
// k when the interval reached (n + k - 1/2) periods, 0 within half a period of n periods (or
// less). A flip for 0 frames asks for the next refresh, as one for 1 does. Saturates at the int
// limit.
int missedRefreshes(std::int64_t intervalTicks, int n, double periodTicks) noexcept;

} // namespace Lumidraft::detail
