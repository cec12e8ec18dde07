// Gratings and Gabors drawn by the shader, read back from the canvas and compared with the same
// formula computed in double precision and drawn as a FLOAT image through Image::fromMatrices.
#include "stimulus_fixture.h"

#include "core/exception.h"
#include "image/image.h"
#include "matrix/matrix.h"
#include "stimuli/grating.h"
#include "support/expect_exception.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

constexpr double pi = 3.14159265358979323846;

struct Patch {
    const char* name;
    double width, height, x, y;
    double frequency, orientation, phase, contrast;
    Grating::Window window = Grating::none;
    double parameter = 0.0; // the Gaussian's SD or the raised cosine's edge, in pixels
    Grating::Profile profile = Grating::sine;
    double mean[3] = {0.5, 0.5, 0.5};
};

Grating gratingOf(const Patch& p)
{
    Grating g;
    g.setSize(p.width, p.height)
        .setFrequency(p.frequency)
        .setOrientation(p.orientation)
        .setPhase(p.phase)
        .setContrast(p.contrast)
        .setMean(p.mean[0], p.mean[1], p.mean[2])
        .setProfile(p.profile)
        .centerAt(p.x, p.y);
    if (p.window == Grating::none)
        g.setWindow(Grating::none);
    else
        g.setWindow(p.window, p.parameter);
    return g;
}

// The patch's value in one channel at pixel offset (u, v) from its centre, before gamma.
double level(const Patch& p, int channel, double u, double v)
{
    double c = std::cos(p.orientation * pi / 180.0), s = std::sin(p.orientation * pi / 180.0);
    c = std::fabs(c) < 1e-12 ? 0.0 : c; // cos 90 degrees is 0, not 6e-17
    s = std::fabs(s) < 1e-12 ? 0.0 : s;
    const double t = p.frequency * (u * c - v * s) - p.phase / 360.0;
    const double shifted = t + 0.25;
    const double profile =
        p.profile == Grating::sine ? std::cos(2.0 * pi * t) : (shifted - std::floor(shifted) < 0.5 ? 1.0 : -1.0);
    double window = 1.0;
    const double r = std::sqrt(u * u + v * v);
    if (p.window == Grating::gaussian) {
        window = std::exp(-(r * r) / (2.0 * p.parameter * p.parameter));
    } else if (p.window == Grating::raisedCosine) {
        const double R = std::min(p.width, p.height) / 2.0, e = p.parameter;
        window = r <= R - e ? 1.0 : r >= R ? 0.0 : 0.5 + 0.5 * std::cos(pi * (r - R + e) / e);
    }
    return p.mean[channel] * (1.0 + p.contrast * profile * window);
}

// The CPU path: the pixels the patch covers, as an RGB FLOAT image drawn at its top-left pixel.
void drawReference(const Patch& p)
{
    const int left = static_cast<int>(std::ceil(p.x - p.width / 2)), right = static_cast<int>(std::ceil(p.x + p.width / 2));
    const int top = static_cast<int>(std::ceil(p.y - p.height / 2)), bottom = static_cast<int>(std::ceil(p.y + p.height / 2));
    Matrix red(bottom - top, right - left), green(bottom - top, right - left), blue(bottom - top, right - left);
    Matrix* channels[3] = {&red, &green, &blue};
    for (int j = top; j < bottom; ++j)
        for (int i = left; i < right; ++i)
            for (int k = 0; k < 3; ++k)
                (*channels[k])(j - top + 1, i - left + 1) = level(p, k, i - p.x, j - p.y);
    Image image(right - left, bottom - top, Image::RGB, Image::FLOAT);
    image.fromMatrices(red, green, blue);
    image.draw(left, top);
}

class GratingTest : public StimulusTest {
protected:
    const Color background{0.2, 0.3, 0.4};

    // Shader and reference over the patch and a margin of 3 pixels: within one level everywhere.
    void compare(const Patch& p)
    {
        SCOPED_TRACE(p.name);
        canvas.clear(background);
        drawReference(p);
        const Pixels expected(canvas);
        canvas.clear(background);
        Grating g = gratingOf(p);
        g.draw();
        const Pixels drawn(canvas);
        const int x0 = std::max(0, static_cast<int>(p.x - p.width / 2) - 3);
        const int y0 = std::max(0, static_cast<int>(p.y - p.height / 2) - 3);
        const int x1 = std::min(canvas.getWidth() - 1, static_cast<int>(p.x + p.width / 2) + 3);
        const int y1 = std::min(canvas.getHeight() - 1, static_cast<int>(p.y + p.height / 2) + 3);
        const Difference d = difference(expected, drawn, x0, y0, x1, y1);
        EXPECT_LE(d.largest, 1) << "at " << d.where();
    }
};

