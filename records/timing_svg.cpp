/*
 * Builds an SVG picture of a run's flip intervals as a single string, then writes it out whole.
 * timingSvg first picks one millisecond range, yMax, that the trace and the histogram share. The
 * range is the largest of twice the refresh period, the longest finite interval and 1 ms, plus 10%
 * headroom, rounded up to a multiple of a 1-2-5 grid step. The trace comes next, then a red circle
 * on each flip that missed refreshes, the dashed period line, and a histogram with square-root bar
 * heights. The helpers in the unnamed namespace only format numbers, escape text and emit text and
 * line elements.
 */
#include "records/timing_svg.h"

#include "files/raw_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace Lumidraft::files {

namespace {

constexpr double width = 1000, height = 700;
// The trace, then the histogram below it, in picture pixels.
constexpr double plotLeft = 70, plotRight = 970, traceTop = 60, traceBottom = 380;
constexpr double histTop = 450, histBottom = 640;

// 1, 2 or 5 times a power of ten, at least `raw`.
double niceStep(double raw)
{
    // The negated comparison also catches NaN, alongside zero and negative steps; those and
    // infinity all fall back to a 1 ms step.
    if (!(raw > 0) || !std::isfinite(raw))
        return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // For example, raw 4.4 gives power 1 and step 5, and raw 0.3 gives power 0.1 and step 0.5.
    for (const double m : {1.0, 2.0, 5.0, 10.0})
        if (m * power >= raw)
            return m * power;
    return 10.0 * power;
}

std::string number(double value, int decimals = 2)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Escapes the four characters that are special in SVG text and attribute values, so a title
// containing them still yields a well-formed file.
void escapeInto(std::string& out, const std::string& text)
{
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(c);
        }
    }
}

// Only content is escaped; extra is pasted in raw after the anchor, so it must begin with a space
// and already be valid attributes.
void text(std::string& out, double x, double y, const std::string& content, const char* anchor = "start",
          const char* extra = "")
{
    out += "<text x=\"" + number(x, 1) + "\" y=\"" + number(y, 1) + "\" text-anchor=\"" + anchor + "\"" + extra + ">";
    escapeInto(out, content);
    out += "</text>\n";
}

// The style goes in unescaped and must be complete attribute text.
void line(std::string& out, double x1, double y1, double x2, double y2, const char* style)
{
    out += "<line x1=\"" + number(x1, 1) + "\" y1=\"" + number(y1, 1) + "\" x2=\"" + number(x2, 1) + "\" y2=\"" +
           number(y2, 1) + "\" " + style + "/>\n";
}

} // namespace

