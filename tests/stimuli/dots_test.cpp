// Dot fields read back from the canvas: exactly the pixels the coverage rule names, in order,
// in their colours, and nothing at all for bad input.
#include "stimulus_fixture.h"

#include "core/exception.h"
#include "stimuli/dots.h"
#include "support/expect_exception.h"

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

// The rule, in double precision: does a dot of this size at (x, y) cover pixel (i, j)?
bool covers(DotShape shape, double size, double x, double y, int i, int j)
{
    // Pixel (i, j) is tested at its integer point, offset (u, v) from the centre. A square covers
    // a half-open range, so size 2 at 100 covers u from -1 up to but not including 1, which is
    // columns 99 and 100. A round dot needs a strictly smaller distance, so size 2 at 100 covers
    // only (100, 100).
    const double u = i - x, v = j - y, half = size / 2.0;
    if (shape == DotShape::square)
        return -half <= u && u < half && -half <= v && v < half;
    return u * u + v * v < half * half;
}

class DotsTest : public StimulusTest {
protected:
    // The canvas starts black, so the lit pixels are exactly those the dots drew.
    void SetUp() override
    {
        StimulusTest::SetUp();
        canvas.clear(Color::black);
    }
};

TEST_F(DotsTest, SmallDotsHaveTheShapesTheRuleGives)
{
    struct Case {
        DotShape shape;
        double size, dx; // the centre is (100 + dx, 100 + dx)
        int pixels, width;
    };
    // Worked case: round size 5 at 100 needs u² + v² < 6.25, which takes the 3 by 3 block, (±2,
    // 0), (0, ±2), (±1, ±2) and (±2, ±1), 21 pixels five wide, but not (2, 2) at 8. Square 2.5 at
    // 100.5 takes u from -1.25 up to 1.25, only columns 100 and 101.
    const Case cases[] = {
        {DotShape::round, 1, 0, 1, 1},    {DotShape::round, 2, 0, 1, 1},     {DotShape::round, 2, 0.5, 4, 2},
        {DotShape::round, 3, 0, 9, 3},    {DotShape::round, 4, 0, 9, 3},     {DotShape::round, 5, 0, 21, 5},
        {DotShape::round, 4, 0.5, 12, 4}, {DotShape::round, 0.5, 0.3, 0, 0}, {DotShape::square, 1, 0, 1, 1},
        {DotShape::square, 2, 0, 4, 2},   {DotShape::square, 2, 0.5, 4, 2},  {DotShape::square, 3, 0.25, 9, 3},
        {DotShape::square, 2.5, 0, 9, 3}, {DotShape::square, 2.5, 0.5, 4, 2}, {DotShape::square, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.shape == DotShape::round ? "round " : "square ") << c.size << " at +"
                                          << c.dx);
        canvas.clear(Color::black);
        const double x[] = {100 + c.dx}, y[] = {100 + c.dx};
        drawDots(x, y, c.size, Color::white, c.shape);
        const auto box = Pixels(canvas).litBox();
        EXPECT_EQ(box.count, c.pixels);
        if (c.pixels > 0) {
            // The width is the span from the leftmost to the rightmost lit column.
            EXPECT_EQ(box.right - box.left + 1, c.width);
        }
    }
}

TEST_F(DotsTest, EveryPixelFollowsTheRuleAtAnySizeAndPlace)
{
    // Centres on an eighth of a pixel, across the canvas and past its edges, so that dots are cut
    // by every edge; 300 pixels is wider than this renderer's points and goes another way.
    std::mt19937 random(7);
    // Centres are drawn in eighths of a pixel, from -25 pixels to 660 across and to 500 down.
    std::uniform_int_distribution<int> across(-200, 660 * 8), down(-200, 500 * 8);
    for (DotShape shape : {DotShape::round, DotShape::square}) {
        for (double size : {0.75, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.25, 8.0, 13.0, 31.5, 300.0}) {
            SCOPED_TRACE(::testing::Message() << (shape == DotShape::round ? "round " : "square ") << size);
            // Only three centres at size 300, where each dot is large; smaller sizes get 60.
            const int count = size > 100 ? 3 : 60;
            std::vector<Point> centres;
            for (int k = 0; k < count; ++k)
                centres.emplace_back(across(random) / 8.0, down(random) / 8.0);
            canvas.clear(Color::black);
            drawDots(centres, size, Color::white, shape);
            const Pixels pixels(canvas);
            int wrong = 0;
            std::string first;
            for (int j = 0; j < canvas.getHeight(); ++j)
                for (int i = 0; i < canvas.getWidth(); ++i) {
                    bool expected = false;
                    // A pixel should be lit when any centre covers it; all dots are white, so the
                    // order of overlapping dots does not matter here.
                    for (const Point& c : centres)
                        expected = expected || covers(shape, size, c.x, c.y, i, j);
                    // Every mismatch is counted, but only the first one's place is recorded,
                    // through the post-increment test against 0.
                    if (pixels.lit(i, j) != expected && wrong++ == 0) {
                        // Appended piece by piece: GCC 12 at -O3 warns falsely about "(" + string.
                        first = std::to_string(i);
                        first += ", ";
                        first += std::to_string(j);
                    }
                }
            EXPECT_EQ(wrong, 0) << "first at " << first;
        }
    }
}