TEST_F(GratingTest, ShaderMatchesTheFormulaThroughFromMatrices)
{
    const Patch cases[] = {
        {"Gabor 129, vertical", 129, 129, 320, 240, 1.0 / 16, 0, 0, 0.8, Grating::gaussian, 20},
        {"Gabor 128 x 96 between pixels, 30 deg, phase 90", 128, 96, 200.5, 150.5, 0.05, 30, 90, 1.0,
         Grating::gaussian, 24},
        {"raised cosine, coloured mean, 137.5 deg", 64, 64, 500, 380, 0.11, 137.5, 200, 0.5, Grating::raisedCosine,
         12, Grating::sine, {0.6, 0.4, 0.3}},
        {"200 x 120 horizontal bars, clipped contrast", 200, 120, 320, 240, 0.02, 90, 45, 1.2},
        {"cut by the canvas's corner", 40, 40, 5, 470, 0.08, -20, 10, 0.9, Grating::gaussian, 10},
        {"odd size, not a whole pixel", 37.5, 21.25, 100.25, 60.75, 0.07, 63, -30, 0.7, Grating::raisedCosine, 30},
        {"square, edges on pixel centres", 100, 100, 320, 240, 1.0 / 16, 0, 0, 0.5, Grating::none, 0,
         Grating::square},
        {"square, horizontal", 90, 70, 300, 200, 0.1, 90, 0, 0.5, Grating::none, 0, Grating::square},
        // (Phase 100, not 90: at 90 the diagonal through the centre is an edge exactly, which the
        // double-precision reference misses by 1e-16, cos 45 and sin 45 differing in the last bit.)
        {"square, oblique under a Gaussian", 120, 120, 330, 250, 0.07, 45, 100, 1.0, Grating::gaussian, 30,
         Grating::square},
        {"square, 17 deg, coloured", 150, 80, 321, 241, 0.043, 17, 33, 0.9, Grating::none, 0, Grating::square,
         {0.3, 0.7, 0.5}},
    };
    for (const Patch& p : cases)
        compare(p);

    // The luminance follows the gamma as Color's does: the exponents apply to the value the CPU
    // path hands to Color.
    Color::setGamma(2.2, 1.8, 2.0);
    for (const Patch& p : {cases[1], cases[2], cases[8]})
        compare(p);
    Color::setGamma(2.4, 2.4, 2.4);
    for (const Patch& p : {cases[0], cases[5], cases[9]})
        compare(p);
}

TEST_F(GratingTest, ParametersMeanWhatTheySay)
{
    // A vertical grating of 8 pixels a cycle around grey 0.5 at full contrast, no window.
    canvas.clear(Color::black);
    Grating g;
    g.setSize(64).setFrequency(1.0 / 8).setContrast(1.0).centerAt(100, 100).draw();
    g.setPhase(90).centerAt(300, 100).draw();
    g.setPhase(0).setOrientation(90).centerAt(100, 300).draw();
    g.setOrientation(0).setContrast(0.6).setMean(0.2, 0.5, 1.0).centerAt(300, 300).draw();
    const Pixels pixels(canvas);
    // Phase 0: a bright bar's middle on the centre, the darkest a half cycle away, 1/8 cycle
    // away 0.5 (1 + cos 45 deg) = 0.854.
    EXPECT_EQ(pixels.at(100, 100)[0], 255);
    EXPECT_EQ(pixels.at(104, 100)[0], 0);
    EXPECT_EQ(pixels.at(96, 100)[0], 0);
    EXPECT_EQ(pixels.at(101, 100)[0], 218);
    EXPECT_EQ(pixels.at(100, 120)[0], 255); // vertical bars: the same all the way down
    // Phase 90: the bars moved a quarter cycle to the right.
    EXPECT_EQ(pixels.at(302, 100)[0], 255);
    EXPECT_EQ(pixels.at(298, 100)[0], 0);
    // Orientation 90: horizontal bars, the same all the way across.
    EXPECT_EQ(pixels.at(100, 300)[0], 255);
    EXPECT_EQ(pixels.at(120, 300)[0], 255);
    EXPECT_EQ(pixels.at(100, 304)[0], 0);
    // Contrast and a coloured mean: each channel is mean x (1 + 0.6) at a peak, x 0.4 in a trough.
    EXPECT_EQ(pixels.at(300, 300), (Rgba{82, 204, 255, 255}));
    EXPECT_EQ(pixels.at(304, 300), (Rgba{20, 51, 102, 255}));
}

