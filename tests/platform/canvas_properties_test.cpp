/*
 * Checks how APICanvasProperties opens on the scripted backend, either in the desktop mode or in a
 * requested mode. It covers the refresh rate the canvas ends up with, the display mode records,
 * and the window, window class and pixel format it asks for. It also checks how each failure
 * throws and undoes the steps already taken, how close and the destructor restore the display, and
 * how the window procedure answers close and destroy. The fixture installs a script backend with a
 * 320x200 desktop and three listed modes before each test. The tests then read the backend's
 * records of requested modes, windows, pixel formats and show commands to see what the canvas
 * asked of it.
 */
#include "platform/canvas_properties.h"

#include "core/exception.h"
#include "platform/application_properties.h"
#include "platform/script/script_backend.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Lumidraft;
using platform::ScriptBackend;

class CanvasProperties : public ::testing::Test {
protected:
    void SetUp() override
    {
        machine = &platform::useScriptBackend();
        // Desktop mode as width, height, bits per pixel and refresh rate: 320x200, 32 bits, 60 Hz.
        machine->setDesktopMode({320, 200, 32, 60});
        // Modes the display can switch to. The openMode tests ask for the 160x100x16 mode at 75
        // Hz, and the 200x120 mode reports no rate (0). A size not listed, such as 1920x1080,
        // fails to switch.
        machine->setDisplayModes({{320, 200, 32, 60}, {160, 100, 16, 75}, {200, 120, 32, 0}});
        applicationProperties() = {}; // as a process starts, whatever an earlier test stored
    }
    // Uninstalls the backend after each test; SetUp installs a new one, so scripted state does not
    // carry over.
    void TearDown() override { platform::useBackend(nullptr); }

    // The text of a thrown const char*, or "" if something else (or nothing) was thrown.
    template <class F>
    static std::string thrownText(F&& f)
    {
        try {
            f();
        } catch (const char* text) {
            return text;
        } catch (...) {
            // Any other exception type, such as Exception, gives "<other>", so a wrong kind of
            // throw never matches an expected text.
            return "<other>";
        }
        // Reached only when f returns without throwing.
        return "";
    }

    // Nothing of a failed opening is left: no window, desktop mode, visible cursor.
    void expectNothingLeft(const APICanvasProperties& props)
    {
        EXPECT_FALSE(props.isOpen());
        EXPECT_EQ(machine->liveWindows(), 0);
        EXPECT_FALSE(machine->modeSwitched());
        // Opening hides the system cursor, so an undone opening must have shown it again.
        EXPECT_TRUE(machine->cursorVisible());
    }

    // Backend installed by SetUp, used to script the machine and to inspect what the canvas asked
    // of it; the fixture never deletes it.
    ScriptBackend* machine = nullptr;
};

// A display that reports a rate in hertz and hundredths keeps it: the record holds whole hertz,
// the mode asked of the display and the rate the canvas times with do not round it.
TEST_F(CanvasProperties, TheCurrentModeKeepsARateThatIsNotWhole)
{
    machine->setDesktopMode({320, 200, 32, 59.94});
    // The 60 Hz mode of the same size and depth comes first, so a mode picked by size and depth
    // alone would come out at 60.
    machine->setDisplayModes({{320, 200, 32, 60}, {320, 200, 32, 59.94}});
    APICanvasProperties props;
    props.openCurrentMode();
    ASSERT_TRUE(props.isOpen());
    EXPECT_EQ(props.getRefreshRate(), 59.94);
    // The record's frequency is an unsigned whole number: 59.94 truncates to 59.
    EXPECT_EQ(props.currentModeRecord().frequency, 59u);
    ASSERT_FALSE(machine->requestedModes().empty());
    EXPECT_EQ(machine->requestedModes().back().refreshHz, 59.94);
    EXPECT_EQ(machine->currentMode().refreshHz, 59.94) << "not the 60 Hz mode listed first";
}

