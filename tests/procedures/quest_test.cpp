// Quest: the grid and prior as asked, the update against the textbook Weibull written out here,
// the placements, the options checked when built, answers outside the rules, numbers that stay
// sound however long the run, and simulated observers: the estimate's bias and spread over 1000
// runs of 40 trials, against staircases given the same trials.
#include "procedures/quest.h"

#include "core/exception.h"
#include "procedures/staircase.h"
#include "simulated_observer.h"
#include "support/expect_exception.h"
#include "timing/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

template <class T>
concept TakesAnswer = requires(Quest q, T answer) { q.update(0.0, answer); };
static_assert(TakesAnswer<bool> && TakesAnswer<int> && !TakesAnswer<double>);

TEST(Quest, TheGridAndThePriorAreTheOnesAskedFor)
{
    const Quest quest({.priorMean = -1, .priorSd = 0.5, .grain = 0.01, .range = 5});
    const auto& grid = quest.grid();
    ASSERT_EQ(grid.size(), 501u);
    EXPECT_DOUBLE_EQ(grid.front(), -3.5);
    EXPECT_EQ(grid[250], -1.0) << "the prior mean is a grid point";
    EXPECT_DOUBLE_EQ(grid.back(), 1.5);
    for (std::size_t k = 1; k < grid.size(); ++k)
        ASSERT_NEAR(grid[k] - grid[k - 1], 0.01, 1e-12);

    const auto p = quest.posterior();
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1, 1e-12);
    // A Gaussian of SD 0.5 cut at +-5 SD: mean, mode and median are the prior's; the SD is the
    // cut Gaussian's, sqrt(1 - 2 a phi(a) / (2 Phi(a) - 1)) x 0.5 with a = 5 (to the grid's
    // resolution: the end points carry whole grains).
    const double a = 5;
    const double phi = std::exp(-a * a / 2) / std::sqrt(2 * std::numbers::pi);
    EXPECT_NEAR(quest.mean(), -1, 1e-12);
    EXPECT_NEAR(quest.sd(), 0.5 * std::sqrt(1 - 2 * a * phi / std::erf(a / std::sqrt(2.0))), 1e-6);
    EXPECT_EQ(quest.mode(), -1.0);
    EXPECT_NEAR(quest.quantile(0.5), -1, 1e-12);
    EXPECT_NEAR(quest.quantile(0.8413447460685429), -0.5, 0.005) << "one SD up";
    EXPECT_NEAR(p[250] / p[350], std::exp(0.5 * 4), 1e-9) << "two SDs down the Gaussian";
    EXPECT_EQ(quest.trials(), 0);
}

// The model written out as Watson and Pelli give it, not as the code computes it.
double textbookP(const Quest::Options& o, double epsilon, double x, double t)
{
    return o.delta * o.gamma + (1 - o.delta) * (1 - (1 - o.gamma) * std::exp(-std::pow(10.0, o.beta * (x - t + epsilon))));
}

TEST(Quest, UpdatesMultiplyThePriorByTheWeibullLikelihood)
{
    const Quest::Options options{.priorMean = 0, .priorSd = 1, .pThreshold = 0.75, .beta = 3, .delta = 0.02,
                                 .gamma = 0.25, .grain = 0.05, .range = 4};
    Quest quest(options);
    // epsilon puts the threshold at pThreshold; the far ends are gamma and 1 - delta (1 - gamma).
    for (const double t : {-1.0, 0.0, 0.7})
        EXPECT_NEAR(quest.probabilityCorrect(t, t), 0.75, 1e-12);
    EXPECT_NEAR(quest.probabilityCorrect(-30, 0), 0.25, 1e-12);
    EXPECT_NEAR(quest.probabilityCorrect(30, 0), 1 - 0.02 * 0.75, 1e-12);
    for (const double x : {-0.8, -0.1, 0.3})
        EXPECT_NEAR(quest.probabilityCorrect(x, 0.2), textbookP(options, quest.epsilon(), x, 0.2), 1e-12);

    const std::vector<Quest::Record> trials = {{0.1, true}, {-0.3, false}, {-0.25, true}, {0.6, true}, {-1.2, false}};
    for (const auto& trial : trials)
        quest.update(trial.intensity, trial.correct);
    ASSERT_EQ(quest.trials(), 5);
    EXPECT_EQ(quest.history()[1].intensity, -0.3);
    EXPECT_FALSE(quest.history()[1].correct);

    // Log posterior of every grid point, from the prior and the textbook model, up to a constant.
    std::vector<double> expected;
    for (const double t : quest.grid()) {
        double log = -0.5 * t * t;
        for (const auto& trial : trials) {
            const double p = textbookP(options, quest.epsilon(), trial.intensity, t);
            log += std::log(trial.correct ? p : 1 - p);
        }
        expected.push_back(log);
    }
    const double shift = *std::max_element(expected.begin(), expected.end());
    for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_NEAR(quest.logPosterior()[k], expected[k] - shift, 1e-9) << "grid point " << quest.grid()[k];

    // The mean and SD are the posterior's own.
    const auto p = quest.posterior();
    double mean = 0, squares = 0;
    for (std::size_t k = 0; k < p.size(); ++k)
        mean += p[k] * quest.grid()[k];
    for (std::size_t k = 0; k < p.size(); ++k)
        squares += p[k] * (quest.grid()[k] - mean) * (quest.grid()[k] - mean);
    EXPECT_NEAR(quest.mean(), mean, 1e-12);
    EXPECT_NEAR(quest.sd(), std::sqrt(squares), 1e-12);
    EXPECT_EQ(quest.mode(), quest.grid()[std::max_element(p.begin(), p.end()) - p.begin()]);
}

