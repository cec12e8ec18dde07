// The run's settings read from the environment: LUMIDRAFT_REQUIRE_VSYNC takes "", "0" or "1"; any
// other value is a problem that names the variable (the entry point refuses the run with it).
#include "core/environment.h"

#include "support/scoped_environment.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Lumidraft::environment;
using Lumidraft::environmentProblem;
using Lumidraft::testing::ScopedEnvironmentVariable;

// Accepted values come first, then the unset variable, then refused ones; each
// ScopedEnvironmentVariable lasts only one pass or block, so each case reads a freshly set
// variable.
TEST(Environment, RequireVsyncTakesOnlyNothingZeroOrOne)
{
    // Empty and "0" both give false, only "1" gives true, and none of them is a problem.
    for (const auto& [value, required] : {std::pair{"", false}, std::pair{"0", false}, std::pair{"1", true}}) {
        const ScopedEnvironmentVariable set("LUMIDRAFT_REQUIRE_VSYNC", value);
        EXPECT_EQ(environment().requireVsync, required) << '"' << value << '"';
        EXPECT_EQ(environmentProblem(), "");
    }
    {
        // The one-argument form unsets the variable, which is read like an empty value.
        const ScopedEnvironmentVariable unset("LUMIDRAFT_REQUIRE_VSYNC");
        EXPECT_FALSE(environment().requireVsync);
        EXPECT_EQ(environmentProblem(), "");
    }

    // A 1000-character value is shown by its first 40 characters and "...", keeping the problem
    // text short.
    const std::string long_(1000, 'x');
    const struct {
        std::string value;
        std::string shown;
    } refused[] = {{"yes", "yes"}, {"2", "2"}, {" 1", " 1"}, {"true", "true"}, {long_, long_.substr(0, 40) + "..."}};
    for (const auto& c : refused) {
        const ScopedEnvironmentVariable set("LUMIDRAFT_REQUIRE_VSYNC", c.value);
        EXPECT_EQ(environmentProblem(), "LUMIDRAFT_REQUIRE_VSYNC is \"" + c.shown +
                                            "\"; use 1 to refuse a display without vsync, 0 (or nothing) to allow it.");
        // A refused value leaves requireVsync false; " 1" shows that spaces are not trimmed.
        EXPECT_FALSE(environment().requireVsync) << "not taken for a requirement either";
    }
}

} // namespace