TEST_F(DotsTest, OpaqueSquareDotsAreExactlyRectangles)
{
    const std::vector<double> x = {10, 50.5, 200.25, 639}, y = {10, 60, 300.75, 479};
    const std::vector<Color> colors = {Color(0.2, 0.4, 0.6), Color(0.9), Color(0.123, 0.456, 0.789), Color::red};
    for (int size : {1, 3, 6}) {
        SCOPED_TRACE(size);
        canvas.clear(Color::black);
        for (std::size_t k = 0; k < x.size(); ++k) {
            // ceil(x - size/2) is the first column the half-open rule takes: size 3 at 50.5 gives
            // ceil(49) = 49, so columns 49 to 51, and column 52 sits at u = 1.5 and is left out.
            const double left = std::ceil(x[k] - size / 2.0), top = std::ceil(y[k] - size / 2.0);
            Rectangle rect;
            // The last column is left + size - 1, so each rectangle spans size columns and size
            // rows.
            rect.set(left, top, left + size - 1, top + size - 1);
            canvas.drawRect(rect, colors[k]);
        }
        const Pixels rectangles(canvas);
        canvas.clear(Color::black);
        drawDots(x, y, size, colors, DotShape::square);
        // The whole canvas is compared, so each dot's colour must match its rectangle as well as
        // its place.
        EXPECT_TRUE(Pixels(canvas) == rectangles);
    }
}

TEST_F(DotsTest, LaterDotsCoverEarlierOnesWhateverWayEachIsDrawn)
{
    // Squares of 5 at x = -1, 3 and 7 cover columns -3..1, 1..5 and 5..9. The first's middle is
    // off the canvas, so it cannot be drawn as a point; the others can.
    const std::vector<Color> colors = {Color::red, Color::green, Color::blue};
    const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    const std::vector<Point> forward = {{-1, 100}, {3, 100}, {7, 100}};
    const std::vector<Point> backward = {{7, 200}, {3, 200}, {-1, 200}};
    // Both rows give the same colours in the same order but lay the places out in reverse, so the
    // dot at x = -1, with its middle off the canvas, is drawn first in one row and last in the
    // other.
    drawDots(forward, 5, colors, DotShape::square);
    drawDots(backward, 5, colors, DotShape::square);
    const Pixels pixels(canvas);
    EXPECT_EQ(pixels.at(0, 100), red);
    EXPECT_EQ(pixels.at(1, 100), green); // the cut dot under the next
    EXPECT_EQ(pixels.at(5, 100), blue);
    // Column 1 lies under the green dot (1 to 5) and the blue one (-3 to 1); blue is drawn last.
    // Column 5 lies under red and green, and green is drawn after red.
    EXPECT_EQ(pixels.at(1, 200), blue); // the cut dot last, on top
    EXPECT_EQ(pixels.at(5, 200), green);
    EXPECT_EQ(pixels.at(7, 200), red);
}