TEST(Quest, NextPlacesTheTrialWhereTheOptionSays)
{
    auto after = [](Quest::Placement placement) {
        Quest quest({.priorMean = -1, .priorSd = 1, .placement = placement});
        for (const auto& [x, correct] : std::vector<std::pair<double, bool>>{{-1, true}, {-1.3, true}, {-1.6, false}})
            quest.update(x, correct);
        return quest;
    };
    const Quest byMean = after(Quest::Placement::mean());
    const Quest byMode = after(Quest::Placement::mode());
    const Quest byQuantile = after(Quest::Placement::quantile(0.3));
    EXPECT_EQ(byMean.next(), byMean.mean());
    EXPECT_EQ(byMode.next(), byMode.mode());
    EXPECT_EQ(byQuantile.next(), byQuantile.quantile(0.3));
    // A skewed posterior: the three differ, so each placement is really its own.
    EXPECT_NE(byMean.next(), byMode.next());
    EXPECT_NE(byMean.next(), byQuantile.next());
    EXPECT_LT(byQuantile.next(), byQuantile.quantile(0.5));
}

TEST(Quest, OptionsAreCheckedWhenItIsBuilt)
{
    const Quest::Options good{.priorMean = -1, .priorSd = 1};
    EXPECT_NO_THROW(Quest{good});
    struct Case {
        std::function<void(Quest::Options&)> change;
        const char* message;
    } cases[] = {
        {[](auto& o) { o.priorMean = std::nan(""); }, "priorMean is not set: give the log10 threshold you expect."},
        {[](auto& o) { o.priorMean = HUGE_VAL; }, "priorMean inf is not a finite number."},
        {[](auto& o) { o.priorSd = std::nan(""); },
         "priorSd is not set: give the prior's SD in log10 units (generous: 1 or more)."},
        {[](auto& o) { o.priorSd = 0; }, "priorSd 0 is not a positive finite number."},
        {[](auto& o) { o.priorSd = 0.005; },
         "priorSd 0.005 is narrower than a grain (0.01): the prior would sit on one grid point and the data could "
         "not move it."},
        {[](auto& o) { o.beta = -3.5; }, "beta -3.5 is not a positive finite number."},
        {[](auto& o) { o.delta = 1; }, "delta 1 lies outside [0, 1)."},
        {[](auto& o) { o.gamma = -0.1; }, "gamma -0.1 lies outside [0, 1)."},
        {[](auto& o) { o.pThreshold = 0.5; },
         "pThreshold 0.5 is not strictly between gamma (0.5) and the model's ceiling 1 - delta (1 - gamma) (0.995)."},
        {[](auto& o) { o.pThreshold = 0.999; },
         "pThreshold 0.999 is not strictly between gamma (0.5) and the model's ceiling 1 - delta (1 - gamma) (0.995)."},
        {[](auto& o) { o.grain = 0; }, "grain 0 is not a positive finite number."},
        {[](auto& o) { o.range = HUGE_VAL; }, "range inf is not a positive finite number."},
        {[](auto& o) { o.grain = 0.03; },
         "range 5 is not a whole number of grains 0.03 (166.66666666666669); the grid would not end where asked."},
        {[](auto& o) { o.range = 0.01; }, "range 0.01 holds fewer than 2 grains 0.01."},
        {[](auto& o) { o.grain = 1e-6; }, "range 5 / grain 1e-06 makes more than 1000001 grid points."},
        {[](auto& o) { o.placement = Quest::Placement::quantile(1); }, "The placement quantile 1 lies outside (0, 1)."},
    };
    for (const Case& c : cases) {
        Quest::Options options = good;
        c.change(options);
        expectError([&] { Quest{options}; }, typeid(Quest), "ARGUMENT ERROR", c.message);
    }
}

