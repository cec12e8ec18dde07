// Test helper: an observer whose proportion correct at intensity c (contrast, not log) is a
// Weibull function, P(c) = gamma + (1 - gamma - lapse) (1 - exp(-(c / alpha)^beta)), answering
// from the framework's generator, so a seeded run answers the same way every time.
#pragma once

#include "timing/random.h"

#include <algorithm>
#include <cmath>

namespace Lumidraft::testing {

struct WeibullObserver {
    double alpha; // where the function has risen 63 % of the way
    double beta;  // steepness
    double gamma; // guess rate
    double lapse; // the ceiling is 1 - lapse

    double probability(double c) const
    {
        return gamma + (1 - gamma - lapse) * (1 - std::exp(-std::pow(c / alpha, beta)));
    }
    // The intensity at which the proportion correct is p.
    double intensityFor(double p) const
    {
        return alpha * std::pow(-std::log(1 - (p - gamma) / (1 - gamma - lapse)), 1 / beta);
    }
    bool answer(double c) const { return Lumidraft::random() < probability(c); }
};

// Mean and standard deviation of a sample.
struct Spread {
    double mean;
    double sd;
};

template <class Values>
Spread spreadOf(const Values& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    return {mean, std::sqrt(squares / static_cast<double>(values.size() - 1))};
}

// The interquartile range over 1.349: the SD for normal values, unmoved by a few wild ones.
template <class Values>
double robustSpreadOf(Values values)
{
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
    return (at(0.75) - at(0.25)) / 1.349;
}

} // namespace Lumidraft::testing
