// The opening's judgement of a display from its swaps' onsets, against simulated displays with and
// without vsync, and the rule that counts a flip's missed refreshes.
#include "canvas/swap_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace Lumidraft::detail;

constexpr double ticksPerSecond = 1e9;

struct Display {
    double hz;             // the rate it really refreshes at
    bool vsync;            // swaps wait for a retrace
    double render = 0.05;  // what a swap takes before it can be shown, in periods
    double jitter = 0.0;   // the swap returns up to this late after the frame was shown, in periods
    int queued = 0;        // swaps a driver lets return at once before it makes them wait
};

// The onsets the check would see with only the swaps' returns to go by (the worst source): each
// swap made after the check's hold since the previous returned.
std::vector<std::int64_t> swapReturns(const Display& d, double nominalHz, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const double period = ticksPerSecond / d.hz, nominal = ticksPerSecond / nominalHz;
    const double phase = period * (random() % 1000) / 1000.0;
    std::vector<std::int64_t> onsets;
    double previous = 1e6;
    for (int i = 0; i < checkSwaps; ++i) {
        const double ready = previous + checkHold(i) * nominal + d.render * period;
        double shown = ready;
        if (d.vsync && i >= d.queued)
            shown = phase + std::ceil((ready - phase) / period) * period;
        previous = shown + d.jitter * period * (random() % 1001) / 1000.0;
        onsets.push_back(std::llround(previous));
    }
    return onsets;
}

TEST(SwapCheck, SwapsThatWaitForTheRefreshAreFoundAndTheirRateMeasured)
{
    const double rates[] = {24, 50, 59.94, 60, 75, 85, 100, 120, 144, 165, 240, 360, 500};
    for (const double hz : rates)
        for (const double jitter : {0.0, 0.05, 0.1})
            for (const int queued : {0, 2}) {
                SCOPED_TRACE(::testing::Message() << hz << " Hz, jitter " << jitter << ", queued " << queued);
                const Display display{hz, true, 0.05, jitter, queued};
                const auto onsets = swapReturns(display, hz, static_cast<std::uint32_t>(hz * 100 + jitter * 10));
                const SwapJudgement judged = judgeSwaps(onsets, ticksPerSecond / hz, ticksPerSecond);
                EXPECT_TRUE(judged.vsync) << judged.onGrid << " of " << judged.judged << " on the grid";
                EXPECT_NEAR(judged.measuredHz, hz, 0.003 * hz);
            }
}

TEST(SwapCheck, ADisplayAtAnotherRateIsMeasuredAtItsOwn)
{
    // Timed for 60 Hz, refreshing at 75 or 50: the swaps still wait, and the rate says so.
    for (const double hz : {50.0, 75.0}) {
        const auto onsets = swapReturns({hz, true}, 60.0, 3);
        const SwapJudgement judged = judgeSwaps(onsets, ticksPerSecond / 60.0, ticksPerSecond);
        EXPECT_TRUE(judged.vsync) << hz;
        EXPECT_NEAR(judged.measuredHz, hz, 0.001 * hz);
    }
    // A renderer slower than a refresh: every swap still waits for one, every second refresh.
    const auto slow = swapReturns({60.0, true, 1.3}, 60.0, 4);
    const SwapJudgement judged = judgeSwaps(slow, ticksPerSecond / 60.0, ticksPerSecond);
    EXPECT_TRUE(judged.vsync);
    EXPECT_NEAR(judged.measuredHz, 30.0, 0.03);
}

TEST(SwapCheck, SwapsThatReturnWhenMadeAreNotTakenForVsyncWhateverTheyTake)
{
    for (const double hz : {60.0, 144.0, 240.0})
        for (const double render : {0.001, 0.01, 0.1, 0.3, 0.5, 0.8, 1.0, 1.2, 1.5, 2.0, 2.5, 4.0})
            for (const double jitter : {0.0, 0.05}) {
                SCOPED_TRACE(::testing::Message() << hz << " Hz, swaps of " << render << " periods, jitter " << jitter);
                const auto onsets = swapReturns({hz, false, render, jitter}, hz, 11);
                const SwapJudgement judged = judgeSwaps(onsets, ticksPerSecond / hz, ticksPerSecond);
                EXPECT_FALSE(judged.vsync) << judged.onGrid << " of " << judged.judged << " on a grid";
                EXPECT_EQ(judged.measuredHz, 0.0);
            }
}

TEST(SwapCheck, TooLittleToGoByIsNoVsync)
{
    const std::vector<std::int64_t> one = {100}, none;
    EXPECT_FALSE(judgeSwaps(one, 1000.0, ticksPerSecond).vsync);
    EXPECT_FALSE(judgeSwaps(none, 1000.0, ticksPerSecond).vsync);
    const auto good = swapReturns({60.0, true}, 60.0, 5);
    EXPECT_FALSE(judgeSwaps(good, 0.0, ticksPerSecond).vsync);
    EXPECT_FALSE(judgeSwaps(good, ticksPerSecond / 60.0, 0.0).vsync);
}

TEST(SwapCheck, MissedRefreshesCountFromHalfAPeriodLate)
{
    struct Case {
        std::int64_t interval;
        int n;
        int missed;
    };
    const double period = 1000.0;
    const Case cases[] = {
        {1000, 1, 0},  {1499, 1, 0}, {1500, 1, 1}, {2499, 1, 1}, {2500, 1, 2}, {501, 1, 0},   {0, 1, 0},
        {-5000, 1, 0}, {2000, 2, 0}, {2499, 2, 0}, {2500, 2, 1}, {3500, 3, 1}, {3499, 3, 0},  // n frames
        {1000, 0, 0},  {1499, 0, 0}, {1500, 0, 1}, {0, 0, 0},                                 // 0: the next refresh
        {std::int64_t(1) << 62, 1, 2147483647},                                              // saturates
    };
    for (const Case& c : cases)
        EXPECT_EQ(missedRefreshes(c.interval, c.n, period), c.missed) << c.interval << " for " << c.n;
    EXPECT_EQ(missedRefreshes(5000, 1, 0.0), 0) << "no period, nothing to count";
}

} // namespace