TEST_F(GratingTest, SquareWaveTiesAndPhaseDirection)
{
    // 16 pixels a cycle: the bright half-open half cycle is u in [-4, 4), so a pixel centre on an
    // edge is bright on the left edge and dark on the right one. At orientation 90 the bars move
    // up as the phase grows, so the bright rows are v in (-4, 4].
    canvas.clear(Color::black);
    Grating g;
    g.setProfile(Grating::square).setSize(64).setFrequency(1.0 / 16).setContrast(1.0);
    g.centerAt(100, 100).draw();
    g.setOrientation(90).centerAt(300, 100).draw();
    const Pixels pixels(canvas);
    for (int u = -8; u <= 8; ++u) {
        SCOPED_TRACE(u);
        EXPECT_EQ(pixels.at(100 + u, 100)[0], u >= -4 && u < 4 ? 255 : 0);
        EXPECT_EQ(pixels.at(300, 100 + u)[0], u > -4 && u <= 4 ? 255 : 0);
    }
}

TEST_F(GratingTest, CoversThePixelsWhoseCentresLieInsideItsBox)
{
    struct Case {
        double width, height, x, y;
        int left, top, right, bottom; // inclusive; right < left: nothing
    };
    const Case cases[] = {
        {10, 6, 100, 50, 95, 47, 104, 52},       // even sizes on a pixel centre: one more to the left
        {10, 6, 100.5, 50.5, 96, 48, 105, 53},   // between pixels: symmetric
        {7, 7, 100, 50, 97, 47, 103, 53},        // odd sizes on a pixel centre: symmetric
        {7.5, 2.5, 100, 50, 97, 49, 103, 51},    // [96.25, 103.75) and [48.75, 51.25)
        {1, 1, 10, 10, 10, 10, 10, 10},          // one pixel
        {0.4, 0.4, 10, 10, 10, 10, 10, 10},      // smaller than a pixel, still on its centre
        {0.4, 0.4, 10.3, 10, 0, 0, -1, -1},      // misses every centre
        {0, 20, 10, 10, 0, 0, -1, -1},           // no width
        {30, 30, 0, 0, 0, 0, 14, 14},            // cut by the canvas's corner
        {2000, 2000, 320, 240, 0, 0, 639, 479},  // larger than the canvas
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.x << ", " << c.y);
        canvas.clear(Color::black);
        Grating g;
        g.setSize(c.width, c.height).setFrequency(0.0).setMean(1.0).centerAt(c.x, c.y).draw();
        const auto box = Pixels(canvas).litBox();
        if (c.right < c.left) {
            EXPECT_EQ(box.count, 0);
            continue;
        }
        EXPECT_EQ(box.left, c.left);
        EXPECT_EQ(box.top, c.top);
        EXPECT_EQ(box.right, c.right);
        EXPECT_EQ(box.bottom, c.bottom);
        EXPECT_EQ(box.count, (c.right - c.left + 1) * (c.bottom - c.top + 1));
    }

    // Not placed: on the canvas's centre (320, 240) at every draw.
    canvas.clear(Color::black);
    Grating centred;
    centred.setSize(3).setFrequency(0.0).setMean(1.0).draw();
    const auto box = Pixels(canvas).litBox();
    EXPECT_EQ(box.left, 319);
    EXPECT_EQ(box.top, 239);
    EXPECT_EQ(box.count, 9);
}

TEST_F(GratingTest, DegreesGoThroughTheViewingGeometry)
{
    // 1024 pixels across 400 mm seen from 570 mm: 25.4685 pixels a degree.
    canvas.setViewingGeometry(400.0, 300.0, 570.0, 1024, 768);
    const double ppd = canvas.pixelsPerDegree().horizontal;
    Grating inDegrees, inPixels;
    inDegrees.setSize(4.0, 3.0, degree).setFrequency(2.0, degree).setOrientation(25).setWindow(Grating::gaussian, 0.6,
                                                                                                  degree);
    inPixels.setSize(4.0 * ppd, 3.0 * canvas.pixelsPerDegree().vertical)
        .setFrequency(2.0 / ppd)
        .setOrientation(25)
        .setWindow(Grating::gaussian, 0.6 * ppd);
    canvas.clear(Color::black);
    inDegrees.centerAt(200, 200).draw();
    const Pixels a(canvas);
    canvas.clear(Color::black);
    inPixels.centerAt(200, 200).draw();
    const Pixels b(canvas);
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.litBox().right - a.litBox().left + 1, 101); // 4 x 25.47 = 101.9 pixels: [149.06, 250.94)

    // Without a geometry there is no scale: refused, nothing drawn.
    canvas.setViewingGeometry(0.0, 0.0, 0.0, 0, 0);
    canvas.clear(Color::black);
    EXPECT_THROW(inDegrees.draw(), Exception);
    EXPECT_EQ(Pixels(canvas).litBox().count, 0);
}

