// Scripted runs through the Session the entry point uses: what an experiment's queries see after
// each flip, pump by pump, and how a run ends.
#include "canvas/active_canvas_internal.h"
#include "run/session.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "records/canvas_records.h"
#include "timing/clock.h"

#include "run/scripted_run_fixture.h"
#include "timing/clock_internal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

using namespace Lumidraft;

class ScriptedRun : public Lumidraft::testing::ScriptedRunTest {
protected:
    bool held(int key) { return queryKey(key, Lumidraft::held); }
};

TEST_F(ScriptedRun, TheVirtualDisplayIsTheScripts)
{
    start("display 800 600 75\n");
    EXPECT_EQ(canvas->getWidth(), 800);
    EXPECT_EQ(canvas->getHeight(), 600);
    EXPECT_DOUBLE_EQ(canvas->getRefreshHz(), 75.0);
    // The experiment's own computing is all the time a frame takes: no refresh is ever missed.
    flips(20);
    EXPECT_EQ(canvas->getMissedCount(), 0);
}

// Rates the script accepts are the rates the canvas keeps: each runs with every frame one period
// after the previous and nothing missed.
TEST_F(ScriptedRun, EveryRateTheScriptTakesIsTheRateTheCanvasKeeps)
{
    for (const char* rate : {"2", "23.976", "59.94", "144", "1000"}) {
        SCOPED_TRACE(rate);
        TearDown();
        start(std::string("display 640 480 ") + rate + "\n");
        const double hz = std::stod(rate);
        EXPECT_EQ(canvas->getRefreshHz(), hz);
        EXPECT_TRUE(canvas->timingReport().good) << canvas->timingReport().reason;
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(canvas->flip(), 0);
            EXPECT_NEAR(canvas->lastFlip().intervalMs, 1000.0 / hz, 1e-9);
        }
        EXPECT_EQ(canvas->getMissedCount(), 0);
    }
}

// The simulated display: at many rates and jitters, stalls make flips miss, and the canvas finds
// every missed refresh and invents none. The truth is the virtual display's own: the retrace each
// frame was shown at (a period is 100 000 ticks), and each onset is that retrace.
TEST_F(ScriptedRun, InjectedMissesAreFoundExactlyAndOnsetsAreTheRetraces)
{
    struct Stall {
        std::int64_t frame;
        int late; // a stall of late + 1/4 periods: the frame is shown `late` refreshes late
    };
    const Stall stalls[] = {{1, 1}, {9, 2}, {10, 1}, {57, 3}, {58, 1}, {200, 2}};
    for (const char* rate : {"50", "59.94", "60", "75", "100", "144", "240"})
        for (const double jitter : {0.0, 0.2, 0.45, 0.7, 0.95}) { // in periods
            SCOPED_TRACE(::testing::Message() << rate << " Hz, jitter " << jitter << " periods");
            const double periodMs = 1000.0 / std::stod(rate);
            std::ostringstream script;
            script.precision(17);
            script << "display 800 600 " << rate << " jitter " << jitter * periodMs << " ms\nseed 5\n";
            for (const Stall& stall : stalls)
                script << "at frame " << stall.frame << " stall " << (stall.late + 0.25) * periodMs << " ms\n";
            TearDown();
            start(script.str());
            constexpr std::int64_t period = 100'000;
            const std::int64_t opened = machine->lastShown();
            ASSERT_EQ(opened % period, 0);
            EXPECT_EQ(canvas->lastFlip().onset.ticks(), opened);

            std::int64_t previousRetrace = opened / period, missed = 0;
            for (std::int64_t frame = 1; frame <= 240; ++frame) {
                canvas->flip();
                const FlipRecord& flip = canvas->lastFlip();
                ASSERT_EQ(flip.frame, frame);
                EXPECT_STREQ(flip.source, "virtual");
                EXPECT_EQ(flip.onset.ticks(), machine->lastShown()) << "frame " << frame;
                EXPECT_NEAR(flip.onsetMs, (machine->lastShown() - opened) * periodMs / period, 1e-6);
                const std::int64_t retrace = machine->lastShown() / period;
                EXPECT_EQ(flip.missed, retrace - previousRetrace - 1) << "frame " << frame;
                previousRetrace = retrace;
                missed += flip.missed;
                if (jitter < 0.75) {
                    // The hold runs from the frame's onset, so a swap returning late does not
                    // delay the next frame; a stall of late + 1/4 periods after it stays within
                    // its refresh while the jitter stays under 3/4 of a period.
                    int late = 0;
                    for (const Stall& stall : stalls)
                        late = stall.frame == frame ? stall.late : late;
                    EXPECT_EQ(flip.missed, late) << "frame " << frame;
                }
            }
            if (jitter < 0.75)
                EXPECT_EQ(missed, 10);
            else
                EXPECT_GE(missed, 10) << "a stall after a swap that returned late can miss one more";
            EXPECT_TRUE(canvas->timingReport().good) << canvas->timingReport().reason;
        }
}

