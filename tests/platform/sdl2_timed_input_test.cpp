// The sdl2 backend's timed input on a real (virtual) X server, run through run_with_xvfb.sh: key
// presses sent with XTest while the experiment is busy drawing come back with times of their own,
// none lost or doubled, in order. How close the times are is measured by bench/input_latency_bench
// (wall-clock bounds would make this test fail on a loaded machine); here each time must only lie
// after the moment its key was sent.
#include "canvas/active_canvas_internal.h"
#include "events/key_events.h"
#include "platform/sdl2/sdl2_backend.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "platform/input.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"

#include <gtest/gtest.h>

#include "xtest_injector.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Lumidraft;

class Sdl2TimedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fresh = std::make_unique<platform::Sdl2Backend>();
        machine = fresh.get();
        platform::useBackend(std::move(fresh));
        detail::forgetCounterFrequency();
        Clock::initializeFrequency();
        ActiveCanvas::detail::forgetCurrentCanvas();
        initializeInput();
        if (machine->currentMode().width == 0)
            GTEST_SKIP() << "no display to test on";
        canvas = std::make_unique<Canvas>(0);
        if (!machine->stampsOnArrival())
            GTEST_SKIP() << "no X server with XInput2 behind SDL";
        if (!injector.usable())
            GTEST_SKIP() << "the X server has no XTest";
    }
    void TearDown() override
    {
        canvas.reset();
        ActiveCanvas::detail::forgetCurrentCanvas();
        initializeInput();
        platform::useBackend(nullptr);
    }

    // Frames that keep the experiment's thread busy for 12 ms each (most of a 60 Hz refresh),
    // taking the key events after every flip, until `count` have come or a minute has passed (a
    // guard against a hang, not a bound on anything measured).
    std::vector<KeyEvent> drawUntil(std::size_t count)
    {
        std::vector<KeyEvent> events;
        const Clock start;
        while (events.size() < count && millisecondsSince(start) < 60'000) {
            const Clock frame;
            while (millisecondsSince(frame) < 12.0) {
            }
            canvas->flip();
            for (const KeyEvent& e : getKeyEvents())
                events.push_back(e);
        }
        return events;
    }

    platform::Sdl2Backend* machine = nullptr;
    std::unique_ptr<Canvas> canvas;
    Lumidraft::testing::XTestInjector injector;
};

TEST_F(Sdl2TimedInput, PressesDuringBusyFramesComeOnceEachInOrderAfterTheyWereSent)
{
    constexpr int presses = 200;
    injector.pressInThread(XK_space, presses, 27);
    std::vector<KeyEvent> events = drawUntil(2 * presses);
    injector.join();
    // Anything late would come with the next frames: none may.
    for (int i = 0; i < 10; ++i) {
        canvas->flip();
        for (const KeyEvent& e : getKeyEvents())
            events.push_back(e);
    }
    ASSERT_EQ(events.size(), 2u * presses) << "lost or doubled";
    const std::vector<std::int64_t>& sent = injector.times();
    ASSERT_EQ(sent.size(), 2u * presses);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, space) << i;
        EXPECT_EQ(events[i].down, i % 2 == 0) << i;
        EXPECT_GE(events[i].time.ticks(), sent[i]) << "event " << i << " is stamped before it was sent";
        if (i > 0) {
            EXPECT_GE(events[i].time, events[i - 1].time) << i;
        }
    }
}

TEST_F(Sdl2TimedInput, ABurstOfAThousandComesWholeAndInOrder)
{
    const std::vector<KeySym> keys = {XK_a, XK_b, XK_c, XK_d, XK_space};
    const int codes[] = {keyA, keyB, keyC, keyD, space};
    injector.burst(keys, 1000);
    std::vector<KeyEvent> events = drawUntil(1000);
    for (int i = 0; i < 5; ++i) {
        canvas->flip();
        for (const KeyEvent& e : getKeyEvents())
            events.push_back(e);
    }
    ASSERT_EQ(events.size(), 1000u) << "lost or doubled";
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].code, codes[(i / 2) % 5]) << i;
        EXPECT_EQ(events[i].down, i % 2 == 0) << i;
        EXPECT_GE(events[i].time.ticks(), injector.times()[i]) << i;
        if (i > 0) {
            EXPECT_GE(events[i].time, events[i - 1].time) << i;
        }
    }
}

} // namespace
