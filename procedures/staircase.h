// Staircase: an n-up/m-down adaptive procedure. After `down` correct answers in a row the
// intensity steps down, after `up` wrong answers in a row it steps up; 1-up-2-down settles where
// 70.7 % of answers are correct, 1-up-3-down at 79.4 %. The options are a struct with designated
// initializers (written in the order below), so a mistyped option does not compile, and every
// value is checked when the staircase is made:
//     Staircase stairs({.start = 0.5, .up = 1, .down = 2, .scale = Staircase::Scale::log,
//                       .steps = {0.2, 0.1}, .stepChangesAfter = {2}, .maximum = 1,
//                       .stopAfterReversals = 12, .thresholdReversals = 8});
//     while (!stairs.finished()) {
//         const bool correct = runTrial(stairs.intensity());
//         stairs.update(correct);
//     }
//     const double threshold = stairs.threshold();
#pragma once

#include <concepts>
#include <limits>
#include <string>
#include <vector>

namespace Lumidraft {

class Staircase {
public:
    // How a step changes the intensity: linear adds or subtracts the step; log multiplies or
    // divides by 10^step (steps in log10 units); dB by 10^(step / 20) (steps in decibels of an
    // amplitude such as contrast). Log and dB staircases keep intensities above 0.
    enum class Scale { linear, log, dB };

    struct Options {
        double start = std::numeric_limits<double>::quiet_NaN(); // the first intensity (required)
        int up = 0;   // wrong answers in a row that step up (required, 1 or more)
        int down = 0; // correct answers in a row that step down (required, 1 or more)
        Scale scale = Scale::linear;
        std::vector<double> steps = {}; // the first step size, then the size after each change (required)
        // The reversal counts after which the next size in `steps` takes over, increasing; one
        // fewer than the steps.
        std::vector<int> stepChangesAfter = {};
        double minimum = -std::numeric_limits<double>::infinity(); // bounds the intensity stays in
        double maximum = std::numeric_limits<double>::infinity();
        int stopAfterReversals = 0; // at least one of the two stopping rules (0: not this rule)
        int stopAfterTrials = 0;
        int thresholdReversals = 0; // threshold() is the mean of this many last reversals (0: none)
    };

    // One trial as it happened: the intensity shown, the answer, and whether this answer turned
    // the staircase's direction (the intensity shown is then a reversal).
    struct Record {
        double intensity;
        bool correct;
        bool reversal;
    };

    // Raises Exception (Staircase, "ARGUMENT ERROR") naming the option that is missing, out of
    // range or contradicts another.
    explicit Staircase(const Options& options);

    // The intensity to show next.
    double intensity() const { return intensity_; }
    // The answer to the trial shown at intensity(). Raises Exception after the staircase finished.
    void update(bool correct);
    // 0 (wrong) or 1 (correct) from code that counts answers; any other number raises Exception.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void update(T response)
    {
        if (response != 0 && response != 1)
            refuseResponse(std::to_string(response));
        update(response == 1);
    }
    // A real is no answer (a probability or a time passed by mistake): it does not compile.
    template <std::floating_point T>
    void update(T) = delete;

    bool finished() const;
    int trials() const { return static_cast<int>(history_.size()); }
    int reversals() const { return static_cast<int>(reversalIntensities_.size()); }
    const std::vector<Record>& history() const { return history_; }
    const std::vector<double>& reversalIntensities() const { return reversalIntensities_; }
    // The step size the next move takes.
    double stepSize() const;

    // The mean of the last thresholdReversals reversal intensities: arithmetic on a linear
    // scale, geometric on log and dB scales (the mean of the steps' own units). Raises Exception
    // when thresholdReversals was not set or fewer reversals happened.
    double threshold() const;

    const Options& options() const { return options_; }

private:
    [[noreturn]] static void refuseResponse(const std::string& response);
    void check() const;
    double stepSizeAfter(int reversals) const;

    Options options_;
    double intensity_;
    int correctInARow_ = 0;
    int wrongInARow_ = 0;
    int lastMove_ = 0; // -1 down, +1 up, 0 none yet
    std::vector<Record> history_;
    std::vector<double> reversalIntensities_;
};

} // namespace Lumidraft