TEST_F(GratingTest, AnElementArrayIsTheGratingsItDescribesDrawnInOrder)
{
    // Elements on a loose grid, some overlapping their neighbours and one cut by the canvas's edge.
    std::vector<Point> centres;
    std::vector<double> orientations, phases, contrasts;
    for (int k = 0; k < 24; ++k) {
        centres.emplace_back(20.0 + 27.5 * (k % 6), 30.0 + 31.25 * (k / 6));
        orientations.push_back(k * 37.0);
        phases.push_back(k * 55.0 - 200.0);
        contrasts.push_back(0.2 + 0.05 * k);
    }
    centres[0] = Point(-10, 100);

    Gabor gabor;
    gabor.setSize(40, 36).setFrequency(0.09).setWindow(Grating::gaussian, 9);
    Grating bars;
    bars.setSize(33).setFrequency(0.125).setProfile(Grating::square).setMean(0.3, 0.6, 0.4).setOpacity(0.7);
    Grating disc;
    disc.setSize(30).setFrequency(0.05).setWindow(Grating::raisedCosine, 6).setMean(0.45);
    for (Grating* look : {static_cast<Grating*>(&gabor), &bars, &disc}) {
        canvas.clear(background);
        drawGratings(*look, centres, orientations, phases, contrasts);
        const Pixels array(canvas);
        canvas.clear(background);
        Grating one = *look;
        for (std::size_t k = 0; k < centres.size(); ++k)
            one.centerAt(centres[k]).setOrientation(orientations[k]).setPhase(phases[k]).setContrast(contrasts[k]).draw();
        const Pixels single(canvas);
        const Difference d = difference(array, single, 0, 0, canvas.getWidth() - 1, canvas.getHeight() - 1);
        EXPECT_LE(d.largest, 1) << "at " << d.where();
        EXPECT_GT(array.litBox().count, 0);
    }
}

TEST_F(GratingTest, AnElementArrayWithBadInputDrawsNothing)
{
    const std::vector<Point> centres = {{100, 100}, {200, 100}};
    const std::vector<double> two = {0.0, 0.5}, one = {0.0}, bad = {0.5, std::nan("")};
    const std::vector<Point> far = {{100, 100}, {HUGE_VAL, 100}};
    canvas.clear(Color::black);
    const Gabor look;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { drawGratings(look, centres, two, two, one); },
             [&] { drawGratings(look, centres, one, two, two); },
             [&] { drawGratings(look, centres, two, bad, two); },
             [&] { drawGratings(look, far, two, two, two); },
             [&] { drawGratings(look, centres, std::span<const double>(static_cast<const double*>(nullptr), 2), two,
                                two); },
         }) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.raisingClass(), typeid(Grating));
            EXPECT_EQ(e.kind(), "ARGUMENT ERROR");
        }
    }
    EXPECT_EQ(Pixels(canvas).litBox().count, 0);
    drawGratings(look, {}, {}, {}, {}); // nothing to draw
}

TEST_F(GratingTest, TranslucentPatchBlendsAsAColourDoes)
{
    // A flat patch of opacity 0.4 gives exactly what a rectangle of that colour gives.
    canvas.clear(Color(0.1, 0.6, 0.9));
    canvas.drawRect(Rectangle(10, 10, 29, 29), Color(0.8, 0.2, 0.5, 0.4));
    Grating g;
    g.setSize(20).setContrast(0.0).setMean(0.8, 0.2, 0.5).setOpacity(0.4).centerAt(50, 20).draw();
    const Pixels pixels(canvas);
    EXPECT_EQ(pixels.at(50, 20), pixels.at(20, 20));
    EXPECT_EQ(pixels.at(50, 20)[3], 255);
    EXPECT_NE(pixels.at(50, 20), pixels.at(5, 5));
}

