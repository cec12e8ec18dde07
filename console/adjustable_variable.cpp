#include "console/adjustable_variable.h"

#include "core/numeric.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace Lumidraft {

namespace {

// Truncation toward zero; a NaN gives 0 and values beyond int saturate instead of overflowing.
int toStep(double s, int)
{
    return detail::truncateToInt(s);
}

double toStep(double s, double) { return s; }

// The candidate value one step away, or false when it cannot be represented (an int overflow
// is refused like a value outside the range).
bool candidate(int value, int s, int direction, int& out)
{
    const std::int64_t wide = static_cast<std::int64_t>(value) + direction * static_cast<std::int64_t>(s);
    if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(wide);
    return true;
}

// Digits after the point in the shortest text that reads back as x (0.05 -> 2, 0.3 -> 1,
// 1e-7 -> 7); more than 15 when x has no short decimal form.
int decimalsOf(double x)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed);
    if (error != std::errc())
        return 99;
    const char* point = std::find(text, end, '.');
    return point == end ? 0 : static_cast<int>(end - point - 1);
}

// The value one step away as decimal arithmetic gives it: a step of 0.1 from 0.3 lands on 0.2,
// then 0.1, then exactly 0, and from 0.2 steps of 0.05 reach exactly 1, where plain sums drift
// (0.09999999999999998, 0.9999999999999999) and never reach the range's ends. Values or steps
// without a short decimal form (more than 15 digits) are summed as they are.
bool candidate(double value, double s, int direction, double& out)
{
    out = direction > 0 ? value + s : value - s;
    const int digits = std::max(decimalsOf(value), decimalsOf(s));
    if (!std::isfinite(out) || digits > 15)
        return true;
    static constexpr double powersOfTen[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const double scale = powersOfTen[digits];
    const double scaled = std::round(out * scale);
    // Whole numbers up to 2^53 are exact, and so is the one division that brings them back.
    if (std::fabs(scaled) < 9007199254740992.0)
        out = scaled / scale;
    return true;
}

} // namespace

template <typename T>
void Adjustable<T>::setRange(const Range& other)
{
    range.lower = other.lower;
    range.upper = other.upper;
}

template <typename T>
void Adjustable<T>::setShiftStep(double s)
{
    shiftStep = toStep(s, T{});
}

template <typename T>
void Adjustable<T>::setStep(double s)
{
    step = toStep(s, T{});
}

template <typename T>
void Adjustable<T>::move(bool shiftHeld, int direction)
{
    const T s = shiftHeld ? shiftStep : step;
    T next{};
    if (candidate(*value, s, direction, next) && range.includes(static_cast<double>(next)))
        *value = next;
}

template <typename T>
void Adjustable<T>::increment(bool shiftHeld)
{
    move(shiftHeld, +1);
}

template <typename T>
void Adjustable<T>::decrement(bool shiftHeld)
{
    move(shiftHeld, -1);
}

template class Adjustable<int>;
template class Adjustable<double>;

} // namespace Lumidraft
