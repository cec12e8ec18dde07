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

#include <cstdint>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace {

using namespace Lumidraft;

class Sdl2TimedInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fresh = std::make_unique<platform::Sdl2Backend>(platform::Sdl2Backend::Input::readerThread);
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

// With the reader, the messages are made of the same raw events as the timed input: the table moves
// one message at a time and Alt makes system keys, as with SDL's own events.
TEST_F(Sdl2TimedInput, TheReadersEventsAlsoMakeTheMessages)
{
    getKeyEvents();
    for (const auto& [sym, down] : std::vector<std::pair<KeySym, bool>>{
             {XK_Escape, true}, {XK_Escape, false}, {XK_Alt_L, true}, {XK_F4, true}, {XK_F4, false}, {XK_Alt_L, false}})
        injector.key(sym, down);
    const std::vector<std::pair<unsigned, std::uintptr_t>> expected = {
        {platform::msg::keyDown, 0x1B},    {platform::msg::keyUp, 0x1B},    {platform::msg::sysKeyDown, 0x12},
        {platform::msg::sysKeyDown, 0x73}, {platform::msg::sysKeyUp, 0x73}, {platform::msg::sysKeyUp, 0x12}};
    std::vector<std::pair<unsigned, std::uintptr_t>> seen;
    std::vector<platform::Message> timed;
    std::uint8_t table[256];
    const Clock start;
    // The deadline only ends a hang.
    while (seen.size() < expected.size() && millisecondsSince(start) < 60'000) {
        platform::Message m;
        if (machine->peekMessage(m)) {
            if (m.id == platform::msg::keyDown || m.id == platform::msg::keyUp || m.id == platform::msg::sysKeyDown ||
                m.id == platform::msg::sysKeyUp) {
                seen.emplace_back(m.id, m.wParam);
                machine->keyboardState(table);
                EXPECT_EQ((table[m.wParam] & 0x80) != 0, m.id == platform::msg::keyDown || m.id == platform::msg::sysKeyDown)
                    << "message " << seen.size();
            }
        } else {
            machine->waitForInput(Clock().ticks() + 1'000'000);
        }
        for (platform::Message e; machine->nextInputEvent(e);)
            timed.push_back(e);
    }
    EXPECT_EQ(seen, expected);
    ASSERT_EQ(timed.size(), 6u) << "taken in with the messages";
    for (std::size_t i = 0; i < timed.size(); ++i) {
        EXPECT_EQ(timed[i].wParam, expected[i].second) << i;
        EXPECT_EQ(timed[i].id == platform::msg::keyDown, i == 0 || i == 2 || i == 3) << i;
        EXPECT_GE(timed[i].time, injector.times()[i]) << i;
    }
}

} // namespace