TEST(Quest, BadIntensitiesAndAnswersAreRefusedAndChangeNothing)
{
    Quest quest({.priorMean = -1, .priorSd = 1, .delta = 0});
    Quest guessless({.priorMean = -1, .priorSd = 1, .pThreshold = 0.5, .gamma = 0});
    quest.update(-1.0, true);
    const auto before = quest.logPosterior();
    const auto guesslessBefore = guessless.logPosterior();
    const struct {
        std::function<void()> update;
        std::string message;
    } cases[] = {
        {[&] { quest.update(std::nan(""), true); }, "The intensity nan is not a finite number."},
        {[&] { quest.update(HUGE_VAL, false); }, "The intensity inf is not a finite number."},
        {[&] { quest.update(-HUGE_VAL, true); }, "The intensity -inf is not a finite number."},
        {[&] { quest.update(-1.0, 2); }, "The response 2 is neither 0 (wrong) nor 1 (correct)."},
        {[&] { quest.update(-1.0, -1); }, "The response -1 is neither 0 (wrong) nor 1 (correct)."},
        // Without lapses a miss 200 log units above every threshold has no chance at all.
        {[&] { quest.update(200.0, false); },
         "A wrong answer at 200 is impossible for every threshold on the grid (delta is 0); the posterior is kept "
         "as it was."},
        // Nor, without guesses, a hit at the far bottom of the doubles.
        {[&] { guessless.update(-1e308, true); },
         "A correct answer at -1e+308 is impossible for every threshold on the grid (gamma is 0); the posterior is "
         "kept as it was."},
    };
    for (const auto& c : cases) {
        expectError(c.update, typeid(Quest), "ARGUMENT ERROR", c.message);
        ASSERT_EQ(quest.logPosterior(), before) << c.message;
        ASSERT_EQ(quest.trials(), 1);
        ASSERT_EQ(guessless.logPosterior(), guesslessBefore) << c.message;
        ASSERT_EQ(guessless.trials(), 0);
    }
    quest.update(-1.0, 0);
    EXPECT_EQ(quest.trials(), 2);
    EXPECT_FALSE(quest.history()[1].correct);
}

// A model with neither guesses nor lapses makes the likelihood of a correct answer far below
// threshold 10^-800 and less: as plain probabilities every grid point would underflow to zero.
// In the log domain the posterior keeps its shape, and a long run leaves it sound.
TEST(Quest, StaysSoundWhereProbabilitiesUnderflowAndLateInALongRun)
{
    Quest extreme({.priorMean = 0, .priorSd = 1, .pThreshold = 0.5, .delta = 0, .gamma = 0});
    extreme.update(-230.0, true);
    const auto p = extreme.posterior();
    EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); }));
    EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1, 1e-12);
    // The likelihood grows as 10^(-beta t) downwards: the posterior piles up at the grid's low end.
    EXPECT_EQ(extreme.mode(), extreme.grid().front());
    EXPECT_LT(extreme.mean(), -1.5);

    const WeibullObserver observer{.alpha = 0.1, .beta = 3.5, .gamma = 0, .lapse = 0};
    const double truth = std::log10(observer.intensityFor(0.5));
    Quest quest({.priorMean = 0, .priorSd = 2, .pThreshold = 0.5, .delta = 0, .gamma = 0});
    mtSeed(9);
    double sdAt1000 = 0;
    for (int trial = 1; trial <= 20000; ++trial) {
        const double x = quest.next();
        quest.update(x, observer.answer(std::pow(10.0, x)));
        if (trial == 1000)
            sdAt1000 = quest.sd();
    }
    const auto late = quest.posterior();
    EXPECT_TRUE(std::all_of(late.begin(), late.end(), [](double v) { return std::isfinite(v) && v >= 0; }));
    EXPECT_NEAR(std::accumulate(late.begin(), late.end(), 0.0), 1, 1e-12);
    // Still learning: 20 times the trials, about a 20th of the variance (down to the grain).
    EXPECT_LT(quest.sd(), sdAt1000 / 2);
    EXPECT_NEAR(quest.mean(), truth, 0.01);
}

struct Comparison {
    Spread quest;
    std::vector<Spread> staircases;
    std::vector<int> staircaseRunsWithoutThreshold;
};

