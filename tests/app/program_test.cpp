// The whole program frame (entry point, start-up, launcher, error boxes) on the script backend.
#include "app/entry.h"
#include "app/launch.h"
#include "app/startup.h"

#include "app/startup_internal.h"
#include "canvas/active_canvas.h"
#include "canvas/active_canvas_internal.h"
#include "canvas/canvas.h"
#include "console/variable_registry.h"
#include "core/environment.h"
#include "core/exception.h"
#include "core/participant.h"
#include "platform/application_properties.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "support/scoped_environment.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"
#include "timing/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

namespace {
// What the experiment does in the current test.
std::function<void()> experiment;
// Counts calls of experimentMain, so a test can tell whether the program reached the experiment at
// all.
int experimentRuns = 0;
} // namespace

// The experiment body the program runs; each test decides what it does by setting `experiment`.
void experimentMain()
{
    ++experimentRuns;
    if (experiment)
        experiment();
}

namespace {

using namespace Lumidraft;
using platform::ScriptBackend;

// The program as it runs on a real display: LUMIDRAFT_BACKEND names no script backend, and the
// scripted machine installed here stands in for the display (a script backend chosen by the
// environment makes a scripted run, with its own exit statuses).
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        desktop.emplace("LUMIDRAFT_BACKEND");
        // The scripted machine's only display mode equals its desktop mode, 160 x 120 at 32 bits
        // and 60 Hz, so the launcher's mode switch succeeds unless a test changes the list.
        machine = &platform::useScriptBackend();
        machine->setDesktopMode({160, 120, 32, 60});
        machine->setDisplayModes({{160, 120, 32, 60}});
        // Clears start-up and clock state so each test, and each loop case that calls SetUp again,
        // begins uninitialised.
        detail::forgetFrameworkStartup();
        detail::forgetCounterFrequency();
        ActiveCanvas::detail::forgetCurrentCanvas();
        // The launcher turns the console on for the process; each test starts with it off.
        setConsoleVisible(false);
        experiment = nullptr;
        experimentRuns = 0;
    }
    void TearDown() override
    {
        // The current canvas is forgotten before the backend is removed.
        ActiveCanvas::detail::forgetCurrentCanvas();
        platform::useBackend(nullptr);
        // What the runs stored for the process: later tests in the same process start clean.
        applicationProperties() = {};
        setConsoleVisible(false);
        clearRegisteredVariables();
        detail::forgetFrameworkStartup();
        desktop.reset();
    }

    // Runs the program and returns what it showed: the one box's text, or "" when none.
    std::string run()
    {
        // programMain takes mutable char pointers, so the arguments live in writable arrays; argc
        // 2 leaves the null terminator out of the count.
        char name[] = "experiment";
        char argument[] = "--ignored";
        char* argv[] = {name, argument, nullptr};
        ::testing::internal::CaptureStderr();
        // On the desktop backend an error still ends with status 0; the box is the only sign of
        // it.
        const int result = programMain(2, argv);
        stderrText = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, 0);
        EXPECT_LE(machine->messageBoxes().size(), 1u);
        if (machine->messageBoxes().empty())
            return "";
        const auto& box = machine->messageBoxes().front();
        EXPECT_EQ(box.caption, "Lumidraft Notification");
        // Every box's text must also reach stderr.
        EXPECT_NE(stderrText.find(box.text), std::string::npos) << "the box's text also goes to stderr";
        return box.text;
    }

    // After the program: no window, desktop mode, cursor visible.
    void expectDesktopBack()
    {
        EXPECT_EQ(machine->liveWindows(), 0);
        EXPECT_FALSE(machine->modeSwitched());
        EXPECT_TRUE(machine->cursorVisible());
    }

    // Optional so SetUp can emplace it again: the old variable is destroyed, which puts the
    // environment back first.
    std::optional<Lumidraft::testing::ScopedEnvironmentVariable> desktop;
    ScriptBackend* machine = nullptr;
    std::string stderrText;
};

