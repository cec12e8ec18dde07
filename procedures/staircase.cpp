/*
 * Runs an n-up/m-down staircase. The constructor copies the options, sets the intensity to start
 * and validates. Each update counts runs of correct or wrong answers on local copies, decides
 * whether to step, marks a reversal when the step opposes the last one, and computes and clamps
 * the next intensity by scale. Only then does it commit the history, the reversal list, the
 * counters and the intensity. finished and stepSize read the trial and reversal counts. threshold
 * averages the last reversal intensities, geometrically on the log and dB scales.
 */
#include "procedures/staircase.h"

#include "core/exception.h"
#include "files/csv_text.h"

#include <algorithm>
#include <cmath>

namespace Lumidraft {

namespace {

// Throws with Staircase's type and "ARGUMENT ERROR".
[[noreturn]] void refuse(const std::string& message) { throw Exception(typeid(Staircase), "ARGUMENT ERROR", message); }

std::string text(double value)
{
    std::string out;
    files::appendReal(out, value);
    return out;
}

const char* scaleName(Staircase::Scale scale)
{
    switch (scale) {
    case Staircase::Scale::linear: return "linear";
    case Staircase::Scale::log: return "log";
    case Staircase::Scale::dB: return "dB";
    }
    // Reached only for a Scale cast from an out-of-range integer.
    return "unknown";
}

} // namespace

// If check throws, no Staircase exists, so the early intensity_ is never seen.
Staircase::Staircase(const Options& options) : options_(options), intensity_(options.start) { check(); }

void Staircase::check() const
{
    const Options& o = options_;
    // Checked first because scaleName feeds the messages below and update's scale switch has no
    // default.
    if (o.scale != Scale::linear && o.scale != Scale::log && o.scale != Scale::dB)
        refuse("Unknown scale " + std::to_string(static_cast<int>(o.scale)) + "; use linear, log or dB.");
    const bool multiplies = o.scale != Scale::linear;
    const std::string scale = scaleName(o.scale);

    if (std::isnan(o.start))
        refuse("start is not set: give the first intensity.");
    if (!std::isfinite(o.start))
        refuse("start " + text(o.start) + " is not a finite number.");
    // Multiplying by a positive factor keeps the sign, so a log or dB staircase needs a positive
    // start to stay above 0.
    if (multiplies && o.start <= 0)
        refuse("start " + text(o.start) + " is not above 0, as a " + scale + " staircase needs.");
    if (o.up < 1 || o.down < 1)
        refuse("up and down must be 1 or more (e.g. .up = 1, .down = 2 for 1-up-2-down); they are " +
               std::to_string(o.up) + " and " + std::to_string(o.down) + ".");

    if (o.steps.empty())
        refuse("steps is empty: give at least one step size.");
    for (const double step : o.steps)
        if (!(step > 0) || !std::isfinite(step))
            refuse("Step size " + text(step) + " is not a positive finite number.");
    // steps is known to be non-empty here, so steps.size() - 1 in the message cannot wrap around.
    if (o.stepChangesAfter.size() + 1 != o.steps.size())
        refuse(std::to_string(o.steps.size()) + " step sizes need " + std::to_string(o.steps.size() - 1) +
               " entries in stepChangesAfter, not " + std::to_string(o.stepChangesAfter.size()) + ".");
    for (std::size_t i = 0; i < o.stepChangesAfter.size(); ++i) {
        const int after = o.stepChangesAfter[i];
        if (after < 1)
            refuse("stepChangesAfter " + std::to_string(after) + " is not a reversal count (1 or more).");
        if (i > 0 && after <= o.stepChangesAfter[i - 1])
            refuse("stepChangesAfter must increase: " + std::to_string(after) + " follows " +
                   std::to_string(o.stepChangesAfter[i - 1]) + ".");
        // A change at or beyond the stopping count would never be reached.
        if (o.stopAfterReversals > 0 && after >= o.stopAfterReversals)
            refuse("The step change after " + std::to_string(after) + " reversals never takes effect: the staircase " +
                   "stops after " + std::to_string(o.stopAfterReversals) + ".");
    }

    // A NaN bound would make every comparison false, so the bound would be silently ignored.
    if (std::isnan(o.minimum) || std::isnan(o.maximum))
        refuse("minimum and maximum must be numbers (leave one unset for no bound).");
    if (o.minimum >= o.maximum)
        refuse("minimum " + text(o.minimum) + " is not below maximum " + text(o.maximum) + ".");
    // A -inf minimum still passes, since it just means no lower bound.
    if (multiplies && o.minimum <= 0 && std::isfinite(o.minimum))
        refuse("minimum " + text(o.minimum) + " is never reached on a " + scale +
               " scale, whose intensities stay above 0; leave it unset or give a positive one.");
    if (o.start < o.minimum || o.start > o.maximum)
        refuse("start " + text(o.start) + " lies outside [" + text(o.minimum) + ", " + text(o.maximum) + "].");

    if (o.stopAfterReversals < 0 || o.stopAfterTrials < 0)
        refuse("stopAfterReversals and stopAfterTrials cannot be negative (0 leaves a rule out).");
    if (o.stopAfterReversals == 0 && o.stopAfterTrials == 0)
        refuse("No stopping rule: set stopAfterReversals, stopAfterTrials or both.");
    if (o.thresholdReversals < 0)
        refuse("thresholdReversals cannot be negative (0 asks for no threshold).");
    if (o.stopAfterReversals > 0 && o.thresholdReversals > o.stopAfterReversals)
        refuse("thresholdReversals " + std::to_string(o.thresholdReversals) + " exceeds the " +
               std::to_string(o.stopAfterReversals) + " reversals the staircase stops after.");
    // A reversal needs a move up and a move down, so n trials give fewer than n reversals.
    if (o.stopAfterReversals == 0 && o.thresholdReversals >= o.stopAfterTrials && o.thresholdReversals > 0)
        refuse("thresholdReversals " + std::to_string(o.thresholdReversals) + " cannot happen within the " +
               std::to_string(o.stopAfterTrials) + " trials the staircase stops after.");
}

void Staircase::refuseResponse(const std::string& response)
{
    refuse("The response " + response + " is neither 0 (wrong) nor 1 (correct).");
}

bool Staircase::finished() const
{
    // A rule set to 0 is off; whichever active rule is reached first ends the run.
    return (options_.stopAfterReversals > 0 && reversals() >= options_.stopAfterReversals) ||
           (options_.stopAfterTrials > 0 && trials() >= options_.stopAfterTrials);
}

double Staircase::stepSize() const { return stepSizeAfter(reversals()); }

double Staircase::stepSizeAfter(int reversals) const
{
    std::size_t i = 0;
    // Counts how many change points have been reached. With steps {0.2, 0.1} and changes {2}, 0 or
    // 1 reversals give 0.2, and 2 or more give 0.1.
    while (i < options_.stepChangesAfter.size() && reversals >= options_.stepChangesAfter[i])
        ++i;
    return options_.steps[i];
}

void Staircase::update(bool correct)
{
    // The finished check runs before anything changes, so a late response is refused and leaves
    // the state as it was.
    if (finished())
        refuse("The staircase has finished (" + std::to_string(trials()) + " trials, " + std::to_string(reversals()) +
               " reversals); it takes no more responses.");
    // Worked out on copies and kept only when the next intensity is good, so a refused update
    // changes nothing.
    int correctInARow = correct ? correctInARow_ + 1 : 0;
    int wrongInARow = correct ? 0 : wrongInARow_ + 1;
    int move = 0;
    // Only one counter can be nonzero, so at most one branch fires. Resetting the counter means
    // the next move needs a fresh run: in 1-up-2-down, two correct answers step down and a single
    // wrong answer steps up.
    if (correctInARow == options_.down) {
        move = -1;
        correctInARow = 0;
    } else if (wrongInARow == options_.up) {
        move = +1;
        wrongInARow = 0;
    }

    // A step counts as a reversal only against the last actual step, so trials without a move do
    // not break a direction.
    const bool reversal = move != 0 && lastMove_ != 0 && move != lastMove_;
    double next = intensity_;
    if (move != 0) {
        // A size change takes effect from the reversal that triggers it.
        const double step = reversal ? stepSizeAfter(reversals() + 1) : stepSize();
        switch (options_.scale) {
        case Scale::linear: next = intensity_ + move * step; break;
        case Scale::log: next = intensity_ * std::pow(10.0, move * step); break;
        // A dB step of 6 down multiplies by 10^-0.3, about 0.501.
        case Scale::dB: next = intensity_ * std::pow(10.0, move * step / 20); break;
        }
        // Clamping comes before the finiteness test, so finite bounds always keep next finite.
        next = std::clamp(next, options_.minimum, options_.maximum);
        // Only an unbounded staircase driven to the ends of the doubles gets here.
        if (!std::isfinite(next) || (options_.scale != Scale::linear && !(next > 0)))
            refuse("The next intensity (" + text(next) + ") leaves the finite numbers" +
                   std::string(options_.scale != Scale::linear ? " above 0" : "") + "; set minimum and maximum.");
    }

    // Records the intensity at which this answer was given, before the move; a reversal's
    // intensity is that one too.
    history_.push_back({intensity_, correct, reversal});
    if (reversal)
        reversalIntensities_.push_back(intensity_);
    // Updated only on a move, so lastMove_ keeps the last real direction.
    if (move != 0)
        lastMove_ = move;
    correctInARow_ = correctInARow;
    wrongInARow_ = wrongInARow;
    intensity_ = next;
}

double Staircase::threshold() const
{
    const int k = options_.thresholdReversals;
    if (k == 0)
        refuse("No threshold was asked for: set thresholdReversals.");
    if (reversals() < k)
        refuse("The threshold needs the last " + std::to_string(k) + " reversals; there have been " +
               std::to_string(reversals()) + ".");
    // reversals() >= k was checked above, so this iterator stays within the vector.
    const auto last = reversalIntensities_.end() - k;
    double sum = 0;
    if (options_.scale == Scale::linear) {
        for (auto it = last; it != reversalIntensities_.end(); ++it)
            sum += *it;
        return sum / k;
    }
    for (auto it = last; it != reversalIntensities_.end(); ++it)
        sum += std::log10(*it);
    // A geometric mean: reversals at 0.1 and 0.4 average -0.699 in log10 and return 0.2.
    return std::pow(10.0, sum / k);
}

} // namespace Lumidraft