// novsync: the opening finds that swaps do not wait, says so, and the counter paces the frames to
// whole periods; a stall makes its frame late by whole periods all the same; the verdict and the
// line after the summary say why the run is suspect.
TEST_F(ScriptedRun, NovsyncGivesTheVerdictAndCounterPacing)
{
    Lumidraft::detail::installRunRecords(); // the summary line at close, as start-up adds it
    ::testing::internal::CaptureStderr();
    start("display 800 600 100\nnovsync\nat frame 5 stall 25 ms\n");
    const std::string opening = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(opening.find("Lumidraft: swaps do not wait for the display's refresh (no vsync); the counter paces the "
                           "frames to 100.00 Hz instead.\n"),
              std::string::npos)
        << opening;
    TimingReport report = canvas->timingReport();
    EXPECT_FALSE(report.vsync);
    EXPECT_EQ(report.measuredHz, 0.0);
    EXPECT_FALSE(report.good);

    std::int64_t previous = canvas->lastFlip().onset.ticks();
    for (int frame = 1; frame <= 12; ++frame) {
        const int missed = canvas->flip();
        const std::int64_t onset = canvas->lastFlip().onset.ticks();
        const int late = frame == 5 ? 2 : 0; // 25 ms of drawing: the third point of the 10 ms grid
        EXPECT_EQ(missed, late) << frame;
        EXPECT_EQ(onset - previous, (1 + late) * 100'000) << frame;
        EXPECT_EQ(onset, machine->lastShown()) << "shown as the swap was made";
        previous = onset;
    }
    ::testing::internal::CaptureStderr();
    canvas.reset();
    const std::string closing = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(closing.find("Lumidraft: timing suspect: swaps did not wait for the refresh (no vsync)"), std::string::npos)
        << closing;
}

TEST_F(ScriptedRun, APressIsSeenAfterItsFlipAndReleasedOneFrameLater)
{
    start("at frame 2 press rightArrow\n");
    flips(1);
    EXPECT_FALSE(held(rightArrow));
    flips(1);
    EXPECT_TRUE(queryKey(rightArrow, pushed)) << "the first query after flip 2 takes the key down";
    EXPECT_TRUE(held(rightArrow));
    flips(1);
    EXPECT_FALSE(held(rightArrow));
    EXPECT_TRUE(queryKey(rightArrow, released));
    EXPECT_EQ(machine->inputDelivered(), 2u);
}

TEST_F(ScriptedRun, KeysHeldAcrossFramesWithShift)
{
    start("at frame 1 down shift\nat frame 2 press upArrow\nat frame 4 up shift\n");
    flips(1);
    EXPECT_TRUE(held(shift));
    flips(1);
    EXPECT_TRUE(held(upArrow));
    EXPECT_TRUE(held(shift));
    flips(2);
    EXPECT_FALSE(held(upArrow));
    EXPECT_FALSE(held(shift)) << "up at frame 4";
}

TEST_F(ScriptedRun, APumpNumberPlacesTheEventAtThatQuery)
{
    start("at frame 1 pump 3 down keyA\nat frame 1 pump 40 down keyB\n");
    flips(1);
    EXPECT_FALSE(held(keyA));
    EXPECT_FALSE(held(keyA));
    EXPECT_TRUE(held(keyA)) << "the third pump after flip 1";
    EXPECT_FALSE(held(keyB));
    // A pump the frame never reached: the event comes with the next flip instead of being lost.
    flips(1);
    EXPECT_TRUE(held(keyB));
}

TEST_F(ScriptedRun, FrameZeroComesBeforeTheFirstQueryAndMovesStayOnTheScreen)
{
    start("at frame 0 move 5000 -3\nat frame 0 down space\nat frame 1 move 10 20\n");
    EXPECT_TRUE(held(space));
    EXPECT_EQ(getMousePosition().x, 1023.0);
    EXPECT_EQ(getMousePosition().y, 0.0);
    flips(1);
    held(space);
    EXPECT_EQ(getMousePosition().x, 10.0);
    EXPECT_EQ(getMousePosition().y, 20.0);
}

TEST_F(ScriptedRun, VirtualTimeCountsRefreshesFromTheOpening)
{
    // At 60 Hz, 0.05 s is exactly the third frame.
    start("at 0.05 s down keyB\n");
    flips(2);
    EXPECT_FALSE(held(keyB));
    flips(1);
    EXPECT_TRUE(held(keyB));
}

TEST_F(ScriptedRun, AltF4EndsTheProcessWithStatusOne)
{
    // Keys pressed while Alt is down come as system keys, so Alt+F4 quits as on Windows.
    start("at frame 1 down alt\nat frame 1 press vk73\n");
    flips(1);
    held(alt);
    held(alt); // F4 as a system key: the quit message is posted
    try {
        held(alt);
        FAIL() << "the quit message did not end the process";
    } catch (const platform::ScriptedExit& exit) {
        EXPECT_EQ(exit.code, 1);
    }
}

TEST_F(ScriptedRun, TheEndStopsTheRunAtItsFlipAndReportsIt)
{
    start("every 2 frames move 1 1\nend at frame 3\n");
    flips(2);
    try {
        canvas->flip();
        FAIL() << "the run went past its end";
    } catch (const platform::ScriptedExit& exit) {
        EXPECT_EQ(exit.code, 3);
    }
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(session->finish(3), 3);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Lumidraft run: 3 frames presented, 0 refreshes missed, 0 events delivered, 0 frames captured, "
              "exit status 3\n");
}

