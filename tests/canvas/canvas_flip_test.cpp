// Frame flip pacing and counters under the scripted counter (10 MHz, 60 Hz display).
#include "canvas_fixture.h"

#include "core/exception.h"
#include "support/scoped_environment.h"

#include <cmath>
#include <string>

namespace Lumidraft::testing {
namespace {

class FlipTest : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvas.open(0);
        // From here on the swap itself takes no time unless a test scripts it.
        machine->setRetraceRate(0.0);
        machine->setReadQuantum(1);
    }

    std::int64_t sinceLastSwap() const { return machine->counter() - machine->lastSwapCompletion(); }

    Canvas canvas;
};

TEST_F(FlipTest, WaitEndsAtTheFirstReadingPastTheHold)
{
    struct Case {
        int n;
        // The first reading (1 tick apart) past (n - 0.5) x 166666.67 ticks, and the tick that
        // reading itself takes.
        std::int64_t swapAfterTicks;
    };
    for (const Case c : {Case{1, 83'335}, Case{3, 416'668}, Case{2, 250'002}}) {
        SCOPED_TRACE(c.n);
        const std::int32_t frames = canvas.getFrameCount();
        const std::int64_t previousSwap = machine->lastSwapCompletion();
        EXPECT_EQ(canvas.flip(c.n), 0);
        EXPECT_EQ(machine->lastSwapCompletion() - previousSwap, c.swapAfterTicks);
        EXPECT_EQ(canvas.getFrameCount(), frames + c.n);
    }
    // A one-frame flip reports what it measured, in whole milliseconds (8.3334 ms).
    canvas.flip(1);
    EXPECT_EQ(canvas.getLastInterval(), 8.0);
}

TEST_F(FlipTest, MeasuredIntervalAndMissedCounts)
{
    struct Case {
        int swapAfterMs;
        int missed; // refreshes late: the interval reached (1 + k - 1/2) x 16.67 ms
    };
    for (const Case c : {Case{16, 0}, Case{17, 0}, Case{24, 0}, Case{25, 1}, Case{34, 1}, Case{42, 2}, Case{9, 0}}) {
        machine->queueSwapAfterPrevious(c.swapAfterMs * ticksPerMs);
        SCOPED_TRACE(c.swapAfterMs);
        EXPECT_EQ(canvas.flip(), c.missed);
        EXPECT_EQ(canvas.missedFrames(), c.missed);
        EXPECT_EQ(canvas.getLastInterval(), c.swapAfterMs);
        EXPECT_DOUBLE_EQ(canvas.lastFlip().intervalMs, c.swapAfterMs);
    }
}

TEST_F(FlipTest, MissedTotalLagsOneFlipBehind)
{
    machine->queueSwapAfterPrevious(50 * ticksPerMs);
    EXPECT_EQ(canvas.flip(), 2);
    EXPECT_EQ(canvas.getMissedCount(), 0);
    EXPECT_EQ(canvas.getFrameCount(), 3);
    EXPECT_EQ(canvas.getRefreshCount(), 3);

    machine->queueSwapAfterPrevious(16 * ticksPerMs);
    EXPECT_EQ(canvas.flip(), 0);
    EXPECT_EQ(canvas.getMissedCount(), 2);
    EXPECT_EQ(canvas.getFrameCount(), 4);
    EXPECT_EQ(canvas.getRefreshCount(), 6);
}

TEST_F(FlipTest, ResetCountersKeepsPreviousMissed)
{
    machine->queueSwapAfterPrevious(50 * ticksPerMs);
    canvas.flip();
    canvas.resetCounters();
    EXPECT_EQ(canvas.getFrameCount(), 0);
    EXPECT_EQ(canvas.getMissedCount(), 0);
    EXPECT_EQ(canvas.getRefreshCount(), 0);
    EXPECT_EQ(canvas.missedFrames(), 2);

    machine->queueSwapAfterPrevious(16 * ticksPerMs);
    canvas.flip();
    EXPECT_EQ(canvas.getFrameCount(), 1);
    EXPECT_EQ(canvas.getMissedCount(), 2);
    EXPECT_EQ(canvas.getRefreshCount(), 3);
}

TEST_F(FlipTest, CountsStopAtTheIntegerLimitInsteadOfWrapping)
{
    // A gap of about 460 days between swaps: more missed refreshes than an int holds.
    machine->advanceCounter(400'000'000'000'000);
    EXPECT_EQ(canvas.flip(), 2147483647);
    EXPECT_EQ(canvas.getMissedCount(), 0);
    canvas.flip(); // the lagging total takes the huge count now
    EXPECT_EQ(canvas.getMissedCount(), 2147483647);
    EXPECT_EQ(canvas.getRefreshCount(), 2147483647);
    machine->advanceCounter(400'000'000'000'000);
    canvas.flip();
    canvas.flip();
    EXPECT_EQ(canvas.getMissedCount(), 2147483647);
    EXPECT_EQ(canvas.getRefreshCount(), 2147483647);
    EXPECT_EQ(canvas.getFrameCount(), 6);

    // The largest frame count, on a counter that leaps past the whole hold at one read.
    canvas.resetCounters();
    canvas.flip();
    machine->setReadQuantum(400'000'000'000'000);
    canvas.flip(2147483647);
    EXPECT_EQ(canvas.getFrameCount(), 2147483647);
    EXPECT_GE(canvas.getRefreshCount(), canvas.getFrameCount());
}

TEST_F(FlipTest, MultiFrameFlipWithoutMissReportsNominalInterval)
{
    machine->queueSwapAfterPrevious(33 * ticksPerMs);
    EXPECT_EQ(canvas.flip(2), 0);
    EXPECT_DOUBLE_EQ(canvas.getLastInterval(), 2 * 1000.0 / 60.0);

    // A missed refresh keeps the measured value: 42 ms is past 2.5 periods.
    machine->queueSwapAfterPrevious(42 * ticksPerMs);
    EXPECT_EQ(canvas.flip(2), 1);
    EXPECT_EQ(canvas.getLastInterval(), 42.0);
}

TEST_F(FlipTest, ZeroFramesSwapsAtOnceAndCountsNoFrame)
{
    const std::int64_t readsBefore = machine->counterReads();
    const int swapsBefore = machine->swapCount();
    canvas.flip(0);
    EXPECT_EQ(machine->swapCount(), swapsBefore + 1);
    EXPECT_EQ(canvas.getFrameCount(), 2);
    EXPECT_EQ(canvas.getLastInterval(), 0.0);
    // One read for the wait, one after the swap.
    EXPECT_EQ(machine->counterReads() - readsBefore, 2);
}

TEST_F(FlipTest, RestartClockShiftsTheNextWait)
{
    machine->advanceCounter(100 * ticksPerMs);
    canvas.restartClock();
    EXPECT_EQ(canvas.flip(), 0) << "the pause before restartClock is no missed refresh";
    EXPECT_EQ(canvas.getLastInterval(), 8.0);
    EXPECT_NEAR(canvas.lastFlip().intervalMs, 8.3334, 0.0002) << "timed from the restart";
}

TEST_F(FlipTest, BadFrameCountsAreRefusedBeforeAnything)
{
    const int swaps = machine->swapCount();
    try {
        canvas.flip(-1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "class Lumidraft::Canvas [ARGUMENT ERROR] flip-delay frames must be positive number.");
    }
    try {
        canvas.flip(2.5);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(),
                     "class Lumidraft::Canvas [Specification Error] Canvas::flip can not accept float point number.");
    }
    EXPECT_THROW(canvas.flip(1.0f), Exception);
    EXPECT_EQ(machine->swapCount(), swaps);
    EXPECT_EQ(canvas.getFrameCount(), 2);
}

TEST_F(FlipTest, SwapAtTheRetraceOnASixtyHertzDisplay)
{
    machine->setRetraceRate(60.0);
    canvas.flip();
    canvas.flip();
    // A swap that waits for the retrace: one period per frame, nothing missed.
    EXPECT_EQ(canvas.getLastInterval(), 16.0);
    EXPECT_EQ(canvas.missedFrames(), 0);
    EXPECT_EQ(canvas.getMissedCount(), 0);
}

TEST_F(FlipTest, TimingReadoutShowsTheCountsInTheTopRightCorner)
{
    canvas.clear(Color::black);
    canvas.showTiming();
    machine->queueSwapAfterPrevious(34 * ticksPerMs);
    canvas.flip();
    canvas.clear(Color::black);
    machine->queueSwapAfterPrevious(16 * ticksPerMs);
    canvas.flip(); // draws missed total 0, refreshes 3, interval 34 (red: the previous flip missed)
    const Pixels pixels(canvas); // one buffer on the scripted machine: the frame just shown

    // Numbers sit right-aligned on x = 628 with baselines at 21, 43 and 65; each is one colour.
    const int right = 640 - 2 - 10;
    EXPECT_EQ(pixels.litColors(right - 12, 5, right, 21), (std::vector<Rgba>{{255, 0, 0, 255}}));
    EXPECT_EQ(pixels.litColors(right - 12, 27, right, 43), (std::vector<Rgba>{{255, 255, 255, 255}}));
    EXPECT_EQ(pixels.litColors(right - 24, 49, right, 65), (std::vector<Rgba>{{255, 0, 0, 255}}));
    // Two digits on the last line, nothing outside the box.
    EXPECT_GT(pixels.litBox(right - 24, 49, right - 13, 65).count, 0);
    EXPECT_EQ(pixels.litBox(0, 0, 640 - 101, 479).count, 0);
    EXPECT_EQ(pixels.litBox(0, 78, 639, 479).count, 0);
}

// The readout's digits, compared pixel for pixel with the numbers it should show drawn in the
// same font, places and colours: missed total, missed total + frame total, and the last interval
// (red after a missed refresh, cyan when it reaches a period within the tolerance, else white).
TEST_F(FlipTest, TimingReadoutShowsTheNumbersThePreviousFlipLeft)
{
    struct Case {
        int n;
        int swapAfterMs;
        int missedTotal, refreshes, interval;
        Color color;
    };
    // Before: two flips of 50 ms, each missing 2 refreshes (the total lags one flip behind).
    machine->queueSwapAfterPrevious(50 * ticksPerMs);
    canvas.flip();
    machine->queueSwapAfterPrevious(50 * ticksPerMs);
    canvas.flip();
    canvas.showTiming();
    const Case cases[] = {
        {1, 16, 2, 6, 50, Color::red},   // frames 4; the first 2 missed already in the total
        {2, 33, 4, 9, 16, Color::white}, // 16 ms: nothing missed; frames 5
        {1, 16, 4, 11, 33, Color::cyan}, // two frames without a miss read 2 x 16.67 = 33.3 ms
    };
    const int right = 640 - 2 - 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        canvas.clear(Color::black);
        machine->queueSwapAfterPrevious(c.swapAfterMs * ticksPerMs);
        canvas.flip(c.n);
        const Pixels shown(canvas); // one buffer on the scripted machine: the frame just shown

        canvas.clear(Color::black);
        Rectangle box;
        box.set(640 - 100, 1, 640 - 2, 77);
        canvas.drawRect(box, Color(0.0, 0.0, 0.0, 0.5));
        canvas.drawNumber(c.missedTotal, right, 21, Color::red, false);
        canvas.drawNumber(c.refreshes, right, 43, Color::white, false);
        canvas.drawNumber(c.interval, right, 65, c.color, false);
        const Pixels expected(canvas);
        EXPECT_GT(expected.litBox().count, 0);
        EXPECT_TRUE(shown == expected);
    }
}

