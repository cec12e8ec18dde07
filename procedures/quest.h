// Quest: Watson and Pelli's Bayesian adaptive procedure for a threshold. The threshold T is a
// log10 intensity (e.g. log10 contrast); the observer is modelled by a Weibull function of the
// log10 intensity x,
//     P(correct | x, T) = delta gamma + (1 - delta) (1 - (1 - gamma) exp(-10^(beta (x - T + epsilon))))
// with epsilon set so that P(correct | T, T) = pThreshold. The posterior over T lives on an
// explicit grid (grid(), posterior()): priorMean +- range / 2 in steps of grain, starting from a
// Gaussian prior. Each update adds the response's log likelihood and renormalises in the log
// domain, so no run, however long, drives the posterior to zeros.
//     Quest quest({.priorMean = std::log10(0.1), .priorSd = 1});
//     for (int trial = 0; trial < 40; ++trial) {
//         const double x = quest.next();                    // log10 contrast
//         quest.update(x, runTrial(std::pow(10.0, x)));     // the intensity actually shown
//     }
//     const double threshold = quest.mean();
// Options are a struct with designated initializers (in the order below), checked when built.
#pragma once

#include <concepts>
#include <limits>
#include <string>
#include <vector>

namespace Lumidraft {

class Quest {
public:
    // Where next() places the trial: the posterior's mean (the default: in simulations its runs
    // end with the smallest spread), a quantile of it, or its mode.
    class Placement {
    public:
        enum class Kind { quantile, mean, mode };
        static Placement quantile(double fraction) { return Placement(Kind::quantile, fraction); }
        static Placement mean() { return Placement(Kind::mean, 0); }
        static Placement mode() { return Placement(Kind::mode, 0); }
        Kind kind() const { return kind_; }
        double fraction() const { return fraction_; }

    private:
        Placement(Kind kind, double fraction) : kind_(kind), fraction_(fraction) {}
        Kind kind_;
        double fraction_;
    };

    struct Options {
        double priorMean = std::numeric_limits<double>::quiet_NaN(); // log10 threshold guess (required)
        double priorSd = std::numeric_limits<double>::quiet_NaN();   // its SD in log10 units (required)
        double pThreshold = 0.82; // the proportion correct that defines the threshold
        double beta = 3.5;        // the Weibull's steepness
        double delta = 0.01;      // the fraction of trials on which the observer only guesses
        double gamma = 0.5;       // the proportion correct of guessing: 0.5 in two-alternative choice
        double grain = 0.01;      // the grid's step, log10 units
        double range = 5;         // the grid's width, log10 units, a whole number of grains
        Placement placement = Placement::mean();
    };

    // One update as given: the intensity shown (log10) and the answer.
    struct Record {
        double intensity;
        bool correct;
    };

    // Raises Exception (Quest, "ARGUMENT ERROR") naming the option that is missing, out of range
    // or contradicts another.
    explicit Quest(const Options& options);

    // The log10 intensity for the next trial, by the placement chosen.
    double next() const;
    // Adds one trial: the log10 intensity shown and whether the answer was correct. A NaN or
    // infinite intensity raises Exception, and so does an answer impossible under every
    // threshold on the grid (a miss with delta = 0 or a hit with gamma = 0, at intensities so
    // far off that even the log likelihood overflows); the posterior is then unchanged.
    void update(double intensity, bool correct);
    // 0 (wrong) or 1 (correct) from code that counts answers; any other number raises Exception.
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    void update(double intensity, T response)
    {
        if (response != 0 && response != 1)
            refuseResponse(std::to_string(response));
        update(intensity, response == 1);
    }
    template <std::floating_point T>
    void update(double, T) = delete; // a real is no answer

    // The posterior's mean, standard deviation, mode (the most probable grid point) and
    // quantiles (each grid point's probability spread over its grain), all log10.
    double mean() const;
    double sd() const;
    double mode() const;
    double quantile(double fraction) const;

    // The model's P(correct) at log10 intensity x for the threshold t.
    double probabilityCorrect(double x, double t) const;
    // epsilon of the model above.
    double epsilon() const { return epsilon_; }

    // The grid of thresholds, low to high, and the posterior probability of each (summing to 1).
    const std::vector<double>& grid() const { return grid_; }
    std::vector<double> posterior() const;
    // The log posterior, less its maximum (0 at the mode).
    const std::vector<double>& logPosterior() const { return logPosterior_; }

    int trials() const { return static_cast<int>(history_.size()); }
    const std::vector<Record>& history() const { return history_; }
    const Options& options() const { return options_; }

private:
    [[noreturn]] static void refuseResponse(const std::string& response);
    void check() const;
    double logLikelihood(double x, double t, bool correct) const;
    void refresh(); // the normalised posterior and its moments, after a change

    Options options_;
    double epsilon_ = 0;
    std::vector<double> grid_;
    std::vector<double> logPosterior_;
    std::vector<double> weights_; // exp(logPosterior_), not normalised
    double total_ = 0;            // their sum
    double mean_ = 0;
    double sd_ = 0;
    std::size_t mode_ = 0;
    std::vector<Record> history_;
};

} // namespace Lumidraft
