/*
 * Checks the scripted backend that the other platform tests run on. It covers the performance
 * counter and its per-read quantum, and swap timing on a retrace grid with extra delay, seeded
 * jitter and scripted intervals. It also covers which display modes are accepted, the cursor's
 * visibility count and clamped warps, and the message queue with a key table kept in step with the
 * messages removed. The rest is window procedure dispatch, exit by exception, message boxes and a
 * real OpenGL context sized to the window. Each test installs a fresh backend through
 * useScriptBackend and uninstalls it with useBackend(nullptr). backend() reaches that backend
 * through the general interface, while machine exposes its scripting and inspection calls.
 */
#include "platform/script/script_backend.h"

#include "platform/gl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using namespace Lumidraft::platform;

class ScriptMachine : public ::testing::Test {
protected:
    void SetUp() override { machine = &useScriptBackend(); }
    void TearDown() override { useBackend(nullptr); }
    ScriptBackend* machine = nullptr;
};

// ---- Counter ----

TEST_F(ScriptMachine, CounterFrequencyCanBeMissingOrBelowOneKilohertz)
{
    // Preset to -1 so that the read must write a value to pass.
    std::int64_t f = -1;
    ASSERT_TRUE(backend().counterFrequency(f));
    // The default frequency is 10 MHz.
    EXPECT_EQ(f, 10'000'000);

    machine->setCounterFrequency(500);
    ASSERT_TRUE(backend().counterFrequency(f));
    EXPECT_EQ(f, 500);

    machine->setCounterFrequency(0);
    f = 1234;
    // A frequency of 0 makes the counter missing, so the read returns false.
    EXPECT_FALSE(backend().counterFrequency(f));
    EXPECT_EQ(f, 1234) << "a missing counter writes nothing";
}

TEST_F(ScriptMachine, EachReadReturnsTheCounterThenAdvancesItByTheQuantum)
{
    machine->setCounter(100);
    machine->setReadQuantum(7);
    // A read returns the counter and then adds the quantum: 100, then 107, leaving 114.
    EXPECT_EQ(backend().counterValue(), 100);
    EXPECT_EQ(backend().counterValue(), 107);
    EXPECT_EQ(machine->counter(), 114);
    machine->setReadQuantum(0);
    // With a quantum of 0, reads no longer advance the counter; all four reads are still counted.
    EXPECT_EQ(backend().counterValue(), 114);
    EXPECT_EQ(backend().counterValue(), 114);
    EXPECT_EQ(machine->counterReads(), 4);
}

// ---- Swap timing ----

TEST_F(ScriptMachine, ASwapWaitsForTheNextRetraceStrictlyAfterNow)
{
    machine->setCounterFrequency(1'000'000);
    machine->setRetraceRate(60.0); // period 16666.67 ticks
    struct Case {
        std::int64_t now;
        std::int64_t done;
    } cases[] = {{0, 16667}, {1, 16667}, {16666, 16667}, {16667, 33333}, {33333, 50000}, {49999, 50000},
                 {50000, 66667}};
    for (const Case& c : cases) {
        machine->setCounter(c.now);
        ASSERT_TRUE(backend().createWindow("c", "t", 0, 0, 4, 4)) << "windows are cheap without GL";
        machine->simulateSwap();
        EXPECT_EQ(machine->counter(), c.done) << "swap at " << c.now;
        EXPECT_EQ(machine->lastSwapCompletion(), c.done);
    }
    EXPECT_EQ(machine->swapCount(), 7);

    // The extra delay follows the retrace: 16667 + 250.
    machine->setSwapExtraDelay(250);
    machine->setCounter(0);
    machine->simulateSwap();
    EXPECT_EQ(machine->counter(), 16667 + 250);

    machine->setRetraceRate(0.0);
    machine->setSwapExtraDelay(0);
    machine->setCounter(12345);
    machine->simulateSwap();
    EXPECT_EQ(machine->counter(), 12345) << "without a retrace a swap completes at once";
}

