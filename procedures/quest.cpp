/*
 * Estimates a threshold by Bayesian updating over a fixed grid of candidate thresholds. The
 * constructor validates the options, derives epsilon, lays out the grid and its Gaussian log
 * prior, and then calls refresh. Each update adds every grid point's log likelihood into a fresh
 * vector and then refreshes. refresh shifts the log posterior so its maximum is 0 and caches the
 * weights, their total, the mean, the SD and the mode. mean, sd, mode, quantile, next and
 * posterior only read those cached values, so they hold the state as of the last refresh.
 */
#include "procedures/quest.h"

#include "core/exception.h"
#include "files/csv_text.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Lumidraft {

namespace {

// Throws with Quest's type and "ARGUMENT ERROR"; being noreturn lets each check below act as a
// guard without an else.
[[noreturn]] void refuse(const std::string& message) { throw Exception(typeid(Quest), "ARGUMENT ERROR", message); }

std::string text(double value)
{
    std::string out;
    files::appendReal(out, value);
    return out;
}

// log(1 - exp(-u)) for u >= 0, accurate for tiny u too (where 1 - exp(-u) would round to 0
// while its log is still a fine number, logu).
double logOneMinusExpMinus(double u, double logu)
{
    // Below e^-20, u is under about 2e-9, so log(1 - e^-u) is about log(u) - u/2; working from
    // logu avoids computing u itself, which can underflow to 0. For example, u = 1e-300 gives
    // about -690.8 instead of log(0).
    if (logu < -20)
        return logu - u / 2;
    // Below ln 2, e^-u exceeds 1/2, and expm1 keeps the small difference exact; above it, e^-u is
    // under 1/2 and log1p of its negative is accurate.
    if (u < std::numbers::ln2)
        return std::log(-std::expm1(-u));
    return std::log1p(-std::exp(-u));
}

// log(e^a + e^b) with the larger term factored out, so the exp argument is at most 0 and cannot
// overflow.
double logAddExp(double a, double b)
{
    const double high = std::max(a, b);
    // When both inputs are -inf, this returns -inf instead of the NaN that -inf minus -inf would
    // give.
    if (high == -std::numeric_limits<double>::infinity())
        return high;
    return high + std::log1p(std::exp(std::min(a, b) - high));
}

constexpr std::size_t maxGridPoints = 1000001;

} // namespace

Quest::Quest(const Options& options) : options_(options)
{
    // Must run first: the pThreshold bounds it enforces keep p in (gamma, 1), so u below is
    // positive and its log10 is finite.
    check();
    const Options& o = options_;
    // 10^(beta epsilon) is the u at which the Weibull reaches pThreshold.
    const double p = (o.pThreshold - o.delta * o.gamma) / (1 - o.delta);
    const double u = -std::log((1 - p) / (1 - o.gamma));
    epsilon_ = std::log10(u) / o.beta;

    // Rounded because check lets the ratio be off a whole number by a tiny relative amount. The
    // defaults 5 / 0.01 give 500 steps and 501 points.
    const auto steps = static_cast<std::size_t>(std::llround(o.range / o.grain));
    grid_.resize(steps + 1);
    logPosterior_.resize(steps + 1);
    for (std::size_t k = 0; k <= steps; ++k) {
        // Symmetric about the prior mean, each point from its own index so no error piles up.
        grid_[k] = o.priorMean + (static_cast<double>(k) - static_cast<double>(steps) / 2) * o.grain;
        const double z = (grid_[k] - o.priorMean) / o.priorSd;
        // The Gaussian's normalising constant is dropped; refresh subtracts the maximum anyway.
        logPosterior_[k] = -0.5 * z * z;
    }
    // Fills the cached weights and moments so next() is usable before any update.
    refresh();
}

