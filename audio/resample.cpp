// The resampler sounds go through once, when they are made: a windowed sinc (Blackman-Harris, 32
// zero crossings a side) read from a table with linear interpolation between its points. Its pass
// band reaches 95 % of the lower rate's Nyquist frequency; what lies above is attenuated by more
// than 90 dB, so no alias of a high tone lands in the audible band of the new rate.
#include "audio/sound_data.h"

#include <cmath>
#include <numeric>

namespace Lumidraft::audio {

namespace {

constexpr int zeroCrossings = 32;
constexpr int tablePoints = 512; // per zero crossing
constexpr double pi = 3.14159265358979323846;

const std::vector<double>& kernelTable()
{
    static const std::vector<double> table = [] {
        std::vector<double> t(static_cast<std::size_t>(zeroCrossings * tablePoints + 2));
        for (std::size_t i = 0; i < t.size(); ++i) {
            const double x = static_cast<double>(i) / tablePoints; // in zero crossings
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            // Blackman-Harris over [-zeroCrossings, zeroCrossings], centred at 0.
            const double u = 0.5 + 0.5 * x / zeroCrossings;
            const double w = u >= 1.0 ? 0.0
                                      : 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) -
                                            0.01168 * std::cos(6 * pi * u);
            t[i] = sinc * w;
        }
        return t;
    }();
    return table;
}

double kernel(double x) // x in zero crossings, any sign
{
    x = std::fabs(x) * tablePoints;
    const auto i = static_cast<std::size_t>(x);
    const auto& t = kernelTable();
    if (i + 1 >= t.size())
        return 0.0;
    const double f = x - static_cast<double>(i);
    return t[i] + f * (t[i + 1] - t[i]);
}

} // namespace

std::vector<float> resample(const std::vector<float>& samples, int channels, int from, int to)
{
    if (from == to || samples.empty() || channels <= 0)
        return samples;
    const std::int64_t inFrames = static_cast<std::int64_t>(samples.size()) / channels;
    const std::int64_t g = std::gcd(static_cast<std::int64_t>(from), static_cast<std::int64_t>(to));
    const std::int64_t up = to / g, down = from / g;
    // As many output frames as the input lasts.
    const std::int64_t outFrames = (inFrames * up + down - 1) / down;
    const double ratio = static_cast<double>(to) / static_cast<double>(from);
    // Cut-off as a fraction of the input's Nyquist frequency.
    const double cutoff = 0.95 * std::min(1.0, ratio);
    const double halfWidth = zeroCrossings / cutoff; // input frames each side
    std::vector<float> out(static_cast<std::size_t>(outFrames * channels), 0.0f);
    std::vector<double> sum(static_cast<std::size_t>(channels));
    for (std::int64_t n = 0; n < outFrames; ++n) {
        // The output frame's place on the input's frames, exactly: n * down / up.
        const std::int64_t whole = n * down / up;
        const double t = static_cast<double>(whole) + static_cast<double>(n * down - whole * up) / static_cast<double>(up);
        const auto first = static_cast<std::int64_t>(std::ceil(t - halfWidth));
        const auto last = static_cast<std::int64_t>(std::floor(t + halfWidth));
        std::fill(sum.begin(), sum.end(), 0.0);
        for (std::int64_t k = std::max<std::int64_t>(first, 0); k <= last && k < inFrames; ++k) {
            const double h = cutoff * kernel((t - static_cast<double>(k)) * cutoff);
            const float* frame = &samples[static_cast<std::size_t>(k * channels)];
            for (int c = 0; c < channels; ++c)
                sum[static_cast<std::size_t>(c)] += h * frame[c];
        }
        for (int c = 0; c < channels; ++c)
            out[static_cast<std::size_t>(n * channels + c)] = static_cast<float>(sum[static_cast<std::size_t>(c)]);
    }
    return out;
}

} // namespace Lumidraft::audio