// A display at one of the rates labs use, its counter at 100 000 ticks a refresh (as a scripted
// run has it), so a period and the edges of the miss rule fall on whole ticks.
class RefreshRateTest : public CanvasTest {
protected:
    static constexpr std::int64_t period = 100'000;

    void TearDown() override
    {
        canvas.dispose();
        CanvasTest::TearDown();
    }

    // Opens in the desktop mode (a rate such as 59.94 stays exact), swaps waiting for the retrace
    // or not; returns what the opening wrote on stderr.
    std::string openAt(double hz, bool vsync = true)
    {
        canvas.dispose();
        machine->setCounterFrequency(std::llround(hz * period));
        Lumidraft::detail::forgetCounterFrequency();
        Clock::initializeFrequency();
        machine->setDesktopMode({640, 480, 32, hz});
        machine->setDisplayModes({{640, 480, 32, hz}});
        machine->setRetraceRate(vsync ? hz : 0.0);
        machine->setReadQuantum(50);
        ::testing::internal::CaptureStderr();
        try {
            canvas.open(0);
        } catch (...) {
            ::testing::internal::GetCapturedStderr();
            throw;
        }
        return ::testing::internal::GetCapturedStderr();
    }

    // The flip's onset comes `ticks` after the previous one's.
    int flipAfter(std::int64_t ticks, int n = 1)
    {
        machine->queueSwapAfterPrevious(ticks);
        return canvas.flip(n);
    }