void Quest::check() const
{
    const Options& o = options_;
    // NaN is the default, so it is tested before isfinite to report an unset option instead of a
    // bad one.
    if (std::isnan(o.priorMean))
        refuse("priorMean is not set: give the log10 threshold you expect.");
    if (!std::isfinite(o.priorMean))
        refuse("priorMean " + text(o.priorMean) + " is not a finite number.");
    if (std::isnan(o.priorSd))
        refuse("priorSd is not set: give the prior's SD in log10 units (generous: 1 or more).");
    // Written as !(x > 0) so that NaN fails too.
    if (!(o.priorSd > 0) || !std::isfinite(o.priorSd))
        refuse("priorSd " + text(o.priorSd) + " is not a positive finite number.");
    if (!(o.beta > 0) || !std::isfinite(o.beta))
        refuse("beta " + text(o.beta) + " is not a positive finite number.");
    if (!(o.delta >= 0 && o.delta < 1))
        refuse("delta " + text(o.delta) + " lies outside [0, 1).");
    if (!(o.gamma >= 0 && o.gamma < 1))
        refuse("gamma " + text(o.gamma) + " lies outside [0, 1).");
    // The model runs from gamma (far below threshold) to 1 - delta (1 - gamma) (far above).
    const double top = 1 - o.delta * (1 - o.gamma);
    // This bound is equivalent to 0 < p < 1 in the constructor's solve: pThreshold > gamma gives p
    // > gamma, and pThreshold < top gives p < 1.
    if (!(o.pThreshold > o.gamma && o.pThreshold < top))
        refuse("pThreshold " + text(o.pThreshold) + " is not strictly between gamma (" + text(o.gamma) +
               ") and the model's ceiling 1 - delta (1 - gamma) (" + text(top) + ").");
    if (!(o.grain > 0) || !std::isfinite(o.grain))
        refuse("grain " + text(o.grain) + " is not a positive finite number.");
    if (!(o.range > 0) || !std::isfinite(o.range))
        refuse("range " + text(o.range) + " is not a positive finite number.");
    const double steps = o.range / o.grain;
    // Compared in double before any cast to size_t, so a huge ratio cannot overflow the count.
    if (steps + 1 > static_cast<double>(maxGridPoints))
        refuse("range " + text(o.range) + " / grain " + text(o.grain) + " makes more than " +
               std::to_string(maxGridPoints) + " grid points.");
    // The tolerance is relative, so 5 / 0.01 passes despite rounding, while 5 / 0.3 ≈ 16.67 is
    // refused.
    if (std::fabs(steps - std::round(steps)) > 1e-9 * std::max(1.0, steps))
        refuse("range " + text(o.range) + " is not a whole number of grains " + text(o.grain) + " (" + text(steps) +
               "); the grid would not end where asked.");
    // At least 2 steps, which means 3 grid points.
    if (std::round(steps) < 2)
        refuse("range " + text(o.range) + " holds fewer than 2 grains " + text(o.grain) + ".");
    if (o.priorSd < o.grain)
        refuse("priorSd " + text(o.priorSd) + " is narrower than a grain (" + text(o.grain) +
               "): the prior would sit on one grid point and the data could not move it.");
    switch (o.placement.kind()) {
    case Placement::Kind::quantile:
        if (!(o.placement.fraction() > 0 && o.placement.fraction() < 1))
            refuse("The placement quantile " + text(o.placement.fraction()) + " lies outside (0, 1).");
        break;
    case Placement::Kind::mean:
    case Placement::Kind::mode: break;
    // Catches a Kind value cast from an integer outside the enum.
    default: refuse("Unknown placement " + std::to_string(static_cast<int>(o.placement.kind())) + ".");
    }
}

void Quest::refuseResponse(const std::string& response)
{
    refuse("The response " + response + " is neither 0 (wrong) nor 1 (correct).");
}

double Quest::logLikelihood(double x, double t, bool correct) const
{
    const Options& o = options_;
    // logu is ln of 10^(beta (x - t + epsilon)), so it stays finite even when u overflows or
    // underflows.
    const double logu = std::numbers::ln10 * o.beta * (x - t + epsilon_);
    const double u = std::exp(logu); // 0 or infinity at the far ends: the branches below cope
    if (correct) {
        // P = gamma + (1 - gamma) (1 - delta) (1 - exp(-u))
        if (o.gamma > 0)
            return std::log(o.gamma + (1 - o.gamma) * (1 - o.delta) * -std::expm1(-u));
        // With gamma = 0, P is (1 - delta)(1 - e^-u), which can be tiny; the helper keeps its log
        // finite for small u.
        return std::log1p(-o.delta) + logOneMinusExpMinus(u, logu);
    }
    // 1 - P = (1 - gamma) (delta + (1 - delta) exp(-u))
    const double miss = o.delta > 0 ? logAddExp(std::log(o.delta), std::log1p(-o.delta) - u) : -u;
    return std::log1p(-o.gamma) + miss;
}