// A swap's frame is shown at its retrace; the swap returns after the extra delay and a jitter that
// the seed repeats. The window reports the retrace as the frame's onset.
TEST_F(ScriptMachine, JitterDelaysTheReturnNotTheRetraceAndTheSeedRepeatsIt)
{
    machine->setCounterFrequency(1'000'000);
    machine->setRetraceRate(100.0); // a retrace every 10000 ticks
    auto window = backend().createWindow("c", "t", 0, 0, 4, 4);
    ASSERT_TRUE(window);
    // Resets the counter and the seed on every call, so two calls with one seed start from the
    // same state.
    auto delays = [&](std::uint64_t seed) {
        machine->setCounter(0);
        machine->setSwapJitter(3000, seed);
        std::vector<std::int64_t> late;
        SwapOnset onset;
        for (int i = 0; i < 200; ++i) {
            machine->advanceCounter(5000); // the hold: the next retrace is still ahead
            const std::int64_t called = machine->counter();
            machine->simulateSwap();
            EXPECT_TRUE(window->lastOnset(onset));
            EXPECT_STREQ(onset.source, "virtual");
            EXPECT_FALSE(onset.assumesVsync);
            // The onset is the retrace after the call, at most one period later.
            EXPECT_EQ(onset.counterTicks, machine->lastShown());
            EXPECT_EQ(onset.counterTicks % 10000, 0) << "shown at a retrace";
            EXPECT_GT(onset.counterTicks, called);
            EXPECT_LE(onset.counterTicks - called, 10000);
            // The return lags the onset by the jitter, which must fall within 0..3000.
            late.push_back(machine->lastSwapCompletion() - onset.counterTicks);
            EXPECT_EQ(machine->counter(), machine->lastSwapCompletion());
        }
        return late;
    };
    const auto first = delays(7);
    EXPECT_EQ(delays(7), first) << "the same seed, the same delays";
    EXPECT_NE(delays(8), first);
    EXPECT_GE(*std::min_element(first.begin(), first.end()), 0);
    EXPECT_LE(*std::max_element(first.begin(), first.end()), 3000);
    EXPECT_GT(*std::max_element(first.begin(), first.end()) - *std::min_element(first.begin(), first.end()), 2000)
        << "spread over the range";

    // Without a retrace the frame is shown when the swap is made.
    machine->setRetraceRate(0.0);
    machine->setSwapJitter(0, 0);
    machine->setCounter(12345);
    machine->simulateSwap();
    EXPECT_EQ(machine->lastShown(), 12345);
}

TEST_F(ScriptMachine, ScriptedSwapsCompleteAGivenTimeAfterThePreviousOneButNeverGoBack)
{
    machine->setCounterFrequency(1'000'000);
    machine->setCounter(1000);
    machine->simulateSwap(); // retrace at 16667
    const std::int64_t start = machine->counter();
    // Intervals measured from the previous swap's completion: 16, 17 and 34 ms, then 1 ms.
    for (std::int64_t ms : {16, 17, 34})
        machine->queueSwapAfterPrevious(ms * 1000);
    machine->queueSwapAfterPrevious(1000);

    std::int64_t previous = start;
    for (std::int64_t ms : {16, 17, 34}) {
        // 9000 ticks is less than each interval, so completion is still previous + interval:
        // 32667, 49667, 83667.
        machine->advanceCounter(9000); // the flip's wait
        machine->simulateSwap();
        EXPECT_EQ(machine->counter(), previous + ms * 1000);
        previous = machine->counter();
    }
    machine->advanceCounter(5000); // already later than previous + 1 ms
    const std::int64_t late = machine->counter();
    machine->simulateSwap();
    // The 1 ms target, 84667, has already passed, so the swap completes now at 88667 instead of
    // going back.
    EXPECT_EQ(machine->counter(), late);
    machine->simulateSwap();
    // The next 60 Hz retrace strictly after 88667 is 100000.
    EXPECT_EQ(machine->counter(), 100000) << "back to retraces once the script is used up";
}

// ---- Display ----

