// Timed key and button events on the scripted machine, in scripted runs as the entry point makes
// them: each event's time is the script's, exact to the tick, whatever the frames and pumps did.
#include "canvas/active_canvas_internal.h"
#include "events/key_events.h"
#include "run/session.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "core/exception.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"

#include "run/scripted_run_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumidraft;

class TimedInput : public Lumidraft::testing::ScriptedRunTest {
protected:
    // Milliseconds as ticks of the scripted counter (whole for the times used here).
    std::int64_t ticks(double ms) const { return std::llround(ms * static_cast<double>(ticksPerSecond) / 1000.0); }
};

// The target appears at frame 10; the press comes 347.25 ms after, said two ways. The reaction
// time is exact, in ticks and in milliseconds, though no frame or pump falls on the press.
TEST_F(TimedInput, AReactionTimeIsTheEventTimeMinusTheOnsetExactly)
{
    const struct {
        const char* script;
    } cases[] = {
        {"display 1024 768 60\nat frame 10 + 347.25 ms press space\n"},
        {"display 1024 768 50\nat 0.54725 s press space\n"}, // frame 10 at 50 Hz is at 0.2 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        start(c.script);
        flips(10);
        const FlipRecord target = canvas->lastFlip();
        ASSERT_EQ(target.frame, 10);
        const KeyEvent answer = waitForKey({space, returnKey}, 5000);
        ASSERT_FALSE(answer.timedOut);
        EXPECT_EQ(answer.code, space);
        EXPECT_TRUE(answer.down);
        EXPECT_EQ((answer.time - target.onset).ticks(), ticks(347.25));
        EXPECT_DOUBLE_EQ(answer.ms - target.onsetMs, 347.25);
        // The release follows one refresh later, and waits in the queue.
        flips(30);
        const std::vector<KeyEvent> rest = getKeyEvents();
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_FALSE(rest[0].down);
        EXPECT_EQ((rest[0].time - answer.time).ticks(), std::llround(machine->frequency() / canvas->getRefreshHz()));
        TearDown();
    }
}

// Events between frames come when their time has come (the pump after the flip that passed it),
// with their own times, while the polled tables see them as before, one message a query.
TEST_F(TimedInput, EventsBetweenFramesKeepTheirTimesAndThePolledTablesTheirWays)
{
    start("at frame 3 + 5 ms down keyA\n"
          "at frame 3 + 9.5 ms up keyA\n"
          "at frame 4 press keyB\n"
          "at frame 4 + 2 ms click right\n");
    flips(3);
    const double frame3 = canvas->lastFlip().onsetMs;
    EXPECT_TRUE(getKeyEvents().empty()) << "nothing has happened yet at frame 3's onset";
    flips(1);
    const double frame4 = canvas->lastFlip().onsetMs;
    // One query takes one message: keyA's press; its release waits for the next query.
    EXPECT_TRUE(queryKey(keyA, pushed));
    EXPECT_TRUE(inputProperties().keys[held][0x41] & 0x80) << "the release is a message behind";
    const std::vector<KeyEvent> keys = getKeyEvents();
    ASSERT_EQ(keys.size(), 3u) << "all of them at once, not one per pump";
    EXPECT_EQ(keys[0].code, keyA);
    EXPECT_TRUE(keys[0].down);
    EXPECT_DOUBLE_EQ(keys[0].ms - frame3, 5.0);
    EXPECT_EQ(keys[1].code, keyA);
    EXPECT_FALSE(keys[1].down);
    EXPECT_DOUBLE_EQ(keys[1].ms - frame3, 9.5);
    EXPECT_EQ(keys[2].code, keyB);
    EXPECT_DOUBLE_EQ(keys[2].ms, frame4) << "at frame N: the frame's onset";
    EXPECT_TRUE(getKeyEvents().empty()) << "taken once";

    flips(1);
    const std::vector<ButtonEvent> buttons = getButtonEvents();
    ASSERT_EQ(buttons.size(), 1u) << "the click's release comes a refresh later";
    EXPECT_EQ(buttons[0].button, rightButton);
    EXPECT_TRUE(buttons[0].down);
    EXPECT_DOUBLE_EQ(buttons[0].ms - frame4, 2.0);
}

