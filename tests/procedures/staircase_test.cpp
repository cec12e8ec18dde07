// Staircases: the n-up/m-down rule worked through by hand, the three scales, the options checked
// when built, answers outside the rules, and convergence on simulated observers to the points
// theory gives (70.7 % for 1-up-2-down, 79.4 % for 1-up-3-down).
#include "procedures/staircase.h"

#include "core/exception.h"
#include "simulated_observer.h"
#include "support/expect_exception.h"
#include "timing/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

// A real is no answer, and an integer is: the overloads say so at compile time.
template <class T>
concept TakesAnswer = requires(Staircase s, T answer) { s.update(answer); };
static_assert(TakesAnswer<bool> && TakesAnswer<int> && TakesAnswer<unsigned char>);
static_assert(!TakesAnswer<double> && !TakesAnswer<float>);

struct Expected {
    double intensity;
    bool correct;
    bool reversal;
};

TEST(Staircase, FollowsTheOneUpTwoDownRuleThroughStepChangesAndBounds)
{
    // Linear, 2 down to 8 and back up; after the second reversal steps of 1, down to the minimum 5,
    // where a further "down" stays put and is no reversal; a wrong answer between two correct
    // ones resets their count (trials 18-19).
    Staircase stairs({.start = 10, .up = 1, .down = 2, .steps = {2, 1}, .stepChangesAfter = {2}, .minimum = 5,
                      .maximum = 13, .stopAfterReversals = 5, .thresholdReversals = 3});
    const Expected expected[] = {
        {10, true, false}, {10, true, false}, {8, false, true},  {10, true, false}, {10, true, true},
        {9, true, false},  {9, true, false},  {8, true, false},  {8, true, false},  {7, true, false},
        {7, true, false},  {6, true, false},  {6, true, false},  {5, true, false},  {5, true, false},
        {5, false, true},  {6, false, false}, {7, true, false},  {7, false, false}, {8, true, false},
        {8, true, true},   {7, false, true},
    };
    for (const Expected& e : expected) {
        ASSERT_FALSE(stairs.finished());
        ASSERT_EQ(stairs.intensity(), e.intensity) << "trial " << stairs.trials() + 1;
        stairs.update(e.correct);
    }
    EXPECT_TRUE(stairs.finished());
    ASSERT_EQ(stairs.history().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(stairs.history()[i].intensity, expected[i].intensity) << "trial " << i + 1;
        EXPECT_EQ(stairs.history()[i].correct, expected[i].correct) << "trial " << i + 1;
        EXPECT_EQ(stairs.history()[i].reversal, expected[i].reversal) << "trial " << i + 1;
    }
    EXPECT_EQ(stairs.reversalIntensities(), (std::vector<double>{8, 10, 5, 8, 7}));
    EXPECT_DOUBLE_EQ(stairs.threshold(), (5.0 + 8 + 7) / 3);
    expectError([&] { stairs.update(true); }, typeid(Staircase), "ARGUMENT ERROR",
                "The staircase has finished (22 trials, 5 reversals); it takes no more responses.");
    EXPECT_EQ(stairs.trials(), 22);

    // The maximum holds too, and a trial limit stops it.
    Staircase capped({.start = 12, .up = 1, .down = 3, .steps = {2}, .maximum = 13, .stopAfterTrials = 3});
    for (const double shown : {12.0, 13.0, 13.0}) {
        EXPECT_EQ(capped.intensity(), shown);
        capped.update(false);
    }
    EXPECT_TRUE(capped.finished());
}

TEST(Staircase, LogAndDecibelStepsMultiplyAndTheirThresholdIsGeometric)
{
    struct Case {
        Staircase::Scale scale;
        double step;
        double factor; // intensity ratio of one step
    } cases[] = {
        {Staircase::Scale::linear, 0.25, 0},
        {Staircase::Scale::log, 0.1, std::pow(10.0, 0.1)},
        {Staircase::Scale::dB, 6, std::pow(10.0, 6.0 / 20)},
        {Staircase::Scale::dB, 20, 10},
    };
    for (const Case& c : cases) {
        // 1-up-1-down: down, down, up (a reversal at the bottom), down (a reversal at the top).
        Staircase stairs({.start = 1, .up = 1, .down = 1, .scale = c.scale, .steps = {c.step},
                          .stopAfterTrials = 10, .thresholdReversals = 2});
        for (const bool correct : {true, true, false, true})
            stairs.update(correct);
        const auto& h = stairs.history();
        if (c.scale == Staircase::Scale::linear) {
            EXPECT_EQ(h[1].intensity, 0.75);
            EXPECT_EQ(h[2].intensity, 0.5);
            EXPECT_EQ(h[3].intensity, 0.75);
            EXPECT_DOUBLE_EQ(stairs.threshold(), (0.5 + 0.75) / 2);
        } else {
            EXPECT_DOUBLE_EQ(h[1].intensity, 1 / c.factor);
            EXPECT_DOUBLE_EQ(h[2].intensity, 1 / (c.factor * c.factor));
            EXPECT_DOUBLE_EQ(h[3].intensity, 1 / c.factor);
            EXPECT_DOUBLE_EQ(stairs.threshold(), std::sqrt(h[2].intensity * h[3].intensity));
        }
        EXPECT_EQ(stairs.reversals(), 2);
    }
}