double Quest::probabilityCorrect(double x, double t) const
{
    return std::exp(logLikelihood(x, t, true));
}

void Quest::update(double intensity, bool correct)
{
    if (!std::isfinite(intensity))
        refuse("The intensity " + text(intensity) + " is not a finite number.");
    // Built into a separate vector so that a refused update leaves logPosterior_ and history_
    // untouched.
    std::vector<double> updated(logPosterior_.size());
    double high = -std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < grid_.size(); ++k) {
        updated[k] = logPosterior_[k] + logLikelihood(intensity, grid_[k], correct);
        if (updated[k] > high)
            high = updated[k];
    }
    // Every entry stayed -inf, so no grid threshold allows this answer.
    if (!(high > -std::numeric_limits<double>::infinity()))
        refuse(std::string("A ") + (correct ? "correct" : "wrong") + " answer at " + text(intensity) +
               " is impossible for every threshold on the grid (" + (correct ? "gamma" : "delta") +
               " is 0); the posterior is kept as it was.");
    logPosterior_ = std::move(updated);
    history_.push_back({intensity, correct});
    refresh();
}

void Quest::refresh()
{
    const double high = *std::max_element(logPosterior_.begin(), logPosterior_.end());
    weights_.resize(logPosterior_.size());
    total_ = 0;
    double weighted = 0;
    mode_ = 0;
    for (std::size_t k = 0; k < logPosterior_.size(); ++k) {
        // Each shifted value is at most 0, so exp never overflows; subtracting high also keeps
        // values from drifting over long runs.
        logPosterior_[k] -= high; // the mode at 0: the largest weight is 1, never underflows
        weights_[k] = std::exp(logPosterior_[k]);
        total_ += weights_[k];
        weighted += weights_[k] * (grid_[k] - options_.priorMean);
        // Compares against entries already shifted in this pass. A strict > keeps the lowest index
        // among ties.
        if (logPosterior_[k] > logPosterior_[mode_])
            mode_ = k;
    }
    // Summed about the grid's centre, so a symmetric posterior's mean comes out exactly there.
    mean_ = options_.priorMean + weighted / total_;
    double squares = 0;
    for (std::size_t k = 0; k < grid_.size(); ++k)
        squares += weights_[k] * (grid_[k] - mean_) * (grid_[k] - mean_);
    // A population SD with weights divided by total_.
    sd_ = std::sqrt(squares / total_);
}

double Quest::mean() const { return mean_; }

double Quest::sd() const { return sd_; }

double Quest::mode() const { return grid_[mode_]; }

double Quest::quantile(double fraction) const
{
    if (!(fraction > 0 && fraction < 1))
        refuse("The quantile " + text(fraction) + " lies outside (0, 1).");
    // Each grid point's probability spread evenly over its grain, so a symmetric posterior's
    // median is its centre and the quantiles move smoothly as the posterior does.
    const double target = fraction * total_;
    const double half = options_.grain / 2;
    double below = 0;
    for (std::size_t k = 0; k < grid_.size(); ++k) {
        const double through = below + weights_[k];
        // Skipping zero-weight cells avoids dividing by zero. For example, fraction 0.5 on a
        // symmetric posterior lands halfway through the centre cell, which is its grid point.
        if (through >= target && weights_[k] > 0)
            return grid_[k] - half + options_.grain * (target - below) / weights_[k];
        below = through;
    }
    // Reached only when rounding leaves the running sum just below target; returns the grid's top
    // edge.
    return grid_.back() + half;
}

double Quest::next() const
{
    switch (options_.placement.kind()) {
    case Placement::Kind::mean: return mean();
    case Placement::Kind::mode: return mode();
    case Placement::Kind::quantile: break;
    }
    // Quantile placement falls through the switch to here; the constructor has already checked its
    // fraction.
    return quantile(options_.placement.fraction());
}

std::vector<double> Quest::posterior() const
{
    std::vector<double> p(weights_.size());
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = weights_[k] / total_;
    return p;
}

} // namespace Lumidraft