TEST_F(ScriptMachine, OnlyAListedModeCanBeSetAndRestoreBringsBackTheDesktop)
{
    machine->setDesktopMode({800, 600, 32, 60});
    machine->setDisplayModes({{800, 600, 32, 60}, {1024, 768, 16, 85}});
    struct Case {
        DisplayMode asked;
        bool ok;
    } cases[] = {
        {{1024, 768, 16, 85}, true},  {{1024, 768, 16, 0}, true},   {{1024, 768, 16, 1}, true},
        {{1024, 768, 16, 60}, false}, {{1024, 768, 32, 85}, false}, {{1024, 769, 16, 85}, false},
    };
    for (const Case& c : cases) {
        // Each case starts from the desktop mode.
        machine->restoreDisplayMode();
        EXPECT_EQ(backend().changeDisplayMode(c.asked), c.ok)
            << c.asked.width << "x" << c.asked.height << "x" << c.asked.bitsPerPixel << "@" << c.asked.refreshHz;
        int w = 0, h = 0;
        backend().screenSize(w, h);
        EXPECT_EQ(w, c.ok ? 1024 : 800);
        EXPECT_EQ(h, c.ok ? 768 : 600);
        EXPECT_EQ(machine->modeSwitched(), c.ok);
        if (c.ok) {
            EXPECT_EQ(backend().currentMode().refreshHz, 85) << "the listed mode is in force";
        }
    }
    // Every attempt is recorded, refused or not.
    EXPECT_EQ(machine->requestedModes().size(), std::size(cases));
    backend().restoreDisplayMode();
    EXPECT_EQ(backend().currentMode().width, 800);
    EXPECT_FALSE(machine->modeSwitched());
}

TEST_F(ScriptMachine, CursorVisibilityIsACountAndWarpsStayOnScreen)
{
    // Visibility is a count, so two hides need two shows.
    backend().showCursor(false);
    backend().showCursor(false);
    backend().showCursor(true);
    EXPECT_FALSE(machine->cursorVisible());
    backend().showCursor(true);
    EXPECT_TRUE(machine->cursorVisible());

    int x = 0, y = 0;
    // Warps are clamped to 0..639 by 0..479: -3 becomes 0 and 5000 becomes 639.
    backend().setCursorPosition(10, -3);
    backend().cursorPosition(x, y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 0);
    backend().setCursorPosition(5000, 479);
    backend().cursorPosition(x, y);
    EXPECT_EQ(x, 639);
    EXPECT_EQ(y, 479);
    // moveCursor is neither clamped nor counted as a warp.
    machine->moveCursor(-20, 9000);
    backend().cursorPosition(x, y);
    EXPECT_EQ(x, -20);
    EXPECT_EQ(y, 9000);
    EXPECT_EQ(machine->cursorWarps(), 2);
}

// ---- Messages and the key table ----

TEST_F(ScriptMachine, TheKeyTableFollowsTheMessagesRemovedSoFarOneAtATime)
{
    const unsigned escape = 0x1B;
    machine->postKeyDown(escape);
    machine->postKeyUp(escape);
    machine->postKeyDown(escape);
    std::uint8_t table[256];
    Message m;
    std::vector<std::uint8_t> seen;
    // The table is read after each message is removed, so it shows the state up to that message.
    while (backend().peekMessage(m)) {
        backend().keyboardState(table);
        seen.push_back(table[escape]);
    }
    // Bit 7 while down; bit 0 toggles on each press.
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x81, 0x01, 0x80}));

    machine->postKeyDown(escape); // auto-repeat: still down, no second toggle
    ASSERT_TRUE(backend().peekMessage(m));
    backend().keyboardState(table);
    EXPECT_EQ(table[escape], 0x80);
}

