// The loop that times a sound device's stream on the counter: it must find the device's own pace
// (not the nominal rate), keep the scheduler's jitter out of the frame times, and start afresh
// after a stall instead of bending the pace for seconds.
#include "platform/audio_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

namespace Lumidraft::platform {
namespace {

constexpr double ticksPerSecond = 1e9; // a nanosecond counter, as SDL's on Linux
constexpr int block = 512;

TEST(AudioClock, FollowsTheDevicesPaceAndSmoothsTheJitter)
{
    struct Case {
        const char* what;
        double trueRate; // frames a second the device really takes
        double jitterMs; // how late (0 .. jitter) each callback comes
    };
    const Case cases[] = {
        {"a crystal 200 ppm slow, 1 ms of jitter", 48000.0 * (1 - 200e-6), 1.0},
        {"a driver sleeping 5 % long, 0.2 ms of jitter", 48000.0 / 1.05, 0.2},
        {"exact, no jitter", 48000.0, 0.0},
    };
    for (const Case& c : cases) {
        AudioClock clock(ticksPerSecond, 48000.0);
        std::mt19937 generator(3);
        std::uniform_real_distribution<double> late(0.0, c.jitterMs * 1e6);
        const double start = 5e9;
        double worst = 0.0;
        for (int k = 0; k < 3000; ++k) { // 32 s
            const std::int64_t position = std::int64_t{k} * block;
            const double truth = start + static_cast<double>(position) * ticksPerSecond / c.trueRate;
            const double estimate = clock.observe(position, truth + late(generator));
            if (k > 1000) // settled after about 10 s
                worst = std::max(worst, std::fabs(estimate - truth - c.jitterMs * 0.5e6));
        }
        // The pace to 0.05 % (it wobbles with the jitter; 5 us over a block at most)...
        EXPECT_NEAR(clock.ticksPerFrame(), ticksPerSecond / c.trueRate, ticksPerSecond / c.trueRate * 5e-4) << c.what;
        // ...and the frame times within a quarter of the jitter's spread of the truth (shifted by
        // the jitter's mean, which no loop can tell from latency).
        EXPECT_LT(worst, 0.25 * c.jitterMs * 1e6 + 1e3) << c.what;
    }
}

TEST(AudioClock, AStallStartsAfresh)
{
    AudioClock clock(ticksPerSecond, 48000.0);
    double now = 1e9;
    for (int k = 0; k < 200; ++k, now += block * ticksPerSecond / 48000.0)
        clock.observe(std::int64_t{k} * block, now);
    // The process was held up for 300 ms: the next block's time is its own, and the pace nominal.
    now += 0.3e9;
    EXPECT_EQ(clock.observe(200 * block, now), now);
    EXPECT_DOUBLE_EQ(clock.ticksPerFrame(), ticksPerSecond / 48000.0);
}

TEST(AudioClock, ADeviceThatPlaysABlockWhenItAsksKeepsItsOwnTimesAndFindsItsPace)
{
    // A driver that writes each block and then sleeps 21 ms, oversleeping now and then: each block
    // goes out when asked for, so its time is the observation's; the loop still learns the pace.
    AudioClock clock(ticksPerSecond, 48000.0, 1.0, true);
    std::mt19937 generator(5);
    std::uniform_real_distribution<double> oversleep(0.0, 0.3e6);
    double now = 2e9;
    for (int k = 0; k < 2000; ++k) {
        EXPECT_EQ(clock.observe(std::int64_t{k} * 1024, now), now);
        now += 21e6 + oversleep(generator);
    }
    EXPECT_NEAR(clock.ticksPerFrame(), 21.15e6 / 1024, 21.15e6 / 1024 * 5e-3);
}

} // namespace
} // namespace Lumidraft::platform