// A burst: 1000 events scheduled within one frame come in at the next pump, all of them, in
// order and with times that never go back, while the message queue still gives one a query.
TEST_F(TimedInput, ABurstOfAThousandArrivesWholeAndInOrder)
{
    start("");
    flips(1);
    const std::int64_t onset = canvas->lastFlip().onset.ticks();
    constexpr unsigned keys[] = {0x41, 0x42, 0x43, 0x44, 0x20};
    constexpr int codes[] = {keyA, keyB, keyC, keyD, space};
    for (int i = 0; i < 1000; ++i) {
        const unsigned vk = keys[(i / 2) % 5];
        // Pairs of press and release, 5 us apart, some at the same tick.
        const std::int64_t at = onset + ticks(0.005) * (i / 3);
        machine->scheduleMessageAt(at, {i % 2 == 0 ? platform::msg::keyDown : platform::msg::keyUp, vk, 0});
    }
    flips(1);
    const std::vector<KeyEvent> events = getKeyEvents();
    ASSERT_EQ(events.size(), 1000u);
    EXPECT_EQ(machine->pendingMessages(), 999u) << "one message went to the polled tables";
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].down, i % 2 == 0) << i;
        EXPECT_EQ(events[i].code, codes[(i / 2) % 5]) << i;
        if (i > 0) {
            EXPECT_GE(events[i].time, events[i - 1].time) << i;
        }
    }
    EXPECT_EQ((events.back().time - events.front().time).ticks(), ticks(0.005) * 333);
}

// A wait pumps without drawing, and virtual time moves on to the next event or the deadline: a
// press after the timeout is not returned, the next wait gets it, and a key not waited for stays.
TEST_F(TimedInput, WaitingTimesOutWithoutAStaleEventAndLeavesOtherKeysQueued)
{
    start("at frame 1 + 20 ms press keyQ\nat frame 1 + 150 ms press space\n");
    flips(1);
    const double onset = canvas->lastFlip().onsetMs;
    const int swaps = machine->swapCount();
    const KeyEvent none = waitForKey({space}, 100);
    EXPECT_TRUE(none.timedOut);
    EXPECT_EQ(none.code, -1);
    EXPECT_NEAR(none.ms - onset, 100.0, 0.05) << "it gave up at the deadline";
    const KeyEvent answer = waitForKey({space, returnKey}, 100);
    EXPECT_FALSE(answer.timedOut);
    EXPECT_EQ(answer.code, space);
    EXPECT_DOUBLE_EQ(answer.ms - onset, 150.0);
    EXPECT_EQ(machine->swapCount(), swaps) << "nothing was drawn";

    const std::vector<KeyEvent> rest = getKeyEvents();
    ASSERT_EQ(rest.size(), 2u) << "keyQ's press and release stayed queued";
    EXPECT_EQ(rest[0].code, keyQ);
    EXPECT_DOUBLE_EQ(rest[0].ms - onset, 20.0);

    // A queued press counts at once; clearKeyEvents forgets it, the polled tables' way too.
    flips(20);
    machine->postKeyDown(0x0D);
    queryKey(returnKey, held);
    clearKeyEvents();
    EXPECT_FALSE(queryKey(returnKey, pushed));
    EXPECT_TRUE(waitForKey({returnKey}, 0).timedOut);
    EXPECT_TRUE(getKeyEvents().empty());
}

TEST_F(TimedInput, WaitingForSomethingThatIsNoKeyIsRefused)
{
    start("");
    const struct {
        std::vector<int> codes;
        double timeout;
        const char* message;
    } cases[] = {
        {{}, 10, "waitForKey needs at least one key code to wait for."},
        {{space, 999}, 10, "waitForKey: 999 is not a key code."},
        {{-1}, 10, "waitForKey: -1 is not a key code."},
        {{60}, 10, "waitForKey: 60 is not a key code."},  // no key has it
        {{63}, 10, "waitForKey: 63 is not a key code."},  // 0x40, never set
        {{68}, 10, "waitForKey: 68 is not a key code."},  // outside the tables
        {{space}, -1, "waitForKey's timeout must be 0 or more milliseconds, not -1.000000."},
        {{space}, std::numeric_limits<double>::quiet_NaN(), "waitForKey's timeout must be 0 or more milliseconds, not nan."},
    };
    for (const auto& c : cases) {
        try {
            waitForKey(c.codes, c.timeout);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.kind(), "ARGUMENT ERROR");
        }
    }
}

} // namespace