TEST(Staircase, OptionsAreCheckedWhenItIsBuilt)
{
    const Staircase::Options good{.start = 0.5, .up = 1, .down = 2, .scale = Staircase::Scale::log,
                                  .steps = {0.2, 0.1}, .stepChangesAfter = {2}, .maximum = 1,
                                  .stopAfterReversals = 10, .thresholdReversals = 6};
    EXPECT_NO_THROW(Staircase{good});
    const double inf = HUGE_VAL;
    struct Case {
        std::function<void(Staircase::Options&)> change;
        const char* message;
    } cases[] = {
        {[](auto& o) { o.start = std::nan(""); }, "start is not set: give the first intensity."},
        {[&](auto& o) { o.start = inf; }, "start inf is not a finite number."},
        {[](auto& o) { o.start = 0; }, "start 0 is not above 0, as a log staircase needs."},
        {[](auto& o) { o.start = 2; }, "start 2 lies outside [-inf, 1]."},
        {[](auto& o) { o.down = 0; },
         "up and down must be 1 or more (e.g. .up = 1, .down = 2 for 1-up-2-down); they are 1 and 0."},
        {[](auto& o) { o.steps = {}; o.stepChangesAfter = {}; }, "steps is empty: give at least one step size."},
        {[](auto& o) { o.steps = {0.2, -0.1}; }, "Step size -0.1 is not a positive finite number."},
        {[](auto& o) { o.steps = {0.2, std::nan("")}; }, "Step size nan is not a positive finite number."},
        {[](auto& o) { o.stepChangesAfter = {}; }, "2 step sizes need 1 entries in stepChangesAfter, not 0."},
        {[](auto& o) { o.steps = {0.3, 0.2, 0.1}; o.stepChangesAfter = {4, 4}; },
         "stepChangesAfter must increase: 4 follows 4."},
        {[](auto& o) { o.stepChangesAfter = {0}; }, "stepChangesAfter 0 is not a reversal count (1 or more)."},
        {[](auto& o) { o.stepChangesAfter = {10}; },
         "The step change after 10 reversals never takes effect: the staircase stops after 10."},
        {[](auto& o) { o.minimum = 0; },
         "minimum 0 is never reached on a log scale, whose intensities stay above 0; leave it unset or give a "
         "positive one."},
        {[](auto& o) { o.minimum = 1; }, "minimum 1 is not below maximum 1."},
        {[](auto& o) { o.maximum = std::nan(""); }, "minimum and maximum must be numbers (leave one unset for no bound)."},
        {[](auto& o) { o.stopAfterReversals = 0; }, "No stopping rule: set stopAfterReversals, stopAfterTrials or both."},
        {[](auto& o) { o.stopAfterTrials = -5; },
         "stopAfterReversals and stopAfterTrials cannot be negative (0 leaves a rule out)."},
        {[](auto& o) { o.thresholdReversals = 11; }, "thresholdReversals 11 exceeds the 10 reversals the staircase stops after."},
        {[](auto& o) { o.stopAfterReversals = 0; o.stopAfterTrials = 6; },
         "thresholdReversals 6 cannot happen within the 6 trials the staircase stops after."},
        {[](auto& o) { o.scale = static_cast<Staircase::Scale>(7); }, "Unknown scale 7; use linear, log or dB."},
    };
    for (const Case& c : cases) {
        Staircase::Options options = good;
        c.change(options);
        expectError([&] { Staircase{options}; }, typeid(Staircase), "ARGUMENT ERROR", c.message);
    }
}