TEST(Session, RefusesSettingsThatDoNotFit)
{
    struct Case {
        run::Settings settings;
        std::string refusal;
    };
    const Case cases[] = {
        {{"sdl2", "run.txt", ""},
         "Lumidraft: LUMIDRAFT_SCRIPT is set, but a run script needs LUMIDRAFT_BACKEND=script (it is \"sdl2\").\n"},
        {{"", "run.txt", ""},
         "Lumidraft: LUMIDRAFT_SCRIPT is set, but a run script needs LUMIDRAFT_BACKEND=script (it is \"\").\n"},
        {{"script", "", "session.txt"},
         "Lumidraft: LUMIDRAFT_RECORD records an observer on a real display; it cannot be used with "
         "LUMIDRAFT_BACKEND=script.\n"},
        {{"script", "run.txt", "session.txt"},
         "Lumidraft: LUMIDRAFT_SCRIPT and LUMIDRAFT_RECORD are both set; a run is either scripted or recorded.\n"},
        {{"script", "/nonexistent/run.txt", ""}, "Lumidraft: /nonexistent/run.txt: the run script cannot be read\n"},
        {{"script", std::filesystem::temp_directory_path().string(), ""},
         "Lumidraft: " + std::filesystem::temp_directory_path().string() + ": is a folder, not a run script\n"},
    };
    for (const Case& c : cases) {
        run::Session session;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(session.start(c.settings));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.refusal);
    }
    // Nothing set: an ordinary run, whose status stays the desktop's 0.
    run::Session ordinary;
    EXPECT_TRUE(ordinary.start({}));
    EXPECT_FALSE(ordinary.scripted());
    EXPECT_EQ(ordinary.finish(1), 0);
}

} // namespace