// 1000 simulated runs of 40 trials. The observer is a Weibull in contrast (threshold 0.1, slope
// 3.5, guessing 0.5, lapsing 1 %), which is Quest's model with delta = 0.02; Quest starts at
// log10(0.3), 0.47 log units above the 82 % point it estimates, with a prior SD of 1. The
// staircases start at the same contrast and take log10 steps of 0.1, then 0.05 after the second
// reversal; their threshold is the mean of the last 4 reversals, over the runs that had 4.
// Spread is the SD; Quest's estimates have a few wild runs (a lucky streak of guesses early on
// leads it far down), so the interquartile spread is compared as well. The SDs are close: over
// 20 other seeds Quest's was the smaller in all 20, by as little as 0.1 % against 1-up-2-down,
// and its bias stayed under a tenth of its SD in 19 (0.12 in the other; 0.04 on average, the
// prior's pull). A different seed may need more runs, not a looser bound.
TEST(Quest, OverManyRunsItsEstimateIsUnbiasedAndTighterThanAStaircasesAtEqualTrials)
{
    const WeibullObserver observer{.alpha = 0.1, .beta = 3.5, .gamma = 0.5, .lapse = 0.01};
    constexpr int runs = 1000;
    constexpr int trials = 40;
    const Quest::Options options{.priorMean = std::log10(0.3), .priorSd = 1, .pThreshold = 0.82, .beta = 3.5,
                                 .delta = 0.02, .gamma = 0.5};
    const double truth = std::log10(observer.intensityFor(0.82));

    mtSeed(2025);
    std::vector<double> estimates;
    for (int run = 0; run < runs; ++run) {
        Quest quest(options);
        for (int t = 0; t < trials; ++t) {
            const double x = quest.next();
            quest.update(x, observer.answer(std::pow(10.0, x)));
        }
        estimates.push_back(quest.mean());
    }
    const Spread questSpread = spreadOf(estimates);
    const double bias = questSpread.mean - truth;
    EXPECT_LT(std::fabs(bias), questSpread.sd / 10);
    const double questRobust = robustSpreadOf(estimates);
    std::cout << "[ figure ] Quest, " << runs << " runs of " << trials << " trials: bias " << bias << " log10 units, "
              << "spread (SD) " << questSpread.sd << ", |bias| / spread " << std::fabs(bias) / questSpread.sd
              << ", interquartile spread " << questRobust << "\n";

    for (const int down : {2, 3}) {
        mtSeed(2025);
        std::vector<double> thresholds;
        int without = 0;
        for (int run = 0; run < runs; ++run) {
            Staircase stairs({.start = 0.3, .up = 1, .down = down, .scale = Staircase::Scale::log,
                              .steps = {0.1, 0.05}, .stepChangesAfter = {2}, .stopAfterTrials = trials,
                              .thresholdReversals = 4});
            while (!stairs.finished())
                stairs.update(observer.answer(stairs.intensity()));
            if (stairs.reversals() < 4)
                ++without;
            else
                thresholds.push_back(std::log10(stairs.threshold()));
        }
        const Spread stairSpread = spreadOf(thresholds);
        const double stairRobust = robustSpreadOf(thresholds);
        EXPECT_LT(questSpread.sd, stairSpread.sd) << "1-up-" << down << "-down";
        EXPECT_LT(questRobust, stairRobust) << "1-up-" << down << "-down";
        std::cout << "[ figure ] 1-up-" << down << "-down staircase, " << runs << " runs of " << trials
                  << " trials: spread (SD) " << stairSpread.sd << " log10 units, interquartile spread " << stairRobust
                  << ", over the " << thresholds.size() << " runs with 4 reversals (" << without << " without)\n";
    }
}

TEST(Quest, TheSameSeedGivesBitIdenticalRuns)
{
    const WeibullObserver observer{.alpha = 0.1, .beta = 3.5, .gamma = 0.5, .lapse = 0.01};
    auto run = [&](std::uint32_t seed) {
        mtSeed(seed);
        Quest quest({.priorMean = -0.5, .priorSd = 1, .placement = Quest::Placement::quantile(0.5)});
        for (int t = 0; t < 60; ++t) {
            const double x = quest.next();
            quest.update(x, observer.answer(std::pow(10.0, x)));
        }
        return quest;
    };
    const Quest first = run(7);
    const Quest second = run(7);
    ASSERT_EQ(first.trials(), second.trials());
    for (int t = 0; t < first.trials(); ++t) {
        ASSERT_EQ(std::memcmp(&first.history()[t].intensity, &second.history()[t].intensity, sizeof(double)), 0);
        ASSERT_EQ(first.history()[t].correct, second.history()[t].correct);
    }
    ASSERT_EQ(std::memcmp(first.logPosterior().data(), second.logPosterior().data(),
                          first.logPosterior().size() * sizeof(double)),
              0);
    EXPECT_NE(run(8).mean(), first.mean());
}

} // namespace
} // namespace Lumidraft::testing