TEST_F(Program, ARunOpensTheCurrentModeRunsTheExperimentAndGivesTheDesktopBack)
{
    bool sawCanvas = false;
    experiment = [&] {
        Canvas* canvas = ActiveCanvas::currentCanvas();
        ASSERT_NE(canvas, nullptr);
        sawCanvas = true;
        // The canvas takes the size of the desktop mode set in SetUp.
        EXPECT_EQ(canvas->getWidth(), 160);
        EXPECT_EQ(canvas->getHeight(), 120);
        EXPECT_TRUE(frameworkInitialized());
        EXPECT_EQ(machine->liveWindows(), 1);
        EXPECT_FALSE(machine->cursorVisible());
    };
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(sawCanvas);
    EXPECT_EQ(experimentRuns, 1);
    EXPECT_EQ(machine->normalPriorityCalls(), 1);
    EXPECT_EQ(applicationProperties().windowClassName, "LumidraftWindow");
    // commandLine holds only the arguments after the program name.
    EXPECT_EQ(applicationProperties().commandLine, "--ignored");
    EXPECT_EQ(ticksPerMillisecond, 10'000);
    ASSERT_EQ(machine->windowsCreated().size(), 1u);
    EXPECT_EQ(machine->windowsCreated()[0].className, "LumidraftWindow");
    expectDesktopBack();
}

TEST_F(Program, TheLauncherRunsTheExperimentWithTheConsoleOn)
{
    bool consoleOn = false;
    GLubyte corner[4] = {}, beyond[4] = {};
    int contrast = 3;
    experiment = [&] {
        consoleOn = isConsoleVisible();
        // With the console on, registering a variable is what makes the panel appear over the
        // frame.
        registerVariable(contrast).label("contrast"); // a panel of one row, 200 x 50
        Canvas* canvas = ActiveCanvas::currentCanvas();
        ASSERT_NE(canvas, nullptr);
        canvas->clear(Color::white);
        canvas->flip();
        // One colour buffer on the scripted machine: the frame just shown. The panel darkens the
        // top-left corner (canvas y 2 is GL row 120 - 1 - 2).
        glFinish();
        glReadPixels(2, 117, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
        glReadPixels(150, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, beyond);
    };
    EXPECT_EQ(run(), "");
    EXPECT_TRUE(consoleOn);
    // Half-opaque black over white gives about 255 x 0.5, so 128 within one level.
    EXPECT_NEAR(corner[0], 128, 1) << "half-opaque black over white";
    EXPECT_EQ(beyond[0], 255);
    clearRegisteredVariables();
}

TEST_F(Program, StartUpSeedsBothGeneratorsFromTheCalendarSecond)
{
    const std::time_t before = std::time(nullptr);
    initializeFramework();
    const int r = std::rand();
    const std::uint32_t v = mtNext32();
    const std::time_t after = std::time(nullptr);
    bool matched = false;
    // Every second from before to after is tried, because the clock may tick over during start-up.
    for (std::time_t t = before; t <= after && !matched; ++t) {
        std::srand(static_cast<unsigned>(t));
        mtSeed(static_cast<std::uint32_t>(t));
        matched = std::rand() == r && mtNext32() == v;
    }
    EXPECT_TRUE(matched) << "first values " << r << " and " << v << " are not those of the clock's second";
    EXPECT_NE(v, 3499211612u) << "the generator's fixed default seed";
}

TEST_F(Program, ADisplayModeThatCannotBeSetShowsExactlyTheTextAndReturns0)
{
    // The desktop is 160 x 120 but only 800 x 600 is offered, so the switch fails before the
    // experiment runs.
    machine->setDisplayModes({{800, 600, 32, 60}});
    EXPECT_EQ(run(), "API Error (Failed to switch display mode)");
    EXPECT_EQ(experimentRuns, 0);
    EXPECT_TRUE(machine->windowsCreated().empty());
    expectDesktopBack();
}

TEST_F(Program, AMachineWithoutACounterShowsTheClockErrorAndOpensNoWindow)
{
    for (std::int64_t frequency : {0, 999}) {
        // SetUp runs again for each frequency, giving a fresh machine and a start-up that has not
        // happened.
        SetUp();
        machine->setCounterFrequency(frequency);
        EXPECT_EQ(run(), "class Lumidraft::Clock [HARDWARE NOT SUPPORTED] This computer does not support "
                         "high-resolution performance counter.")
            << frequency << " Hz";
        EXPECT_TRUE(machine->requestedModes().empty());
        EXPECT_TRUE(machine->windowsCreated().empty());
        EXPECT_EQ(experimentRuns, 0);
        EXPECT_FALSE(frameworkInitialized()) << "the start-up flag stays clear";
    }
}

TEST_F(Program, ErrorsFromTheExperimentAreShownAfterTheCanvasIsGone)
{
    struct Case {
        std::function<void()> raise;
        const char* text;
    } cases[] = {
        {[] { ActiveCanvas::flip(-1); }, "class Lumidraft::Canvas [ARGUMENT ERROR] flip-delay frames must be positive number."},
        {[] { throw Exception(); }, "class Lumidraft::Exception [] "},
        {[] { throw "Wave length must be positive number."; }, "Wave length must be positive number."},
    };
    for (const Case& c : cases) {
        SetUp();
        // Captures c by reference, which is safe because run() finishes within the same iteration.
        experiment = [&] {
            ASSERT_EQ(machine->liveWindows(), 1);
            c.raise();
        };
        EXPECT_EQ(run(), c.text);
        expectDesktopBack();
    }
}

TEST_F(Program, AnInputErrorTakesTheCurrentCanvasDownBeforeTheBox)
{
    // A canvas opened before the program is the current one and outlives the launcher's.
    Canvas outer(0);
    ASSERT_EQ(ActiveCanvas::currentCanvas(), &outer);
    experiment = [&] {
        EXPECT_EQ(machine->liveWindows(), 2);
        throw Exception(typeid(APIInputProperties), "API ERROR", "input failed");
    };
    EXPECT_EQ(run(), "class Lumidraft::APIInputProperties [API ERROR] input failed");
    EXPECT_FALSE(outer.isOpened()) << "disposed by the handler";
    EXPECT_EQ(machine->liveWindows(), 0);

    // Any other raiser leaves the current canvas alone.
    SetUp();
    Canvas other(0);
    experiment = [] { throw Exception(typeid(Canvas), "API ERROR", "drawing failed"); };
    EXPECT_EQ(run(), "class Lumidraft::Canvas [API ERROR] drawing failed");
    EXPECT_TRUE(other.isOpened());
}

TEST_F(Program, AnInputErrorAfterTheCanvasIsDestroyedTouchesNothing)
{
    experiment = [] { throw Exception(typeid(APIInputProperties), "API ERROR", "late"); };
    EXPECT_EQ(run(), "class Lumidraft::APIInputProperties [API ERROR] late");
    expectDesktopBack();
}

// Chosen by the environment, the script backend makes a scripted run even without a script: an
// error ends it with status 1 (not the desktop's 0) and the run is reported like any other.
TEST_F(Program, OnTheScriptBackendAnErrorEndsWithStatus1AndIsReported)
{
    // Scoped, so the environment goes back at the end of the test.
    const Lumidraft::testing::ScopedEnvironmentVariable scripted("LUMIDRAFT_BACKEND", "script");
    experiment = [] { throw Exception(typeid(Canvas), "API ERROR", "drawing failed"); };
    char name[] = "experiment";
    char* argv[] = {name, nullptr};
    ::testing::internal::CaptureStderr();
    const int status = programMain(1, argv);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("class Lumidraft::Canvas [API ERROR] drawing failed"), std::string::npos) << err;
    // A scripted run ends with a summary line on stderr, here after an error and with nothing
    // presented.
    EXPECT_NE(err.find("Lumidraft run: 0 frames presented, 0 refreshes missed, 0 events delivered, 0 frames captured, "
                       "exit status 1"),
              std::string::npos)
        << err;
}

// The participant and session come from the environment or, winning over it, the command line;
// a value that could not name a file is refused before anything starts (status 2).
TEST_F(Program, TheParticipantAndSessionComeFromTheEnvironmentOrTheCommandLine)
{
    std::string seen;
    experiment = [&] { seen = participant() + "/" + session(); };
    char name[] = "experiment";
    {
        const Lumidraft::testing::ScopedEnvironmentVariable who("LUMIDRAFT_PARTICIPANT", "s07");
        const Lumidraft::testing::ScopedEnvironmentVariable which("LUMIDRAFT_SESSION", "2");
        char* argv[] = {name, nullptr};
        EXPECT_EQ(programMain(1, argv), 0);
        EXPECT_EQ(seen, "s07/2");

        char participantOption[] = "--participant";
        char participantValue[] = "s08";
        char sessionOption[] = "--session=3b";
        char* withOptions[] = {name, participantOption, participantValue, sessionOption, nullptr};
        // Start-up is forgotten between runs so the second run reads its command line afresh.
        detail::forgetFrameworkStartup();
        EXPECT_EQ(programMain(4, withOptions), 0);
        EXPECT_EQ(seen, "s08/3b") << "the command line wins";
    }
    // Refused values: a parent path, a space, a leading dash and 65 characters.
    for (const std::string& value : {std::string("../s01"), std::string("s 01"), std::string("-x"), std::string(65, 'a')}) {
        const Lumidraft::testing::ScopedEnvironmentVariable who("LUMIDRAFT_PARTICIPANT", value);
        char* argv[] = {name, nullptr};
        seen.clear();
        ::testing::internal::CaptureStderr();
        detail::forgetFrameworkStartup();
        EXPECT_EQ(programMain(1, argv), 2) << value;
        const std::string err = ::testing::internal::GetCapturedStderr();
        // rfind at position 0 checks that stderr begins with this prefix.
        EXPECT_EQ(err.rfind("Lumidraft: LUMIDRAFT_PARTICIPANT \"", 0), 0u) << err;
        EXPECT_EQ(seen, "") << "the experiment did not run";
    }
    // Clears the identity the command line set, so it does not carry into later tests.
    detail::setCommandLineIdentity("", "");
}

TEST_F(Program, AnEndedProcessIsNotCaughtByTheEntryPoint)
{
    // exitProcess throws ScriptedExit, which programMain must let through without showing a box.
    experiment = [&] { machine->exitProcess(1); };
    char name[] = "experiment";
    char* argv[] = {name, nullptr};
    try {
        programMain(1, argv);
        FAIL() << "the exit was swallowed";
    } catch (const platform::ScriptedExit& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_TRUE(machine->messageBoxes().empty());
}

TEST_F(Program, ABackendThatCannotBeHadStillReportsOnStderr)
{
    // No backend is installed and the environment names one that cannot be made.
    platform::useBackend(nullptr);
    const char* saved = std::getenv("LUMIDRAFT_BACKEND");
    // When the variable was unset, it is set to "script" afterwards rather than removed.
    const std::string restore = saved ? saved : "script";
#if defined(_WIN32)
    _putenv_s("LUMIDRAFT_BACKEND", "no-such-backend");
#else
    setenv("LUMIDRAFT_BACKEND", "no-such-backend", 1);
#endif
    // The cached environment is dropped so the new value is read.
    Lumidraft::detail::forgetEnvironment();
    char name[] = "experiment";
    char* argv[] = {name, nullptr};
    ::testing::internal::CaptureStderr();
    // Even without a backend, the status is 0 and the error goes to stderr.
    EXPECT_EQ(programMain(1, argv), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
#if defined(_WIN32)
    _putenv_s("LUMIDRAFT_BACKEND", restore.c_str());
#else
    setenv("LUMIDRAFT_BACKEND", restore.c_str(), 1);
#endif
    Lumidraft::detail::forgetEnvironment();
    EXPECT_NE(err.find("[Lumidraft Notification] class Lumidraft::platform::Backend [CONFIGURATION ERROR]"),
              std::string::npos)
        << err;
    EXPECT_EQ(experimentRuns, 0);
}

TEST_F(Program, ASecondStartUpChangesNothing)
{
    initializeFramework();
    ASSERT_TRUE(frameworkInitialized());
    EXPECT_EQ(ticksPerMillisecond, 10'000);

    // State the first start-up left, changed since: a second start-up must keep all of it.
    seedRandom(12345);
    // A changed counter frequency would alter ticksPerMillisecond if the second start-up read it
    // again.
    machine->setCounterFrequency(3'579'545);
    int value = 7;
    registerVariable(value).label("kept");
    inputProperties().keys[pushed][0x1B] = 0x80;
    applicationProperties().windowClassName = "changed";

    initializeFramework();
    EXPECT_EQ(ticksPerMillisecond, 10'000) << "frequency not read (or divided) again";
    EXPECT_EQ(registeredVariables().size(), 1u);
    EXPECT_EQ(inputProperties().keys[pushed][0x1B], 0x80);
    EXPECT_EQ(applicationProperties().windowClassName, "changed");
    // Reseeding with the same seed must repeat this draw, which holds only if the second start-up
    // did not reseed.
    const double afterSecond = random(0.0, 1.0);
    seedRandom(12345);
    EXPECT_EQ(random(0.0, 1.0), afterSecond) << "not reseeded";
    clearRegisteredVariables();
}

} // namespace
