/*
 * Checks how the platform backend is chosen: backend() reads LUMIDRAFT_BACKEND on first use and
 * keeps that choice, unknown or unbuilt names raise an Exception on every attempt, and useBackend
 * installs a given backend and returns the one it replaces. The fixture saves the variable and
 * clears any installed backend before each test, then restores both afterwards, so no choice leaks
 * between tests.
 */
#include "platform/backend.h"

#include "core/environment.h"
#include "core/exception.h"
#include "platform/script/script_backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using namespace Lumidraft::platform;

// A null value removes the variable; on Windows an empty value passed to _putenv_s does the same.
void setChoice(const char* value)
{
#if defined(_WIN32)
    _putenv_s("LUMIDRAFT_BACKEND", value ? value : "");
#else
    if (value)
        setenv("LUMIDRAFT_BACKEND", value, 1);
    else
        unsetenv("LUMIDRAFT_BACKEND");
#endif
    Lumidraft::detail::forgetEnvironment(); // read again, as a new process would
}

// Each test starts with no backend chosen and leaves the environment as ctest set it.
class BackendChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* value = std::getenv("LUMIDRAFT_BACKEND");
        saved_ = value ? value : "";
        // Dropping the installed backend makes the next backend() call choose again from the
        // environment.
        useBackend(nullptr);
    }
    void TearDown() override
    {
        setChoice(saved_.c_str());
        useBackend(nullptr);
    }
    std::string saved_;
};

TEST_F(BackendChoice, TheEnvironmentNamesTheBackendAndTheChoiceIsKept)
{
    setChoice("script");
    Backend& first = backend();
    EXPECT_STREQ(first.name(), "script");
    setChoice("no-such-backend");
    EXPECT_EQ(&backend(), &first) << "chosen once, on first use";
}

TEST_F(BackendChoice, AnUnknownNameIsRefusedWithAClearMessageEveryTime)
{
    setChoice("wayland");
    // The second attempt must fail just like the first, so a refused name is not remembered as a
    // choice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            backend();
            FAIL() << "an unknown backend name was accepted";
        } catch (const Lumidraft::Exception& e) {
            EXPECT_EQ(e.kind(), "CONFIGURATION ERROR");
            EXPECT_NE(e.message().find("\"wayland\""), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("win32, sdl2 or script"), std::string::npos) << e.message();
        }
    }
}

#if !defined(_WIN32)
TEST_F(BackendChoice, ABackendThisProgramWasBuiltWithoutIsRefused)
{
    setChoice("win32");
    EXPECT_THROW(backend(), Lumidraft::Exception);
}
#endif

TEST_F(BackendChoice, UseBackendInstallsTheGivenOneAndHandsBackThePrevious)
{
    auto first = std::make_unique<ScriptBackend>();
    Backend* firstAddress = first.get();
    // SetUp left no backend installed, so the one handed back is null.
    EXPECT_EQ(useBackend(std::move(first)), nullptr);
    EXPECT_EQ(&backend(), firstAddress);

    ScriptBackend& second = useScriptBackend();
    EXPECT_EQ(&backend(), &second);
    // Taking the backend back must return the one useScriptBackend installed.
    auto previous = useBackend(nullptr);
    EXPECT_EQ(previous.get(), &second);
}

} // namespace