TEST_F(CanvasProperties, OpeningInTheCurrentModeRequestsExactlyThePresentMode)
{
    APICanvasProperties props;
    props.openCurrentMode();
    ASSERT_TRUE(props.isOpen());
    // Opening in the current mode asks for the desktop mode itself, so the requested and current
    // records must agree in every field checked.
    for (const DisplayModeRecord* r : {&props.requestedMode(), &props.currentModeRecord()}) {
        EXPECT_EQ(r->size, 156u);
        EXPECT_EQ(r->fields, 0x5C0000u);
        EXPECT_EQ(r->width, 320u);
        EXPECT_EQ(r->height, 200u);
        EXPECT_EQ(r->bitsPerPixel, 32u);
        EXPECT_EQ(r->frequency, 60u);
    }
    EXPECT_EQ(props.getWidth(), 320);
    EXPECT_EQ(props.getHeight(), 200);
    EXPECT_EQ(props.getBitsPerPixel(), 32);
    EXPECT_EQ(props.getRefreshRate(), 60.0);

    ASSERT_EQ(machine->windowsCreated().size(), 1u);
    const auto& w = machine->windowsCreated()[0];
    EXPECT_EQ(w.className, "LumidraftWindow");
    EXPECT_EQ(w.title, "Lumidraft Window");
    // The window sits at the origin and is exactly the screen's size.
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.y, 0);
    EXPECT_EQ(w.width, 320);
    EXPECT_EQ(w.height, 200);
    EXPECT_FALSE(machine->cursorVisible());
    // The window is shown once, with the show command from application properties as SetUp reset
    // them.
    EXPECT_EQ(machine->showCommands(), std::vector<int>{applicationProperties().showCommand});

    const WindowClassRecord& c = props.windowClass();
    EXPECT_EQ(c.size, 48u);
    EXPECT_EQ(c.menuName, "Lumidraft Window");
    EXPECT_EQ(c.className, "LumidraftWindow");
    // The class points at the static windowProcedure, which the close-and-destroy test below
    // drives through sendToWindow.
    EXPECT_EQ(c.procedure, &APICanvasProperties::windowProcedure);

    ASSERT_EQ(machine->pixelFormatRequests().size(), 1u);
    const platform::PixelFormatRequest& f = machine->pixelFormatRequests()[0];
    EXPECT_EQ(f.version, 2);
    EXPECT_EQ(f.flags, 0x142Du);
    EXPECT_EQ(f.colorBits, 32);
    // With 32 bits per pixel each channel gets a quarter: 32 / 4 = 8 bits for red and for alpha.
    EXPECT_EQ(f.redBits, 8);
    EXPECT_EQ(f.alphaBits, 8);
    EXPECT_EQ(f.depthBits, 32);
    EXPECT_EQ(f.stencilBits, 1);
    EXPECT_EQ(f.auxBuffers, 4);
}

TEST_F(CanvasProperties, ARequestedModeIsSwitchedToWithItsRateTruncatedAndEachChannelADepthQuarter)
{
    APICanvasProperties props;
    machine->setDisplayModes({{160, 100, 16, 75}, {160, 100, 24, 59}});
    // Asked for 75.9 Hz, the record holds 75 and the canvas times with 75.0; at 16 bits per pixel
    // each channel gets 16 / 4 = 4 bits.
    props.openMode(160, 100, 16, 75.9);
    EXPECT_EQ(props.requestedMode().frequency, 75u);
    EXPECT_EQ(props.getRefreshRate(), 75.0);
    EXPECT_EQ(machine->windowsCreated().back().width, 160) << "the window covers the new resolution";
    EXPECT_EQ(machine->pixelFormatRequests().back().redBits, 4);
    EXPECT_EQ(machine->pixelFormatRequests().back().blueBits, 4);
    // Closed before the next canvas opens; other is closed by its destructor.
    props.close();

    APICanvasProperties other;
    // The 24-bit mode is listed at 59 Hz, which the truncated 59.94 matches; green gets 24 / 4 = 6
    // bits.
    other.openMode(160, 100, 24, 59.94);
    EXPECT_EQ(other.getRefreshRate(), 59.0);
    EXPECT_EQ(machine->pixelFormatRequests().back().greenBits, 6);
}

TEST_F(CanvasProperties, ADisplayWithoutARefreshRateIsTakenAs60HzButARequestedRateIsKept)
{
    machine->setDesktopMode({200, 120, 32, 0});
    struct Case {
        bool current;
        int hz;
        double expected;
    } cases[] = {{true, 0, 60.0}, {false, 0, 60.0}, {false, 1, 60.0}};
    for (const Case& c : cases) {
        // Declared inside the loop, so each case's canvas closes before the next one opens.
        APICanvasProperties props;
        ::testing::internal::CaptureStderr();
        if (c.current)
            props.openCurrentMode();
        else
            props.openMode(200, 120, 32, c.hz);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(props.getRefreshRate(), c.expected);
        EXPECT_EQ(props.requestedMode().frequency, static_cast<unsigned>(c.hz)) << "the request itself is unchanged";
        EXPECT_NE(err.find("60 Hz"), std::string::npos) << err;
    }

    // A default rate resolves to the rate the display then reports.
    machine->setDisplayModes({{160, 100, 16, 75}});
    APICanvasProperties props;
    // A rate of 0 lets the switch take the listed 75 Hz mode, and the canvas reads that rate back
    // instead of assuming 60.
    props.openMode(160, 100, 16, 0.0);
    EXPECT_EQ(props.getRefreshRate(), 75.0);
}

TEST_F(CanvasProperties, AModeTheDisplayCannotShowThrowsTheTextAndLeavesTheScreenAlone)
{
    APICanvasProperties props;
    // 1920x1080 is not listed, so the switch fails and the text is thrown as a const char*.
    EXPECT_EQ(thrownText([&] { props.openMode(1920, 1080, 32, 60); }), "API Error (Failed to switch display mode)");
    EXPECT_TRUE(machine->windowsCreated().empty());
    expectNothingLeft(props);
    // The cursor's display count ends where it started.
    EXPECT_EQ(machine->cursorDisplayCount(), 0);
}

