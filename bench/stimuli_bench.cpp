// Shader-drawn stimuli against the ways the same frames are drawn without them, in the same run
// and context (scripted machine, Mesa's software renderer llvmpipe, 1024 x 768):
//  - a 512 x 512 Gabor with a new phase every frame, against the CPU path for the same patch
//    (gridSum of a CosineWave times gaussianWindow, scaled, Image::fromMatrices into a FLOAT
//    image, Image::draw);
//  - 10,000 round dots of 3 pixels in one drawDots call, against 10,000 drawRect calls of 3 x 3
//    and against the array form of drawPoint with 10,000 one-pixel points, all on pixel centres
//    (where a round 3-pixel dot fills its 3 x 3 block); reference rows without a goal for square
//    dots, a colour per dot, and dots off pixel centres (where every pixel is tested).
// Every measured frame ends in glFinish, so the renderer's work counts where it was caused; with
// a software renderer that work is CPU time of the renderer's threads. Times are real time, and
// the CPU time of the whole process. Rounds alternate the sides; the ratio printed is the median
// of the rounds' ratios. Prints GOAL lines for scripts/bench.sh.
#include "canvas/canvas.h"
#include "geometry/range.h"
#include "image/image.h"
#include "matrix/matrix.h"
#include "matrix/matrix_expression.h"
#include "platform/gl.h"
#include "stimuli/dots.h"
#include "stimuli/grating.h"
#include "waves/angle.h"
#include "waves/waveform.h"

#include "bench/bench_canvas.h"
#include "bench/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Lumidraft;

constexpr int side = 512;
constexpr double wavelength = 32.0; // pixels a cycle
constexpr double sd = 64.0;
constexpr double contrast = 0.8;
constexpr double phaseStep = 7.0; // degrees a frame
constexpr int dotCount = 10'000;

Canvas& canvas() { return bench::scriptedCanvas(); }

void gaborShader(benchmark::State& state)
{
    canvas();
    Gabor gabor;
    gabor.setSize(side).setFrequency(1.0 / wavelength).setWindow(Grating::gaussian, sd).setContrast(contrast);
    gabor.centerAt(512, 384);
    double phase = 0.0;
    gabor.draw(); // compiles the shader outside the measured frames
    glFinish();
    for (auto _ : state) {
        gabor.setPhase(phase += phaseStep).draw();
        glFinish();
    }
}

// What the contrast-detection example did for its patch, with the phase of this frame.
void gaborCpu(benchmark::State& state)
{
    canvas();
    Range rows, cols;
    -(side / 2) <= rows <= side / 2 - 1;
    -(side / 2) <= cols <= side / 2 - 1;
    const Matrix window = gaussianWindow(side, side, sd);
    Image patch(side, side, Image::GRAY, Image::FLOAT);
    patch.centerAt(512, 384);
    double phase = 0.0;
    for (auto _ : state) {
        phase += phaseStep;
        const Matrix grating = gridSum(ZeroWave(), rows, CosineWave(wavelength, 1.0, Angle(phase)), cols);
        const Matrix shown = (elementwise(grating) * window) * (contrast / 2) + 0.5;
        patch.fromMatrices(shown);
        patch.draw();
        glFinish();
    }
}

// Dots on pixel centres, as drawRect and drawPoint take them; the same shifted by fractions of a
// pixel, where round dots no longer fill their 3 x 3 blocks and every pixel is tested.
struct Field {
    std::vector<double> x, y, xShifted, yShifted;
    std::vector<Color> colors;
    Field()
    {
        std::mt19937 random(5);
        std::uniform_int_distribution<int> across(2, 1021), down(2, 765), eighths(0, 7);
        for (int k = 0; k < dotCount; ++k) {
            x.push_back(across(random));
            y.push_back(down(random));
            xShifted.push_back(x.back() + eighths(random) / 8.0);
            yShifted.push_back(y.back() + eighths(random) / 8.0);
            colors.push_back(Color(k % 7 / 6.0, k % 5 / 4.0, 1.0));
        }
    }
};
const Field& field()
{
    static const Field f;
    return f;
}

void dotsRound(benchmark::State& state)
{
    canvas();
    const Field& f = field();
    drawDots(f.x, f.y, 3.0, Color::white, DotShape::round);
    glFinish();
    for (auto _ : state) {
        drawDots(f.x, f.y, 3.0, Color::white, DotShape::round);
        glFinish();
    }
}