    Canvas canvas;
};

TEST_F(RefreshRateTest, EveryFlipReportsTheRefreshesItCameLateAtEveryRate)
{
    for (const double hz : {50.0, 59.94, 60.0, 75.0, 85.0, 100.0, 120.0, 144.0, 165.0, 240.0}) {
        SCOPED_TRACE(::testing::Message() << hz << " Hz");
        openAt(hz);
        ASSERT_EQ(canvas.getRefreshHz(), hz);
        const TimingReport report = canvas.timingReport();
        EXPECT_TRUE(report.vsync);
        EXPECT_TRUE(report.good) << report.reason;
        EXPECT_NEAR(report.measuredHz, hz, 1e-6 * hz);

        long long expectedTotal = 0;
        // On time, swaps jittered by 0.3 of a period either way, and 1 or 2 refreshes late.
        for (const int n : {1, 2, 3})
            for (const int late : {0, 1, 2})
                for (const double jitter : {-0.3, 0.0, 0.3}) {
                    const auto interval = static_cast<std::int64_t>(std::llround((n + late + jitter) * period));
                    SCOPED_TRACE(::testing::Message() << n << " frames, " << late << " late, jitter " << jitter);
                    EXPECT_EQ(flipAfter(interval, n), late);
                    EXPECT_EQ(canvas.lastFlip().missed, late);
                    EXPECT_NEAR(canvas.lastFlip().intervalMs, interval * 1000.0 / (hz * period), 1e-9);
                    expectedTotal += late;
                }
        // The rule's edges: (n + k - 1/2) periods is k refreshes late, a tick less is k - 1.
        for (const int n : {1, 2})
            for (const int k : {1, 2}) {
                const std::int64_t edge = (2 * (n + k) - 1) * period / 2;
                EXPECT_EQ(flipAfter(edge, n), k) << n << " frames, " << k << " late";
                EXPECT_EQ(flipAfter(edge - 1, n), k - 1) << n << " frames, " << k - 1 << " late";
                expectedTotal += 2 * k - 1;
            }
        flipAfter(period);
        EXPECT_EQ(canvas.getMissedCount(), expectedTotal) << "the total, one flip behind";
    }
}