TEST_F(CanvasProperties, AFailureAfterTheModeSwitchUndoesTheOpening)
{
    {
        APICanvasProperties props;
        // Window creation fails after the mode switch, so the opening must restore the mode and
        // show the cursor again.
        machine->failWindowCreation(true);
        try {
            props.openCurrentMode();
            FAIL() << "opening succeeded without a window";
        } catch (const Exception& e) {
            EXPECT_EQ(e.displayText(), "class Lumidraft::APICanvasProperties [API ERROR] Failed to regist main window.");
        }
        expectNothingLeft(props);
        // Reset so the attach cases below get their window.
        machine->failWindowCreation(false);
    }
    struct Case {
        platform::AttachResult failure;
        const char* text;
    } cases[] = {{platform::AttachResult::pixelFormatFailed, "API Error (Failed to set pixel format)."},
                 {platform::AttachResult::contextFailed, "API Error (Failed to set OpenGL context)."}};
    for (const Case& c : cases) {
        // These fail while attaching GL after the window exists, so the window must go as well.
        machine->failAttach(c.failure);
        APICanvasProperties props;
        EXPECT_EQ(thrownText([&] { props.openMode(160, 100, 16, 75); }), c.text);
        expectNothingLeft(props);
        EXPECT_EQ(machine->cursorDisplayCount(), 0) << "hidden once, shown once";
    }
    // One restore per failed opening, the window failure and the two attach failures: 1 + 2 = 3.
    EXPECT_EQ(machine->restoreCount(), 3);
}

TEST_F(CanvasProperties, CloseUndoesEverythingOnceAndTheDestructorCloses)
{
    {
        APICanvasProperties props;
        props.close(); // closed: nothing happens
        EXPECT_EQ(machine->restoreCount(), 0);
        EXPECT_EQ(machine->cursorDisplayCount(), 0);

        props.openMode(160, 100, 16, 75);
        EXPECT_TRUE(machine->modeSwitched());
        props.close();
        expectNothingLeft(props);
        // Closing detaches GL from the window once.
        EXPECT_EQ(machine->detachCount(), 1);
        // A second close does nothing: the restore count stays at 1.
        props.close();
        EXPECT_EQ(machine->restoreCount(), 1);
        EXPECT_EQ(machine->cursorDisplayCount(), 0);

        // Left open so that the destructor at the end of the scope must close it.
        props.openCurrentMode();
        EXPECT_EQ(machine->liveWindows(), 1);
    }
    EXPECT_EQ(machine->liveWindows(), 0);
    EXPECT_TRUE(machine->cursorVisible());
    // The destructor's close makes the second restore.
    EXPECT_EQ(machine->restoreCount(), 2);
}

TEST_F(CanvasProperties, EveryOpeningRegistersTheClassAndRemovesOnePendingMessage)
{
    machine->postKeyDown(0x41);
    machine->postKeyDown(0x42);
    APICanvasProperties first, second;
    first.openCurrentMode();
    // Each opening removes one message, so B's key-down is still queued.
    EXPECT_EQ(machine->pendingMessages(), 1u);
    std::uint8_t table[256];
    platform::backend().keyboardState(table);
    EXPECT_EQ(table[0x41] & 0x80, 0x80) << "removed without being dispatched";
    EXPECT_TRUE(machine->dispatched().empty());
    second.openCurrentMode(); // the class is registered already: harmless
    // Each opening tries to register the class; the backend refuses a repeated name, and the
    // opening goes on.
    EXPECT_EQ(machine->registrationAttempts().size(), 2u);
    EXPECT_TRUE(second.isOpen());
}

TEST_F(CanvasProperties, ClosingOrDestroyingTheWindowPostsQuitAndLeavesTheWindow)
{
    APICanvasProperties props;
    props.openCurrentMode();
    // The window procedure answers both messages by posting quit with code 0 and does not close
    // the canvas.
    for (unsigned id : {platform::msg::close, platform::msg::destroy}) {
        EXPECT_TRUE(machine->sendToWindow({id, 0, 0}));
        platform::Message m;
        // Peeking takes the quit, so the next case starts from an empty queue.
        ASSERT_TRUE(platform::backend().peekMessage(m));
        EXPECT_EQ(m.id, platform::msg::quit);
        EXPECT_EQ(m.wParam, 0u);
        EXPECT_TRUE(props.isOpen());
        EXPECT_EQ(machine->liveWindows(), 1);
    }
    // Other messages are left unhandled, so sendToWindow returns false and posts no quit.
    EXPECT_FALSE(machine->sendToWindow({platform::msg::lButtonDoubleClick, 0, 0}));
    EXPECT_FALSE(machine->quitPending());
}

TEST_F(CanvasProperties, ShowLastErrorBoxesTheSystemText)
{
    machine->setLastErrorText("Access is denied.");
    ::testing::internal::CaptureStderr();
    // Message boxes are echoed to stderr; capturing keeps the test output quiet.
    showLastError();
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(machine->messageBoxes().size(), 1u);
    EXPECT_EQ(machine->messageBoxes()[0].text, "Access is denied.");
    EXPECT_EQ(machine->messageBoxes()[0].caption, "Error");
}

} // namespace
