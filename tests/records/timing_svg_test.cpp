// The timing log's picture, read back by value: every flip's interval where the trace puts it,
// every flip that missed marked at its place with its count, the refresh period's line at the
// period, the histogram's bars counting the intervals in their ranges, the summary as the title.
#include "records/timing_svg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace Lumidraft::files {
namespace {

// The picture's fixed frame (the plot's corners), as the picture's own axes show it.
constexpr double plotLeft = 70, plotRight = 970, traceTop = 60, traceBottom = 380;

std::vector<double> numbersIn(const std::string& text)
{
    std::vector<double> values;
    static const std::regex number(R"(-?[0-9]+(\.[0-9]+)?)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it)
        values.push_back(std::stod(it->str()));
    return values;
}

// The millisecond value of a trace y, read off the picture's own labelled grid lines: the
// labels "0" and the top one give the scale.
struct Scale {
    double yMax;
    double ms(double y) const { return (traceBottom - y) / (traceBottom - traceTop) * yMax; }
};

Scale scaleOf(const std::string& svg)
{
    // The grid labels are the texts right-aligned at x = plotLeft - 6.
    static const std::regex label(R"re(<text x="64\.0" y="([0-9.]+)" text-anchor="end">([0-9.]+)</text>)re");
    double top = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), label); it != std::sregex_iterator(); ++it)
        top = std::max(top, std::stod((*it)[2].str()));
    return {top};
}

TEST(TimingSvg, ShowsEveryIntervalMissAndCountAtItsValue)
{
    const double period = 1000.0 / 60;
    std::vector<TimingPoint> points;
    for (int i = 0; i < 300; ++i) {
        TimingPoint p{period + 0.01 * (i % 7) - 0.03, 0};
        if (i == 40 || i == 41 || i == 200)
            p = {2 * period, 1};
        if (i == 250)
            p = {3 * period + 0.4, 2};
        points.push_back(p);
    }
    const std::string svg = timingSvg(points, period, "Lumidraft: 300 flips at 60.00 Hz");
    const Scale scale = scaleOf(svg);
    ASSERT_GT(scale.yMax, 3 * period);
    const double msPerPixel = scale.yMax / (traceBottom - traceTop);

    // The title.
    EXPECT_NE(svg.find(">Lumidraft: 300 flips at 60.00 Hz</text>"), std::string::npos);

    // The trace: one point per flip, evenly from the first column to the last, at its interval.
    const std::size_t at = svg.find("<polyline");
    ASSERT_NE(at, std::string::npos);
    const std::size_t from = svg.find("points=\"", at) + 8;
    const std::vector<double> xy = numbersIn(svg.substr(from, svg.find('"', from) - from));
    ASSERT_EQ(xy.size(), 2 * points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(xy[2 * i], plotLeft + i * (plotRight - plotLeft) / (points.size() - 1), 0.051) << i;
        EXPECT_NEAR(scale.ms(xy[2 * i + 1]), points[i].intervalMs, msPerPixel * 0.051 + 1e-9) << i;
    }

    // The misses: a mark per flip that missed, at that flip, saying its count and interval.
    static const std::regex mark(
        R"re(<circle cx="([0-9.]+)" cy="([0-9.]+)" r="[0-9.]+"[^>]*><title>flip ([0-9]+): ([0-9]+) missed, ([0-9.]+) ms</title>)re");
    std::vector<int> marked;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator(); ++it) {
        const int flip = std::stoi((*it)[3].str());
        marked.push_back(flip);
        const TimingPoint& p = points[flip - 1];
        EXPECT_EQ(std::stoi((*it)[4].str()), p.missed) << flip;
        EXPECT_NEAR(std::stod((*it)[5].str()), p.intervalMs, 0.005) << flip;
        EXPECT_NEAR(std::stod((*it)[1].str()), xy[2 * (flip - 1)], 0.051) << flip;
        EXPECT_NEAR(scale.ms(std::stod((*it)[2].str())), p.intervalMs, msPerPixel * 0.051) << flip;
    }
    EXPECT_EQ(marked, (std::vector<int>{41, 42, 201, 251}));
    EXPECT_NE(svg.find(">4 flips with missed refreshes (red)</text>"), std::string::npos);

    // The refresh period: its dashed line over the trace at the period, and its label.
    static const std::regex periodLine(
        R"re(<line x1="70\.0" y1="([0-9.]+)" x2="970\.0" y2="([0-9.]+)" stroke="#2a7d2a")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(svg, found, periodLine));
    EXPECT_NEAR(scale.ms(std::stod(found[1].str())), period, msPerPixel * 0.051);
    EXPECT_NE(svg.find("refresh period 16.67 ms"), std::string::npos);

    // The histogram: the bars' counts are the intervals in their ranges, all of them.
    static const std::regex bar(R"re(<title>([0-9.]+) to ([0-9.]+) ms: ([0-9]+)</title></rect>)re");
    std::size_t counted = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it) {
        const double lo = std::stod((*it)[1].str()), hi = std::stod((*it)[2].str());
        std::size_t inRange = 0;
        for (const TimingPoint& p : points)
            inRange += p.intervalMs >= lo - 0.005 && p.intervalMs < hi - 0.005;
        EXPECT_EQ(std::stoul((*it)[3].str()), inRange) << lo << " to " << hi;
        counted += std::stoul((*it)[3].str());
    }
    EXPECT_EQ(counted, points.size());
}

} // namespace
} // namespace Lumidraft::files
