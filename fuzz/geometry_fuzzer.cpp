// Ranges, colours, points and rectangles with hostile numbers: chains must store the ends they
// name, includes and the integer queries must agree with each other, colours must stay in [0, 1]
// (or NaN) whatever the gamma, and rectangle setters and clipping must keep their edges ordered
// and inside both rectangles, or refuse and change nothing.
#include "fuzz_input.h"

#include "core/exception.h"
#include "geometry/color.h"
#include "geometry/point.h"
#include "geometry/range.h"
#include "geometry/rectangle.h"

#include <cmath>
#include <cstring>

using namespace Lumidraft;
using fuzz::Input;

namespace {

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Checks one end of a range: its kind, its relation, and for a VAL end the exact stored bits. An
// open end must hold 0.
void expectBound(const Range::Bound& b, Range::_MINMAX kind, int relation, double value)
{
    LUMIDRAFT_FUZZ_CHECK(b.kind == kind && b.relation == relation);
    if (kind == Range::VAL) LUMIDRAFT_FUZZ_CHECK(sameBits(b.val, value));
    else LUMIDRAFT_FUZZ_CHECK(b.val == 0.0);
}

// Whether x passes the one end, read from the documented meaning of the codes.
bool admitsLower(const Range::Bound& b, double x)
{
    // A MIN end admits every value. The tests are written as negations, so a NaN bound or a NaN x
    // admits.
    if (b.kind == Range::MIN) return true;
    // With LT, a bound of 2 admits 2.5 but not 2; with LE it admits 2 as well.
    return b.relation == Range::LT ? !(b.val >= x) : !(b.val > x);
}
bool admitsUpper(const Range::Bound& b, double x)
{
    if (b.kind == Range::MAX) return true;
    // This mirrors admitsLower: a MAX end admits every value, and with LT a bound of 2 refuses 2.
    return b.relation == Range::LT ? !(x >= b.val) : !(x > b.val);
}

void range(Input& in)
{
    Range r;
    const bool ints = in.flag();
    // ints picks whole numbers, so the int overloads of the chained comparisons are exercised as
    // well as the double ones.
    const double a = ints ? in.integer() : in.real(), b = ints ? in.integer() : in.real();
    const int ia = static_cast<int>(ints ? a : 0), ib = static_cast<int>(ints ? b : 0);
    // There are twelve forms: four ascending chains, two descending chains, four one-sided
    // comparisons, a lone a <= r, and no constraint at all.
    const int form = in.byte() % 12;
    const auto VAL = Range::VAL, MIN = Range::MIN, MAX = Range::MAX;
    const int LE = Range::LE, LT = Range::LT;
    switch (form) {
    case 0: ints ? (ia <= r <= ib) : (a <= r <= b); expectBound(r.lower, VAL, LE, a); expectBound(r.upper, VAL, LE, b); break;
    case 1: ints ? (ia < r < ib) : (a < r < b); expectBound(r.lower, VAL, LT, a); expectBound(r.upper, VAL, LT, b); break;
    case 2: ints ? (ia <= r < ib) : (a <= r < b); expectBound(r.lower, VAL, LE, a); expectBound(r.upper, VAL, LT, b); break;
    case 3: ints ? (ia < r <= ib) : (a < r <= b); expectBound(r.lower, VAL, LT, a); expectBound(r.upper, VAL, LE, b); break;
    // A descending chain names the upper end first, so a becomes the upper end and b the lower.
    case 4: ints ? (ia >= r >= ib) : (a >= r >= b); expectBound(r.lower, VAL, LE, b); expectBound(r.upper, VAL, LE, a); break;
    case 5: ints ? (ia > r > ib) : (a > r > b); expectBound(r.lower, VAL, LT, b); expectBound(r.upper, VAL, LT, a); break;
    case 6: ints ? (r >= ia) : (r >= a); expectBound(r.lower, VAL, LE, a); expectBound(r.upper, MAX, LE, 0); break;
    case 7: ints ? (r > ia) : (r > a); expectBound(r.lower, VAL, LT, a); expectBound(r.upper, MAX, LE, 0); break;
    case 8: ints ? (r <= ia) : (r <= a); expectBound(r.lower, MIN, LE, 0); expectBound(r.upper, VAL, LE, a); break;
    case 9: ints ? (r < ia) : (r < a); expectBound(r.lower, MIN, LE, 0); expectBound(r.upper, VAL, LT, a); break;
    // a <= r on its own, outside any chain, must still set the lower end. Its result is discarded,
    // and only its effect on r is checked.
    case 10: (void)(ints ? (ia <= r) : (a <= r)); expectBound(r.lower, VAL, LE, a); expectBound(r.upper, MAX, LE, 0); break;
    // A Range left untouched must have both ends open: MIN below and MAX above.
    default: expectBound(r.lower, MIN, LE, 0); expectBound(r.upper, MAX, LE, 0); break;
    }

    // Four random values cross-check includes against the two ends read separately.
    for (int k = 0; k < 4; ++k) {
        const double x = in.real();
        LUMIDRAFT_FUZZ_CHECK(r.includes(x) == (admitsLower(r.lower, x) && admitsUpper(r.upper, x)));
    }

    // The integer queries against a search with includes: first(1) is the smallest index from 1
    // that the lower end admits, last(n) the largest up to n that the upper end admits.
    Range lowerOnly, upperOnly;
    // Each end is copied into an otherwise default Range, so includes then tests that end alone.
    lowerOnly.lower = r.lower;
    upperOnly.upper = r.upper;
    // With n = 0 both loops do nothing, so first(1) must exceed 0 and last(0) must be below 1.
    const int n = in.pick(0, 40);
    int low = 0;
    // With a lower end of (VAL, LT, 2.0), the scan stops at 3, and first(1) must be 3.
    for (int i = 1; i <= n && !low; ++i)
        if (lowerOnly.includes(i)) low = i;
    const int first = r.first(1);
    if (low) LUMIDRAFT_FUZZ_CHECK(first == low);
    else LUMIDRAFT_FUZZ_CHECK(first > n);
    int high = 0;
    // With an upper end of (VAL, LE, 7.9) and n = 10, the scan from the top stops at 7, and
    // last(10) must be 7.
    for (int i = n; i >= 1 && !high; --i)
        if (upperOnly.includes(i)) high = i;
    const int last = r.last(n);
    if (high) LUMIDRAFT_FUZZ_CHECK(last == high);
    else LUMIDRAFT_FUZZ_CHECK(last < 1);
    // Whatever the ends hold, the unclipped forms return (saturated) integers without fault.
    (void)r.first();
    (void)r.last();
    try {
        (void)r.lower.value();
        LUMIDRAFT_FUZZ_CHECK(r.lower.kind == VAL);
    } catch (Range::_MINMAX kind) {
        LUMIDRAFT_FUZZ_CHECK(kind == MIN && r.lower.kind == MIN);
    }
}

// NaN passes; only actual numbers are required to lie in [0, 1].
bool component(double c) { return std::isnan(c) || (c >= 0.0 && c <= 1.0); }

void checkColor(const Color& c)
{
    LUMIDRAFT_FUZZ_CHECK(component(c.r) && component(c.g) && component(c.b) && component(c.a));
}

void color(Input& in)
{
    switch (in.byte() % 6) {
    // Cases 0 to 3 cover the constructor overloads with out-of-range arguments: doubles in [-1,
    // 2], arbitrary integers, floats, and the one-argument form.
    case 0: checkColor(Color(in.real(-1, 2), in.real(-1, 2), in.real(-1, 2), in.real(-1, 2))); break;
    case 1: checkColor(Color(in.integer(), in.integer(), in.integer(), in.integer())); break;
    case 2: checkColor(Color(static_cast<float>(in.real(-1, 2)), static_cast<float>(in.real(-1, 2)),
                             static_cast<float>(in.real(-1, 2)))); break;
    case 3: checkColor(Color(in.real(-1, 2))); break;
    case 4: {
        Color c(in.real(-1, 2));
        // set returns the colour, so the value checked is the one just set.
        checkColor(c.set(in.integer(), in.integer(), in.integer()));
        checkColor(c.set(static_cast<float>(in.real(-1, 2))));
        // Arithmetic may leave [0, 1] but never faults.
        const Color sum = c + Color(in.real(-1, 2)) - Color(in.integer());
        (void)sum;
        break;
    }
    default: {
        const double g[3] = {in.real(0, 4), in.real(0, 4), in.real(0, 4)};
        const Color before(0.5, 0.25, 0.75);
        bool valid = true;
        // A gamma is expected to be accepted only when every value is positive, finite and has a
        // finite reciprocal, so a subnormal whose reciprocal overflows counts as invalid.
        for (double x : g) valid = valid && x > 0.0 && std::isfinite(x) && std::isfinite(1.0 / x);
        try {
            Color::setGamma(g[0], g[1], g[2]);
            LUMIDRAFT_FUZZ_CHECK(valid);
        } catch (const Exception&) {
            LUMIDRAFT_FUZZ_CHECK(!valid);
            const Color after(0.5, 0.25, 0.75);
            // A colour built after a refused setGamma must equal one built before it.
            LUMIDRAFT_FUZZ_CHECK(before == after); // the gamma in force is kept
        }
        checkColor(Color::gray);
        const Color grey(0.5);
        // Color::gray must match Color(0.5) in red and green under whatever gamma is now in force.
        LUMIDRAFT_FUZZ_CHECK(sameBits(Color::gray.r, grey.r) && sameBits(Color::gray.g, grey.g));
        checkColor(Color(in.real(-1, 2), in.real(-1, 2), in.real(-1, 2)));
        break;
    }
    }
}

bool ordered(const Rectangle& r)
{
    // Edges count as ordered when any of them is NaN, since NaN cannot be compared. Otherwise left
    // <= right and top <= bottom must hold.
    const bool anyNaN = std::isnan(r.left) || std::isnan(r.top) || std::isnan(r.right) || std::isnan(r.bottom);
    return anyNaN || (r.left <= r.right && r.top <= r.bottom);
}

void rectangle(Input& in)
{
    const double l = in.real(), t = in.real(), r = in.real(), b = in.real();
    Rectangle rect;
    try {
        // The four-edge constructor must accept exactly when width and height are positive. On
        // refusal, set takes the same edges, and either way the result must be ordered.
        rect = Rectangle(l, t, r, b);
        LUMIDRAFT_FUZZ_CHECK(r - l > 0 && b - t > 0);
    } catch (const Exception&) {
        LUMIDRAFT_FUZZ_CHECK(!(r - l > 0 && b - t > 0));
        rect.set(l, t, r, b);
    }
    LUMIDRAFT_FUZZ_CHECK(ordered(rect));
    try {
        const double w = in.real(), h = in.real();
        // The size constructor must place an accepted rectangle at the origin. A refusal needs no
        // further check.
        const Rectangle sized(w, h);
        LUMIDRAFT_FUZZ_CHECK(w > 0 && h > 0);
        LUMIDRAFT_FUZZ_CHECK(sized.left == 0.0 && sized.top == 0.0);
    } catch (const Exception&) {
    }

    switch (in.byte() % 5) {
    case 0: rect.shift(in.real(), in.real()); LUMIDRAFT_FUZZ_CHECK(ordered(rect)); break;
    // centerAt and resize are only required not to fault.
    case 1: rect.centerAt(in.real(), in.real()); break;
    case 2: rect.resize(in.real(), in.real()); break;
    case 3: rect.set(Point(in.real(), in.real()), Point(in.real(), in.real())); LUMIDRAFT_FUZZ_CHECK(ordered(rect)); break;
    default: {
        Rectangle other;
        // set orders the edges it is given, but other may still hold NaN or infinite edges.
        other.set(in.real(), in.real(), in.real(), in.real());
        const Rectangle before = rect;
        try {
            rect.clip(other);
            // The result lies inside both, when the edges are numbers.
            LUMIDRAFT_FUZZ_CHECK(ordered(rect));
            // Containment is checked only when both rectangles have number edges. A sum is NaN
            // when any edge is NaN, or when infinities of both signs meet.
            if (ordered(before) && !std::isnan(before.left + before.right + before.top + before.bottom) &&
                !std::isnan(other.left + other.right + other.top + other.bottom)) {
                LUMIDRAFT_FUZZ_CHECK(rect.left >= before.left && rect.left >= other.left);
                LUMIDRAFT_FUZZ_CHECK(rect.right <= before.right && rect.right <= other.right);
                LUMIDRAFT_FUZZ_CHECK(rect.top >= before.top && rect.top >= other.top);
                LUMIDRAFT_FUZZ_CHECK(rect.bottom <= before.bottom && rect.bottom <= other.bottom);
            }
        } catch (const Exception&) {
            // A refused clip must leave every edge exactly as before, bit for bit.
            LUMIDRAFT_FUZZ_CHECK(sameBits(rect.left, before.left) && sameBits(rect.top, before.top) &&
                                 sameBits(rect.right, before.right) && sameBits(rect.bottom, before.bottom));
        }
        break;
    }
    }
    (void)rect.getWidth();
    (void)rect.getHeight();
    (void)rect.getCenter();
    Point p(in.real(), in.real());
    // The Point setters chain, each one acting on the same point.
    p.shift(in.real(), in.real()).setX(in.real()).setY(in.real());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    int steps = 0;
    // At most 64 steps run per input, and one byte picks the subject of each step.
    while (!in.empty() && steps++ < 64) {
        switch (in.byte() % 3) {
        case 0: range(in); break;
        case 1: color(in); break;
        default: rectangle(in); break;
        }
    }
    // The gamma is process-wide: every input starts from gamma 1.
    Color::setGamma(1.0, 1.0, 1.0);
    return 0;
}