TEST(Staircase, AnswersOutsideTheRulesAndThresholdsTooEarlyAreRefusedAndChangeNothing)
{
    Staircase stairs({.start = 1, .up = 1, .down = 1, .steps = {0.5}, .stopAfterTrials = 20, .thresholdReversals = 2});
    stairs.update(1);
    stairs.update(0);
    for (const long long response : {2LL, -1LL})
        expectError([&] { stairs.update(response); }, typeid(Staircase), "ARGUMENT ERROR",
                    "The response " + std::to_string(response) + " is neither 0 (wrong) nor 1 (correct).");
    expectError([&] { stairs.update(7u); }, typeid(Staircase), "ARGUMENT ERROR",
                "The response 7 is neither 0 (wrong) nor 1 (correct).");
    EXPECT_EQ(stairs.trials(), 2);
    EXPECT_EQ(stairs.history()[1].correct, false);
    EXPECT_EQ(stairs.intensity(), 1);
    expectError([&] { stairs.threshold(); }, typeid(Staircase), "ARGUMENT ERROR",
                "The threshold needs the last 2 reversals; there have been 1.");

    Staircase noThreshold({.start = 1, .up = 1, .down = 1, .steps = {0.5}, .stopAfterTrials = 20});
    expectError([&] { noThreshold.threshold(); }, typeid(Staircase), "ARGUMENT ERROR",
                "No threshold was asked for: set thresholdReversals.");

    // Unbounded and driven past the largest double: refused, the staircase as it was.
    Staircase runaway({.start = 1e308, .up = 1, .down = 1, .steps = {1e308}, .stopAfterTrials = 5});
    expectError([&] { runaway.update(false); }, typeid(Staircase), "ARGUMENT ERROR",
                "The next intensity (inf) leaves the finite numbers; set minimum and maximum.");
    EXPECT_EQ(runaway.trials(), 0);
    EXPECT_EQ(runaway.intensity(), 1e308);
}

// The mean of the threshold's log10 over 1000 simulated runs, against the log10 of the point the
// rule tracks: P^down = 1/2, so 0.5^(1/2) = 70.7 % correct for 1-up-2-down and 0.5^(1/3) = 79.4 % for
// 1-up-3-down. The tolerance is 4 standard errors of that mean, the standard error measured from
// the runs' own spread: an unbiased staircase lands outside it with probability 6e-5. The
// staircase starts 0.55 log units above the target, steps by 0.1 log10 units to its second
// reversal and by 0.025 after it (a quarter of the Weibull's spread, whose scale in log10 units
// is 1 / (beta ln 10) = 0.12), and averages the last 24 of 30 reversals. Larger final steps pull
// the reversal mean below the target by more than this tolerance: the method's own bias.
TEST(Staircase, ConvergesToTheProportionCorrectItsRuleTracks)
{
    const WeibullObserver observer{.alpha = 0.1, .beta = 3.5, .gamma = 0.5, .lapse = 0.01};
    constexpr int runs = 1000;
    for (const int down : {2, 3}) {
        const double target = std::pow(0.5, 1.0 / down);
        const double theory = std::log10(observer.intensityFor(target));
        mtSeed(static_cast<std::uint32_t>(1000 + down));
        std::vector<double> thresholds;
        double trials = 0;
        for (int run = 0; run < runs; ++run) {
            Staircase stairs({.start = 0.3, .up = 1, .down = down, .scale = Staircase::Scale::log,
                              .steps = {0.1, 0.025}, .stepChangesAfter = {2}, .stopAfterReversals = 30,
                              .thresholdReversals = 24});
            while (!stairs.finished())
                stairs.update(observer.answer(stairs.intensity()));
            thresholds.push_back(std::log10(stairs.threshold()));
            trials += stairs.trials();
        }
        const Spread spread = spreadOf(thresholds);
        const double tolerance = 4 * spread.sd / std::sqrt(static_cast<double>(runs));
        EXPECT_NEAR(spread.mean, theory, tolerance) << "1-up-" << down << "-down";
        std::cout << "[ figure ] 1-up-" << down << "-down, " << runs << " runs (mean " << trials / runs
                  << " trials): mean log10 threshold " << spread.mean << ", theory " << theory << " ("
                  << 100 * target << " %), difference " << spread.mean - theory << ", tolerance " << tolerance
                  << " (run-to-run SD " << spread.sd << "); P(correct) at the mean threshold "
                  << observer.probability(std::pow(10.0, spread.mean)) << "\n";
    }
}

TEST(Staircase, TheSameSeedGivesBitIdenticalHistories)
{
    const WeibullObserver observer{.alpha = 0.1, .beta = 3.5, .gamma = 0.5, .lapse = 0.01};
    auto history = [&](std::uint32_t seed) {
        mtSeed(seed);
        Staircase stairs({.start = 0.3, .up = 1, .down = 3, .scale = Staircase::Scale::dB, .steps = {4, 1},
                          .stepChangesAfter = {3}, .minimum = 0.001, .maximum = 1, .stopAfterTrials = 200});
        while (!stairs.finished())
            stairs.update(observer.answer(stairs.intensity()));
        return stairs.history();
    };
    const auto first = history(42);
    const auto second = history(42);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(std::memcmp(&first[i].intensity, &second[i].intensity, sizeof(double)), 0) << "trial " << i + 1;
        ASSERT_EQ(first[i].correct, second[i].correct);
        ASSERT_EQ(first[i].reversal, second[i].reversal);
    }
    const auto other = history(43);
    bool differs = false;
    for (std::size_t i = 0; i < first.size() && !differs; ++i)
        differs = first[i].correct != other[i].correct;
    EXPECT_TRUE(differs) << "another seed gives other answers";
}

} // namespace
} // namespace Lumidraft::testing