TEST_F(GratingTest, LeavesTheCanvasStateAsItWas)
{
    const auto snapshot = [] {
        std::vector<GLint> state;
        const GLenum pointSprites = 0x8861, currentProgram = 0x8B8D;
        for (GLenum e : {GLenum(GL_BLEND), GLenum(GL_ALPHA_TEST), GLenum(GL_TEXTURE_2D), GLenum(GL_VERTEX_ARRAY),
                         GLenum(GL_COLOR_ARRAY), GLenum(GL_TEXTURE_COORD_ARRAY), pointSprites})
            state.push_back(glIsEnabled(e));
        for (GLenum name : {GLenum(GL_BLEND_SRC), GLenum(GL_BLEND_DST), GLenum(GL_MATRIX_MODE), currentProgram}) {
            GLint v = -1;
            glGetIntegerv(name, &v);
            state.push_back(v);
        }
        return state;
    };
    const auto before = snapshot();
    Gabor g;
    g.draw();
    EXPECT_EQ(snapshot(), before);
    g.setOpacity(0.5).draw();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GratingTest, BadParametersAreRefusedAndChangeNothing)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::vector<std::function<void(Grating&)>> calls = {
        [](Grating& g) { g.setSize(-1); },
        [=](Grating& g) { g.setSize(nan); },
        [=](Grating& g) { g.setSize(10, inf); },
        [=](Grating& g) { g.setSize(-2, 3, degree); },
        [](Grating& g) { g.setFrequency(-0.1); },
        [=](Grating& g) { g.setFrequency(nan, degree); },
        [=](Grating& g) { g.setOrientation(inf); },
        [=](Grating& g) { g.setPhase(nan); },
        [=](Grating& g) { g.setContrast(-inf); },
        [=](Grating& g) { g.setMean(0.5, nan, 0.5); },
        [=](Grating& g) { g.setOpacity(nan); },
        [](Grating& g) { g.setWindow(Grating::gaussian, 0.0); },
        [](Grating& g) { g.setWindow(Grating::raisedCosine, -3.0, degree); },
        [=](Grating& g) { g.setWindow(Grating::gaussian, inf); },
        [](Grating& g) { g.setWindow(Grating::none, 5.0); },
        [](Grating& g) { g.setWindow(static_cast<Grating::Window>(7)); },
        [](Grating& g) { g.setProfile(static_cast<Grating::Profile>(-1)); },
        [=](Grating& g) { g.centerAt(nan, 0); },
        [=](Grating& g) { g.shift(0, inf); },
    };
    int index = 0;
    for (const auto& call : calls) {
        SCOPED_TRACE(index++);
        Gabor g;
        g.setSize(50).setPhase(30).centerAt(100, 100);
        try {
            call(g);
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.raisingClass(), typeid(Grating));
            EXPECT_EQ(e.kind(), "ARGUMENT ERROR");
        }
        EXPECT_EQ(g.getWidth(), 50);
        EXPECT_EQ(g.getHeight(), 50);
        EXPECT_FALSE(g.sizeInDegrees());
        EXPECT_EQ(g.getFrequency(), 1.0 / 32);
        EXPECT_EQ(g.getOrientation(), 0);
        EXPECT_EQ(g.getPhase(), 30);
        EXPECT_EQ(g.getContrast(), 1);
        EXPECT_EQ(g.getMeanGreen(), 0.5);
        EXPECT_EQ(g.getOpacity(), 1);
        EXPECT_EQ(g.getProfile(), Grating::sine);
        EXPECT_EQ(g.getWindow(), Grating::gaussian);
        EXPECT_EQ(g.getWindowParameter(), 32);
        EXPECT_EQ(g.getCenter().x, 100);
        EXPECT_EQ(g.getCenter().y, 100);
    }
}

TEST_F(GratingTest, WithoutShadersOrAnOpenCanvasNothingIsDrawn)
{
    // A context without OpenGL 2.0 (this one has not drawn a stimulus yet, so it is asked now):
    // a clear error rather than a different picture.
    machine->offerGLProcs(false);
    canvas.clear(Color::black);
    try {
        Gabor().draw();
        ADD_FAILURE() << "drawn without shaders";
    } catch (const Exception& e) {
        EXPECT_EQ(e.raisingClass(), typeid(Grating));
        EXPECT_EQ(e.kind(), "API ERROR");
        EXPECT_NE(e.message().find("need OpenGL 2.0"), std::string::npos) << e.message();
    }
    EXPECT_EQ(Pixels(canvas).litBox().count, 0);

    canvas.dispose();
    expectError([] { Gabor().draw(); }, typeid(Canvas), "API ERROR", "No canvas is open.");
}

} // namespace
} // namespace Lumidraft::testing
