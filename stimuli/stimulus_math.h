// Rules the shader-drawn stimuli share, kept in one place so that every stimulus covers and
// orients alike. Internal to stimuli/.
#pragma once

#include <cmath>

namespace Lumidraft::detail {

// The pixels a box of this size centred on `centre` covers along one axis, integers naming pixel
// centres: first <= i < end, that is centre - size / 2 <= i < centre + size / 2.
struct PixelSpan {
    double first;
    double end;
};

inline PixelSpan pixelSpan(double centre, double size)
{
    return {std::ceil(centre - size / 2.0), std::ceil(centre + size / 2.0)};
}

// Cosine and sine of an angle in degrees, exact at the multiples of 90 degrees, where a radian
// conversion would leave a residue of about 1e-16 that can tip a square wave's edge over a pixel.
inline void cosSinDegrees(double degrees, double& c, double& s)
{
    double turn = std::fmod(degrees, 360.0);
    if (turn < 0.0)
        turn += 360.0;
    if (turn == 0.0) {
        c = 1.0, s = 0.0;
    } else if (turn == 90.0) {
        c = 0.0, s = 1.0;
    } else if (turn == 180.0) {
        c = -1.0, s = 0.0;
    } else if (turn == 270.0) {
        c = 0.0, s = -1.0;
    } else {
        const double radians = turn * (3.14159265358979323846 / 180.0);
        c = std::cos(radians);
        s = std::sin(radians);
    }
}

// The fractional part, in [0, 1).
inline double fractionOf(double x)
{
    const double f = x - std::floor(x);
    return f < 1.0 ? f : 0.0;
}

} // namespace Lumidraft::detail