// The swaps return at once: the opening finds it, says so in one line, and the counter holds each
// frame for whole periods of its own grid, so durations stay right.
TEST_F(RefreshRateTest, WithoutVsyncTheCounterPacesTheFramesToWholePeriods)
{
    const std::string err = openAt(60.0, false);
    EXPECT_NE(err.find("Lumidraft: swaps do not wait for the display's refresh (no vsync); the counter paces the "
                       "frames to 60.00 Hz instead.\n"),
              std::string::npos)
        << err;
    const TimingReport report = canvas.timingReport();
    EXPECT_FALSE(report.vsync);
    EXPECT_FALSE(report.good);
    EXPECT_EQ(report.measuredHz, 0.0);
    EXPECT_STREQ(report.verdict(), "suspect");
    EXPECT_NE(report.reason.find("no vsync"), std::string::npos) << report.reason;

    std::int64_t previous = canvas.lastFlip().onset.ticks();
    auto next = [&](int n, int missed, std::int64_t interval) {
        EXPECT_EQ(canvas.flip(n), missed);
        const std::int64_t onset = canvas.lastFlip().onset.ticks();
        EXPECT_EQ(onset - previous, interval);
        EXPECT_EQ(onset, machine->lastShown()) << "shown when the swap was made";
        previous = onset;
    };
    for (const int n : {1, 2, 3, 1})
        next(n, 0, n * period);
    // Drawing that took 1.4 periods: the frame goes to the next point of the grid, a refresh late,
    // and the next one keeps to the grid.
    machine->advanceCounter(140'000);
    next(1, 1, 2 * period);
    machine->advanceCounter(30'000);
    next(1, 0, period);
    // A flip for 0 frames swaps at once (after the readings of the last swap and of the flip,
    // 50 ticks each); the grid stays where it was.
    machine->advanceCounter(1'000);
    next(0, 0, 1'000 + 2 * 50);
    next(1, 0, period - 1'000 - 2 * 50);
    EXPECT_EQ(canvas.getMissedCount(), 1);
}

// A compositor's report places each frame at the last retrace of its grid before the swap
// returned: true of a display with vsync, meaningless without. The opening's check does not take
// it for granted, and without vsync the flips take the swaps' returns instead.
TEST_F(RefreshRateTest, AReportThatAssumesVsyncIsTakenOnlyWithVsync)
{
    machine->reportCompositorRetraces(60.0);
    openAt(60.0, false);
    EXPECT_FALSE(canvas.timingReport().vsync) << "the check was not fooled by the report's grid";
    std::int64_t previous = canvas.lastFlip().onset.ticks();
    for (const int n : {1, 2, 1}) {
        canvas.flip(n);
        EXPECT_STREQ(canvas.lastFlip().source, "swap-return");
        EXPECT_EQ(canvas.lastFlip().onset.ticks() - previous, n * period) << "paced by the counter";
        previous = canvas.lastFlip().onset.ticks();
    }
    EXPECT_STREQ(canvas.timingReport().onsetSource, "swap-return");

    machine->setSwapJitter(20'000, 3); // returns up to a fifth of a period after the retrace
    openAt(60.0, true);
    EXPECT_TRUE(canvas.timingReport().vsync);
    for (int i = 0; i < 5; ++i) {
        canvas.flip();
        EXPECT_STREQ(canvas.lastFlip().source, "compositor");
        EXPECT_EQ(canvas.lastFlip().onset.ticks(), machine->lastShown()) << "the retrace, not the return";
    }
    EXPECT_STREQ(canvas.timingReport().onsetSource, "compositor");
}

TEST_F(RefreshRateTest, RequiringVsyncRefusesADisplayWithoutIt)
{
    const ScopedEnvironmentVariable required("LUMIDRAFT_REQUIRE_VSYNC", "1");
    try {
        openAt(60.0, false);
        ADD_FAILURE() << "opened without vsync";
    } catch (const Exception& e) {
        EXPECT_EQ(e.raisingClass(), typeid(Canvas));
        EXPECT_EQ(e.kind(), "CONFIGURATION ERROR");
        EXPECT_EQ(e.message().rfind("Swaps do not wait for the display's refresh (no vsync), and "
                                    "LUMIDRAFT_REQUIRE_VSYNC=1 asks for it",
                                    0),
                  0u)
            << e.message();
    }
    EXPECT_FALSE(canvas.isOpened());
    EXPECT_EQ(machine->liveWindows(), 0);
    EXPECT_TRUE(machine->cursorVisible());

    openAt(60.0, true);
    EXPECT_TRUE(canvas.isOpened()) << "a display with vsync opens as ever";
}

} // namespace
} // namespace Lumidraft::testing