TEST_F(ScriptMachine, ButtonsAltF4AndCloseArriveAsWindowsMessages)
{
    // Button 0 is the left button, at key table entry 0x01; button 2 is the middle button, at
    // entry 0x04.
    machine->postButton(0, true);
    machine->postButton(2, true);
    machine->postButton(0, false);
    machine->postAltF4();
    machine->postClose();
    machine->postDestroy();
    struct Expected {
        unsigned id;
        std::uintptr_t wParam;
        std::uint8_t lbutton, mbutton, f4;
    } expected[] = {
        {msg::lButtonDown, 0, 0x81, 0x00, 0x00}, {msg::mButtonDown, 0, 0x81, 0x81, 0x00},
        {msg::lButtonUp, 0, 0x01, 0x81, 0x00},   {msg::sysKeyDown, vkF4, 0x01, 0x81, 0x81},
        {msg::close, 0, 0x01, 0x81, 0x81},       {msg::destroy, 0, 0x01, 0x81, 0x81},
    };
    std::uint8_t table[256];
    for (const Expected& e : expected) {
        Message m;
        ASSERT_TRUE(backend().peekMessage(m));
        EXPECT_EQ(m.id, e.id);
        EXPECT_EQ(m.wParam, e.wParam);
        backend().keyboardState(table);
        EXPECT_EQ(table[0x01], e.lbutton) << std::hex << e.id;
        EXPECT_EQ(table[0x04], e.mbutton) << std::hex << e.id;
        EXPECT_EQ(table[vkF4], e.f4) << std::hex << e.id;
    }
    Message m;
    // The queue is empty after the six messages.
    EXPECT_FALSE(backend().peekMessage(m));
}

TEST_F(ScriptMachine, APostedQuitComesOnlyWhenNothingElseIsQueued)
{
    machine->postKeyDown(0x41);
    // This quit waits until the queue is otherwise empty, yet pendingMessages counts it.
    backend().postQuitMessage(3);
    machine->postKeyUp(0x41);
    EXPECT_EQ(machine->pendingMessages(), 3u);
    Message m;
    std::vector<unsigned> ids;
    while (backend().peekMessage(m))
        ids.push_back(m.id);
    EXPECT_EQ(ids, (std::vector<unsigned>{msg::keyDown, msg::keyUp, msg::quit}));
    // m holds the last message taken, the quit, whose wParam carries the code.
    EXPECT_EQ(m.wParam, 3u);

    machine->postQuit();
    machine->postKeyDown(0x41);
    ASSERT_TRUE(backend().peekMessage(m));
    EXPECT_EQ(m.id, msg::quit) << "postQuit queues in order";
}

// Posts quit with code 0 for close and destroy and reports them handled; any other message is
// reported unhandled.
bool closeProcedure(const Message& m)
{
    if (m.id == msg::close || m.id == msg::destroy) {
        backend().postQuitMessage(0);
        return true;
    }
    return false;
}

TEST_F(ScriptMachine, DispatchedAndSentMessagesReachTheWindowProcedureWhileAWindowExists)
{
    EXPECT_TRUE(backend().registerWindowClass("LumidraftWindow", closeProcedure));
    // Registering the same name again fails, but the attempt is still recorded.
    EXPECT_FALSE(backend().registerWindowClass("LumidraftWindow", closeProcedure));
    EXPECT_EQ(machine->registrationAttempts().size(), 2u);

    // With no window this reaches no procedure, though the dispatch is recorded.
    backend().dispatchMessage({msg::close, 0, 0});
    EXPECT_FALSE(machine->quitPending()) << "no window, nothing to dispatch to";

    auto window = backend().createWindow("LumidraftWindow", "Lumidraft Window", 0, 0, 640, 480);
    ASSERT_TRUE(window);
    EXPECT_FALSE(machine->sendToWindow({msg::lButtonDoubleClick, 0, 0}));
    EXPECT_FALSE(machine->quitPending());
    // sendToWindow returns what the procedure returns.
    EXPECT_TRUE(machine->sendToWindow({msg::close, 0, 0}));
    EXPECT_TRUE(machine->quitPending());
    Message m;
    ASSERT_TRUE(backend().peekMessage(m));
    EXPECT_EQ(m.id, msg::quit);

    // destroy posts a second quit; this dispatch and the earlier one make two recorded dispatches.
    backend().dispatchMessage({msg::destroy, 0, 0});
    EXPECT_TRUE(machine->quitPending());
    EXPECT_EQ(machine->dispatched().size(), 2u);
    // Releasing the window destroys it.
    window.reset();
    EXPECT_EQ(machine->liveWindows(), 0);
}