TEST_F(DotsTest, TranslucentDotsBlendAsAColourDoes)
{
    canvas.clear(Color(0.1, 0.6, 0.9));
    const Color colour(0.8, 0.2, 0.5, 0.4);
    // A rectangle from 10 to 12 in the same translucent colour gives the reference blend at its
    // middle pixel (11, 11).
    canvas.drawRect(Rectangle(10, 10, 12, 12), colour);
    const double x[] = {51, 71}, y[] = {11, 11};
    drawDots(x, y, 3, colour, DotShape::round);
    const Color colours[] = {colour, Color(0.8, 0.2, 0.6, 1.0)};
    const double y2[] = {31, 31};
    drawDots(x, y2, 3, colours, DotShape::round);
    const Pixels pixels(canvas);
    // Each dot is compared with the rectangle's middle pixel, for the single colour and for the
    // first entry of the colour list, and the stored alpha stays 255.
    EXPECT_EQ(pixels.at(51, 11), pixels.at(11, 11));
    EXPECT_EQ(pixels.at(51, 31), pixels.at(11, 11));
    EXPECT_EQ(pixels.at(51, 11)[3], 255);
    // 0.8, 0.2 and 0.6 times 255 give 204, 51 and 153, so an opaque dot replaces the background
    // completely.
    EXPECT_EQ(pixels.at(71, 31), (Rgba{204, 51, 153, 255})); // the opaque one beside it
}

TEST_F(DotsTest, BadInputIsRefusedBeforeAnythingIsDrawn)
{
    // HUGE_VAL is positive infinity.
    const double nan = std::nan(""), inf = HUGE_VAL;
    const std::vector<double> three = {10, 20, 30}, two = {10, 20};
    const std::vector<double> badX = {10, inf, 30};
    const std::vector<Color> colors = {Color::white, Color::white, Color::white};
    std::vector<Color> badColor = colors;
    badColor[2].g = nan;
    const std::vector<Point> points = {{10, 10}, {20, nan}};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    // Each case carries one bad argument; in "infinite position" only the middle x is bad, so the
    // valid dot before it must not be drawn either.
    const Case cases[] = {
        {"lengths differ", [&] { drawDots(three, two, 3, Color::white); }},
        {"colours differ", [&] { drawDots(three, three, 3, std::span<const Color>(colors.data(), 2)); }},
        {"centres and colours differ", [&] { drawDots(std::span<const Point>(points), 3, colors); }},
        {"no data", [&] { drawDots(std::span<const double>(static_cast<const double*>(nullptr), 3), three, 3,
                                   Color::white); }},
        {"no colour data", [&] { drawDots(three, three, 3, std::span<const Color>(static_cast<const Color*>(nullptr), 3)); }},
        {"negative size", [&] { drawDots(three, three, -1, Color::white); }},
        {"NaN size", [&] { drawDots(three, three, nan, Color::white); }},
        {"infinite size", [&] { drawDots(three, three, inf, Color::white, DotShape::square); }},
        {"infinite position", [&] { drawDots(badX, three, 3, Color::white); }},
        {"NaN centre", [&] { drawDots(std::span<const Point>(points), 3, Color::white); }},
        {"NaN colour", [&] { drawDots(three, three, 3, badColor); }},
        {"NaN single colour", [&] { drawDots(three, three, 3, Color(nan)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.raisingClass(), typeid(Canvas));
            EXPECT_EQ(e.kind(), "ARGUMENT ERROR");
        }
        // The canvas stays black after each refusal, so every check runs before any dot is drawn.
        EXPECT_EQ(Pixels(canvas).litBox().count, 0);
    }
    // Nothing to draw is not an error.
    drawDots(std::span<const double>(), std::span<const double>(), 3, Color::white);
    EXPECT_EQ(Pixels(canvas).litBox().count, 0);
}

TEST_F(DotsTest, WithoutShadersOrAnOpenCanvasNothingIsDrawn)
{
    const double x[] = {10}, y[] = {10};
    machine->offerGLProcs(false); // this context has not drawn a stimulus yet, so it is asked now
    try {
        drawDots(x, y, 3, Color::white);
        ADD_FAILURE() << "drawn without shaders";
    } catch (const Exception& e) {
        EXPECT_EQ(e.raisingClass(), typeid(Canvas));
        EXPECT_EQ(e.kind(), "API ERROR");
        // The refusal raises an API error, not an argument error, and its message names the OpenGL
        // version needed.
        EXPECT_NE(e.message().find("need OpenGL 2.0"), std::string::npos) << e.message();
    }
    EXPECT_EQ(Pixels(canvas).litBox().count, 0);

    // Once the canvas is disposed, the same call is refused because no canvas is open.
    canvas.dispose();
    expectError([&] { drawDots(x, y, 3, Color::white); }, typeid(Canvas), "API ERROR", "No canvas is open.");
}

} // namespace
} // namespace Lumidraft::testing