void dotsRoundShifted(benchmark::State& state)
{
    canvas();
    const Field& f = field();
    drawDots(f.xShifted, f.yShifted, 3.0, Color::white, DotShape::round);
    glFinish();
    for (auto _ : state) {
        drawDots(f.xShifted, f.yShifted, 3.0, Color::white, DotShape::round);
        glFinish();
    }
}

void dotsSquare(benchmark::State& state)
{
    canvas();
    const Field& f = field();
    drawDots(f.x, f.y, 3.0, Color::white, DotShape::square);
    glFinish();
    for (auto _ : state) {
        drawDots(f.x, f.y, 3.0, Color::white, DotShape::square);
        glFinish();
    }
}

void dotsRoundColours(benchmark::State& state)
{
    canvas();
    const Field& f = field();
    drawDots(f.x, f.y, 3.0, f.colors, DotShape::round);
    glFinish();
    for (auto _ : state) {
        drawDots(f.x, f.y, 3.0, f.colors, DotShape::round);
        glFinish();
    }
}

void rects(benchmark::State& state)
{
    Canvas& c = canvas();
    const Field& f = field();
    for (auto _ : state) {
        for (int k = 0; k < dotCount; ++k) {
            Rectangle r;
            r.set(f.x[k] - 1, f.y[k] - 1, f.x[k] + 1, f.y[k] + 1);
            c.drawRect(r, Color::white);
        }
        glFinish();
    }
}

void points(benchmark::State& state)
{
    Canvas& c = canvas();
    const Field& f = field();
    for (auto _ : state) {
        c.drawPoint(dotCount, f.x.data(), f.y.data(), Color::white);
        glFinish();
    }
}

using Function = void (*)(benchmark::State&);

void registerRounds(int rounds, std::initializer_list<std::pair<const char*, Function>> sides, double minTime)
{
    const std::vector<std::pair<const char*, Function>> list(sides);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i : bench::roundOrder(r, list.size()))
            benchmark::RegisterBenchmark((std::string(list[i].first) + "/" + std::to_string(r)).c_str(), list[i].second)
                ->MinTime(minTime)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Unit(benchmark::kMillisecond);
}

void report(const bench::TotalsReporter& reporter, const char* measure, const char* ours, const char* baseline,
            int rounds, double limit)
{
    const auto ratios = bench::roundRatios(reporter, ours, baseline, rounds);
    if (!ratios.real.empty())
        std::printf("%s / %s, median of %zu rounds: real time %.3f, process CPU time %.3f\n", ours, baseline,
                    ratios.real.size(), bench::median(ratios.real), bench::median(ratios.cpu));
    const auto round = bench::medianRound(reporter, ours, baseline, rounds, true, true);
    bench::printGoal(measure, round.numerator * 1e3, round.denominator * 1e3, "ms", limit, true);
}

} // namespace

int main(int argc, char** argv)
{
    constexpr int rounds = 7;
    registerRounds(rounds, {{"gabor_cpu", gaborCpu}, {"gabor_shader", gaborShader}}, 0.3);
    registerRounds(rounds,
                   {{"rects", rects}, {"dots_round", dotsRound}, {"points", points}, {"dots_square", dotsSquare},
                    {"dots_round_colours", dotsRoundColours}, {"dots_round_shifted", dotsRoundShifted}},
                   0.3);
    benchmark::Initialize(&argc, argv);
    bench::TotalsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");

    report(reporter, "512x512 Gabor, new phase a frame: shader / CPU path (fromMatrices), real time", "gabor_shader",
           "gabor_cpu", rounds, 0.05);
    report(reporter, "10,000 round 3-px dots: drawDots / 10,000 drawRect 3x3, real time", "dots_round", "rects",
           rounds, 0.2);
    report(reporter, "10,000 round 3-px dots: drawDots / 10,000 1-px points (drawPoint array), real time",
           "dots_round", "points", rounds, 2.0);
    // Reference rows without a goal: the other dot kinds against the same baselines.
    const auto square = bench::roundRatios(reporter, "dots_square", "points", rounds);
    const auto colours = bench::roundRatios(reporter, "dots_round_colours", "points", rounds);
    const auto shifted = bench::roundRatios(reporter, "dots_round_shifted", "points", rounds);
    std::printf("against 1-px points, real time: square 3-px dots %.3f; round, a colour each %.3f; round, off pixel "
                "centres (every pixel tested) %.3f\n",
                bench::median(square.real), bench::median(colours.real), bench::median(shifted.real));
    benchmark::Shutdown();
    return 0;
}