// ---- Process ----

TEST_F(ScriptMachine, ExitThrowsSoNothingRunsAfterItAndBoxesAreRecorded)
{
    bool ranOn = false;
    try {
        // exitProcess throws ScriptedExit, so the next statement never runs.
        backend().exitProcess(1);
        ranOn = true;
    } catch (const ScriptedExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_FALSE(ranOn);
    EXPECT_EQ(machine->exitCode(), 1);

    ::testing::internal::CaptureStderr();
    // The text is echoed to stderr, and the box is recorded with its caption.
    backend().messageBox("API Error (Failed to switch display mode)", "Lumidraft Notification");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("API Error (Failed to switch display mode)"), std::string::npos);
    ASSERT_EQ(machine->messageBoxes().size(), 1u);
    EXPECT_EQ(machine->messageBoxes()[0].caption, "Lumidraft Notification");

    backend().setNormalPriority();
    EXPECT_EQ(machine->normalPriorityCalls(), 1);
}

// ---- Window and real OpenGL ----

TEST_F(ScriptMachine, TheWindowHasARealContextOfTheScreenSize)
{
    machine->setDesktopMode({96, 64, 32, 60});
    auto window = backend().createWindow("LumidraftWindow", "Lumidraft Window", 0, 0, 96, 64);
    ASSERT_TRUE(window);
    PixelFormatRequest format;
    format.colorBits = 16;
    format.redBits = format.greenBits = format.blueBits = format.alphaBits = 4;
    // Attaching records the pixel format request and leaves a context that the GL calls below use.
    ASSERT_EQ(window->attachGL(format), AttachResult::ok);
    ASSERT_EQ(machine->pixelFormatRequests().size(), 1u);
    EXPECT_EQ(machine->pixelFormatRequests()[0].redBits, 4);

    GLint viewport[4] = {};
    // The viewport covers the whole 96x64 window.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 96);
    EXPECT_EQ(viewport[3], 64);

    // The canvas draws to and reads from GL_BACK, and draws progress bars to GL_FRONT.
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDrawBuffer(GL_FRONT);
    glEnable(GL_SCISSOR_TEST);
    // One pixel in the top-right corner of the front buffer is cleared to orange, over a back
    // buffer cleared to black.
    glScissor(95, 63, 1, 1);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // origin starts at 9 so that a read which writes nothing fails the checks.
    unsigned char corner[4] = {}, origin[4] = {9, 9, 9, 9};
    glReadBuffer(GL_FRONT);
    glReadPixels(95, 63, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, origin);
    EXPECT_EQ(corner[0], 255);
    // The half-intensity green reads back as 128.
    EXPECT_EQ(corner[1], 128);
    EXPECT_EQ(corner[2], 0);
    EXPECT_EQ(origin[0], 0);
    EXPECT_EQ(origin[3], 255);

    const std::int64_t before = machine->counter();
    // A swap takes counter time and is counted.
    window->swapBuffers();
    EXPECT_GT(machine->counter(), before);
    EXPECT_EQ(machine->swapCount(), 1);

    // Show commands are recorded as given.
    window->show(5);
    EXPECT_EQ(machine->showCommands(), std::vector<int>{5});
    window->detachGL();
    EXPECT_EQ(machine->detachCount(), 1);
}

TEST_F(ScriptMachine, InjectedFailuresReachTheCaller)
{
    machine->failWindowCreation(true);
    // A failed creation returns null but is still recorded.
    EXPECT_EQ(backend().createWindow("c", "t", 0, 0, 8, 8), nullptr);
    EXPECT_EQ(machine->windowsCreated().size(), 1u) << "the attempt is recorded";
    machine->failWindowCreation(false);
    auto window = backend().createWindow("c", "t", 0, 0, 8, 8);
    ASSERT_TRUE(window);
    for (AttachResult r : {AttachResult::pixelFormatFailed, AttachResult::contextFailed}) {
        // An injected attach failure comes back from attachGL as it was set.
        machine->failAttach(r);
        EXPECT_EQ(window->attachGL(PixelFormatRequest{}), r);
    }
}

} // namespace
