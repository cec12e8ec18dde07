// A platform's report of a frame's onset turned into counter time: from paired clock readings
// recorded on a real machine (where no driver with GLX_OML_sync_control is at hand), and the
// retrace grid a compositor reports.
#include "platform/onset_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace Lumidraft::platform;

std::vector<ClockPair> recordedPairs()
{
    std::ifstream file(LUMIDRAFT_TEST_DATA_DIR "/clock-pairs-linux.csv");
    std::vector<ClockPair> pairs;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        ClockPair pair;
        char* at = line.data();
        pair.counterBefore = std::strtoll(at, &at, 10);
        pair.other = std::strtoll(at + 1, &at, 10);
        pair.counterAfter = std::strtoll(at + 1, &at, 10);
        pairs.push_back(pair);
    }
    return pairs;
}

// Each recorded pair stands for a swap: its monotonic reading, cut to the microseconds a UST
// holds, is the report, and its two counter readings bracket the truth. The conversion uses only
// the other pairs near it (the backend keeps its last eight), before or after.
TEST(OnsetReport, AUstOnTheMonotonicClockLandsInsideTheCounterWindowItWasReadIn)
{
    const auto pairs = recordedPairs();
    ASSERT_GE(pairs.size(), 100u);
    const std::int64_t counterHz = 1'000'000'000;
    for (std::size_t k = 8; k + 8 < pairs.size(); ++k) {
        const std::int64_t ust = pairs[k].other / 1000;
        for (const bool later : {false, true}) {
            const std::span<const ClockPair> near =
                later ? std::span<const ClockPair>(&pairs[k + 1], 8) : std::span<const ClockPair>(&pairs[k - 8], 8);
            std::int64_t onset = 0;
            ASSERT_TRUE(otherClockToCounter(ust * 1000, 1'000'000'000, near, counterHz, onset));
            // Allowed: the microsecond cut (up to 1000 ticks early), half the widest reference
            // window (under 400 ns here), and the clocks' drift over 8 pairs (61 ppm measured: 8 ns).
            EXPECT_GE(onset, pairs[k].counterBefore - 1000 - 400) << k;
            EXPECT_LE(onset, pairs[k].counterAfter + 400) << k;
        }
    }
}

TEST(OnsetReport, TheNarrowestPairFixesTheOffsetAndTheFrequenciesTheRate)
{
    // Another clock at 1 MHz that reads 5000 when the counter (10 MHz) reads 1 000 000.
    const std::vector<ClockPair> pairs = {
        {900'000, 5000 - 10, 1'000'000}, // wide: read somewhere in 10 ms, its middle 5 ms off
        {1'999'990, 105'000, 2'000'010}, // narrow: 2 us wide, centred on the truth
        {3'000'000, 205'000 + 50, 3'000'500},
    };
    std::int64_t onset = 0;
    ASSERT_TRUE(otherClockToCounter(155'000, 1'000'000, pairs, 10'000'000, onset));
    EXPECT_EQ(onset, 2'500'000);
    ASSERT_TRUE(otherClockToCounter(104'999, 1'000'000, pairs, 10'000'000, onset));
    EXPECT_EQ(onset, 1'999'990) << "before the pair, at the counter's ten ticks a microsecond";

    // Nothing to go by.
    EXPECT_FALSE(otherClockToCounter(1, 1'000'000, {}, 10'000'000, onset));
    const std::vector<ClockPair> backwards = {{2000, 10, 1000}};
    EXPECT_FALSE(otherClockToCounter(1, 1'000'000, backwards, 10'000'000, onset));
    EXPECT_FALSE(otherClockToCounter(1, 0, pairs, 10'000'000, onset));
    EXPECT_FALSE(otherClockToCounter(1, 1'000'000, pairs, 0, onset));
}

TEST(OnsetReport, TheRetraceBeforeTheSwapReturnedOnTheReportedGrid)
{
    struct Case {
        std::int64_t reported;
        double period;
        std::int64_t returned;
        std::int64_t retrace;
    };
    const Case cases[] = {
        {1000, 100.0, 1050, 1000},  // the report is the frame's retrace
        {1000, 100.0, 1000, 1000},  // returned at the retrace itself
        {1000, 100.0, 1399, 1300},  // the report is older: the grid carries on
        {1000, 100.0, 950, 900},    // the report is newer than the return
        {0, 166'666.67, 500'001, 500'000},
        {0, 166'666.67, 499'999, 333'333},
        {-50, 100.0, 20, -50},
        {700, 0.0, 9000, 700}, // no period: the report as it stands
    };
    for (const Case& c : cases)
        EXPECT_EQ(retraceAtOrBefore(c.reported, c.period, c.returned), c.retrace)
            << c.reported << " every " << c.period << " before " << c.returned;

    EXPECT_TRUE(plausibleOnset(900, 1000, 100));
    EXPECT_TRUE(plausibleOnset(1000, 1000, 100));
    EXPECT_FALSE(plausibleOnset(1001, 1000, 100)) << "after the swap returned";
    EXPECT_FALSE(plausibleOnset(899, 1000, 100)) << "too long before it";
}

} // namespace