std::string timingSvg(const std::vector<TimingPoint>& points, double periodMs, const std::string& title)
{
    const std::size_t n = points.size();
    double maxInterval = 0.0;
    for (const TimingPoint& p : points)
        if (std::isfinite(p.intervalMs))
            maxInterval = std::max(maxInterval, p.intervalMs);
    // A period that is zero, negative or not finite is treated as absent: it no longer widens the
    // range, and neither period line is drawn.
    const double period = periodMs > 0 && std::isfinite(periodMs) ? periodMs : 0.0;
    // For example, period 16.67 and a longest interval of 50 give 55; the step is niceStep(6.875)
    // = 10, so yMax = ceil(5.5) × 10 = 60.
    const double top = std::max({2.0 * period, maxInterval, 1.0}) * 1.1;
    const double yStep = niceStep(top / 8);
    const double yMax = std::ceil(top / yStep) * yStep;

    // Dividing by n-1 puts the first flip at plotLeft and the last at plotRight; a single flip
    // sits in the middle.
    auto xOf = [&](double i) { return plotLeft + (n > 1 ? i / (n - 1) : 0.5) * (plotRight - plotLeft); };
    auto yOf = [&](double ms) {
        // Non-finite intervals plot at zero, and intervals above yMax sit on the top edge.
        const double clamped = std::clamp(std::isfinite(ms) ? ms : 0.0, 0.0, yMax);
        return traceBottom - clamped / yMax * (traceBottom - traceTop);
    };

    std::string out;
    out.reserve(4096 + n * 24);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + number(width, 0) + "\" height=\"" +
           number(height, 0) + "\" viewBox=\"0 0 " + number(width, 0) + " " + number(height, 0) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    out += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    text(out, width / 2, 24, title.empty() ? "Frame intervals" : title, "middle", " font-size=\"14\"");

    // Trace axes and grid.
    text(out, plotLeft, traceTop - 10, "Interval of each flip (ms)");
    // The half-step slack lets the grid line at yMax be drawn despite rounding in the repeated
    // additions; the histogram's ticks below reuse the same loop.
    for (double v = 0; v <= yMax + yStep / 2; v += yStep) {
        line(out, plotLeft, yOf(v), plotRight, yOf(v), "stroke=\"#e4e4e4\"");
        text(out, plotLeft - 6, yOf(v) + 4, number(v, yStep < 1 ? 1 : 0), "end");
    }
    line(out, plotLeft, traceBottom, plotRight, traceBottom, "stroke=\"black\"");
    line(out, plotLeft, traceTop, plotLeft, traceBottom, "stroke=\"black\"");
    text(out, plotLeft, traceBottom + 16, "1", "middle");
    text(out, plotRight, traceBottom + 16, std::to_string(n), "middle");
    text(out, (plotLeft + plotRight) / 2, traceBottom + 30, "flip", "middle");

    // The intervals: a line through every flip, or, with more flips than pixel columns, each
    // column's lowest-to-highest stroke, so that no single long interval is hidden.
    const std::size_t columns = static_cast<std::size_t>(plotRight - plotLeft);
    // With 900 pixel columns, up to 1800 flips are drawn as one polyline; more than that become
    // 900 vertical strokes.
    if (n > 0 && n <= 2 * columns) {
        out += "<polyline fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1\" points=\"";
        for (std::size_t i = 0; i < n; ++i) {
            out += number(xOf(static_cast<double>(i)), 1) + "," + number(yOf(points[i].intervalMs), 1);
            out.push_back(' ');
        }
        out += "\"/>\n";
    } else if (n > 0) {
        out += "<path fill=\"none\" stroke=\"#1f5fbf\" stroke-width=\"1\" d=\"";
        for (std::size_t c = 0; c < columns; ++c) {
            // Column c covers flips c·n/columns up to (c+1)·n/columns; with n = 2000, column 0
            // takes flips 0–1 and column 1 takes flips 2–3. The max keeps each range at least one
            // flip long.
            const std::size_t from = c * n / columns, to = std::max(from + 1, (c + 1) * n / columns);
            double lo = points[from].intervalMs, hi = lo;
            for (std::size_t i = from; i < to; ++i) {
                lo = std::min(lo, points[i].intervalMs);
                hi = std::max(hi, points[i].intervalMs);
            }
            const double x = plotLeft + c + 0.5;
            out += 'M';
            out += number(x, 1);
            out += ' ';
            out += number(yOf(lo), 1);
            out += 'V';
            // SVG y grows downward, so subtracting 0.5 extends the stroke upward; a column whose
            // lowest and highest intervals match still shows a half-pixel mark.
            out += number(yOf(hi) - 0.5, 1);
        }
        out += "\"/>\n";
    }

    // Missed refreshes: a red mark on each flip that missed, sized by how many.
    std::size_t missedFlips = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (points[i].missed <= 0)
            continue;
        ++missedFlips;
        // One missed refresh gives radius 3.5 and four give 6.5; five or more are capped at 7.
        const double r = std::min(2.5 + points[i].missed, 7.0);
        out += "<circle cx=\"" + number(xOf(static_cast<double>(i)), 1) + "\" cy=\"" +
               number(yOf(points[i].intervalMs), 1) + "\" r=\"" + number(r, 1) +
               "\" fill=\"none\" stroke=\"#d11\" stroke-width=\"1.5\"><title>flip " + std::to_string(i + 1) + ": " +
               std::to_string(points[i].missed) + " missed, " + number(points[i].intervalMs) + " ms</title></circle>\n";
    }
    // The refresh period over the trace, its label haloed so the trace does not hide it.
    if (period > 0) {
        line(out, plotLeft, yOf(period), plotRight, yOf(period),
             "stroke=\"#2a7d2a\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
        text(out, plotRight - 4, yOf(period) - 7, "refresh period " + number(period) + " ms", "end",
             " fill=\"#2a7d2a\" stroke=\"white\" stroke-width=\"3\" paint-order=\"stroke\"");
    }
    text(out, plotRight, traceTop - 10, std::to_string(missedFlips) + " flips with missed refreshes (red)", "end",
         " fill=\"#d11\"");

    // Histogram over the same millisecond range as the trace.
    const double binWidth = niceStep(yMax / 150);
    // With yMax 60 the bin width is niceStep(0.4) = 0.5, giving 120 bins.
    const std::size_t bins = static_cast<std::size_t>(std::ceil(yMax / binWidth));
    std::vector<std::size_t> counts(bins, 0);
    for (const TimingPoint& p : points) {
        if (!std::isfinite(p.intervalMs))
            continue;
        const double v = std::clamp(p.intervalMs, 0.0, yMax);
        // The min puts an interval equal to yMax into the last bin rather than one past the end.
        counts[std::min(bins - 1, static_cast<std::size_t>(v / binWidth))]++;
    }
    const std::size_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    auto hx = [&](double ms) { return plotLeft + ms / yMax * (plotRight - plotLeft); };
    text(out, plotLeft, histTop - 10,
         "Histogram of intervals (ms), bins of " + number(binWidth, binWidth < 1 ? 2 : 0) + " ms; tallest " +
             std::to_string(most) + " flips");
    for (std::size_t b = 0; b < bins; ++b) {
        if (counts[b] == 0)
            continue;
        // Square-root height, so a handful of late flips still shows beside thousands on time.
        const double h = most ? std::sqrt(static_cast<double>(counts[b]) / most) * (histBottom - histTop) : 0.0;
        // Each bar is one bin's width in pixels less a 0.5-pixel gap, but never narrower than 1
        // pixel.
        out += "<rect x=\"" + number(hx(b * binWidth), 1) + "\" y=\"" + number(histBottom - h, 1) + "\" width=\"" +
               number(std::max(1.0, hx(binWidth) - plotLeft - 0.5), 1) + "\" height=\"" + number(h, 1) +
               "\" fill=\"#1f5fbf\"><title>" + number(b * binWidth) + " to " + number((b + 1) * binWidth) + " ms: " +
               std::to_string(counts[b]) + "</title></rect>\n";
    }
    line(out, plotLeft, histBottom, plotRight, histBottom, "stroke=\"black\"");
    for (double v = 0; v <= yMax + yStep / 2; v += yStep)
        text(out, hx(v), histBottom + 16, number(v, yStep < 1 ? 1 : 0), "middle");
    if (period > 0)
        line(out, hx(period), histTop, hx(period), histBottom,
             "stroke=\"#2a7d2a\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
    text(out, (plotLeft + plotRight) / 2, histBottom + 32, "interval (ms); bar height grows with the square root of the count",
         "middle");
    out += "</svg>\n";
    return out;
}

bool writeTimingSvg(const std::string& path, const std::vector<TimingPoint>& points, double periodMs,
                    const std::string& title, std::string& reason)
{
    // The reason string is filled in by replaceWholeFile when the write fails.
    return replaceWholeFile(path, timingSvg(points, periodMs, title), reason);
}

} // namespace Lumidraft::files
