// Real pixels from the primitives, the progress bar and the region copy.
#include "canvas_fixture.h"

#include "canvas/display_lists.h"
#include "core/exception.h"

#include <vector>

namespace Lumidraft::testing {
namespace {

// Each test gets an open canvas whose swaps do not wait for the retrace. The canvas is cleared to
// black, so every lit pixel comes from what the test drew.
class DrawTest : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        machine->setRetraceRate(0.0);
        canvas.open(0);
        canvas.clear(Color::black);
    }

    Canvas canvas;
};

// Opaque white as an 8-bit RGBA read-back gives it.
const Rgba white{255, 255, 255, 255};

TEST_F(DrawTest, RectangleCoversExactlyItsInclusiveEdges)
{
    struct Case {
        double l, t, r, b;
    };
    // The cases are an ordinary box, a single pixel, the full-width top row and the bottom-right
    // corner. For example, 10..30 by 20..40 must light 21 x 21 = 441 pixels, edges included.
    for (const Case c : {Case{10, 20, 30, 40}, Case{5, 5, 5, 5}, Case{0, 0, 639, 0}, Case{600, 470, 639, 479}}) {
        SCOPED_TRACE(::testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
        canvas.clear(Color::black);
        Rectangle rect;
        rect.set(c.l, c.t, c.r, c.b);
        canvas.drawRect(rect, Color::white);
        const Pixels pixels(canvas);
        const auto box = pixels.litBox();
        EXPECT_EQ(box.left, c.l);
        EXPECT_EQ(box.top, c.t);
        EXPECT_EQ(box.right, c.r);
        EXPECT_EQ(box.bottom, c.b);
        EXPECT_EQ(box.count, (c.r - c.l + 1) * (c.b - c.t + 1));
        // The top-left corner must be full white, not blended or half-covered.
        EXPECT_EQ(pixels.at(static_cast<int>(c.l), static_cast<int>(c.t)), white);
    }
}

TEST_F(DrawTest, HalfTransparentColourBlendsWithWhatIsThere)
{
    canvas.clear(Color::white);
    Rectangle rect(4.0, 4.0);
    // Half-transparent black over white leaves 255 x 0.5, about 128, in red and green. The
    // tolerance of 1 absorbs rounding.
    canvas.drawRect(rect, Color(0.0, 0.0, 0.0, 0.5));
    const Rgba p = Pixels(canvas).at(1, 1);
    EXPECT_NEAR(p[0], 128, 1);
    EXPECT_NEAR(p[1], 128, 1);
    // The buffer's own alpha is composited, not scaled: the picture stays opaque.
    EXPECT_EQ(p[3], 255);

    // Over a translucent buffer alpha adds up as coverage does: 0.5 + 0.5 x (1 - 0.5).
    canvas.clear(Color(1.0, 1.0, 1.0, 0.5));
    canvas.drawRect(rect, Color(0.0, 0.0, 0.0, 0.5));
    // The coverage 0.75 of 255 is 191.25, so 191 is expected within 1.
    EXPECT_NEAR(Pixels(canvas).at(1, 1)[3], 191, 1);
}

TEST_F(DrawTest, EveryPointFormLightsExactlyItsPixels)
{
    const Color red(1.0, 0.0, 0.0), green(0.0, 1.0, 0.0);
    canvas.drawPoint(7.0, 9.0, Color::white);
    canvas.drawPoint(Point(100.0, 3.0), Color::white);
    const double xs[] = {20.0, 21.0, 22.0};
    const double ys[] = {30.0, 31.0, 32.0};
    const Color colors[] = {red, green, red};
    // The array forms take a count, coordinate arrays, and either one colour per point or a single
    // colour for all.
    canvas.drawPoint(3, xs, ys, colors);
    const double xs2[] = {50.0, 60.0};
    const double ys2[] = {50.0, 60.0};
    canvas.drawPoint(2, xs2, ys2, green);
    const Point points[] = {Point(200.0, 200.0), Point(201.5, 205.9)};
    canvas.drawPoint(2, points, colors);
    // Counts of 0 and -3 must draw nothing. The final lit count of exactly 9 proves that no stray
    // pixel appeared.
    canvas.drawPoint(0, xs, ys, colors);
    canvas.drawPoint(-3, xs, ys, Color::white);

    const Pixels pixels(canvas);
    struct Expected {
        int x, y;
        Rgba rgba;
    };
    const std::vector<Expected> expected = {
        {7, 9, white},           {100, 3, white},         {20, 30, {255, 0, 0, 255}}, {21, 31, {0, 255, 0, 255}},
        {22, 32, {255, 0, 0, 255}}, {50, 50, {0, 255, 0, 255}}, {60, 60, {0, 255, 0, 255}}, {200, 200, {255, 0, 0, 255}},
        {201, 206, {0, 255, 0, 255}}}; // (201.5, 205.9) plus the 0.375 offset
    for (const auto& e : expected)
        EXPECT_EQ(pixels.at(e.x, e.y), e.rgba) << e.x << "," << e.y;
    EXPECT_EQ(pixels.litBox().count, static_cast<int>(expected.size()));
}

TEST_F(DrawTest, LinesRunFromTheFirstPointUpToTheLast)
{
    // The horizontal line from x = 10 to x = 20 must light columns 10..19, which is 10 pixels with
    // the last point left out. The vertical line likewise lights rows 40..49.
    canvas.drawLine(10.0, 10.0, 20.0, 10.0, Color::white);
    canvas.drawLine(Point(30.0, 40.0), Point(30.0, 50.0), Color::white);
    const Pixels pixels(canvas);
    // Splitting the canvas at row 20 lets each line's box be measured without the other line.
    const auto horizontal = pixels.litBox(0, 0, 639, 20);
    EXPECT_EQ(horizontal.left, 10);
    EXPECT_EQ(horizontal.right, 19);
    EXPECT_EQ(horizontal.top, 10);
    EXPECT_EQ(horizontal.bottom, 10);
    EXPECT_EQ(horizontal.count, 10);
    const auto vertical = pixels.litBox(0, 21, 639, 479);
    EXPECT_EQ(vertical.left, 30);
    EXPECT_EQ(vertical.right, 30);
    EXPECT_EQ(vertical.top, 40);
    EXPECT_EQ(vertical.bottom, 49);
}

// Counts the vertices of the polygons an ellipse sends down the pipeline.
int ellipseVertices(Canvas& canvas, double width)
{
    // 65536 floats leave ample room for the feedback of a single ellipse.
    std::vector<GLfloat> buffer(1 << 16);
    // In feedback mode, primitives are returned as tokens instead of being rasterized. Switching
    // back with glRenderMode(GL_RENDER) returns the number of values written.
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_2D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    Rectangle rect;
    // The right edge is width - 1 so that the rectangle spans width pixels. For example, 8.0 gives
    // edges 0..7.
    rect.set(0.0, 0.0, width - 1.0, 20.0);
    canvas.drawEllipse(rect, Color::white);
    const GLint used = glRenderMode(GL_RENDER);
    // If a polygon comes back as a triangle fan, the triangle count plus 2 restores the vertex
    // count. For example, 24 triangles give 26 vertices.
    int vertices = 0, polygons = 0;
    // Each GL_POLYGON_TOKEN is followed by a vertex count and two floats per vertex in GL_2D, so i
    // skips 2 + 2n values. Any other token ends the count with -1.
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLint>(buffer[i]);
        if (token == GL_POLYGON_TOKEN) {
            const int n = static_cast<int>(buffer[i + 1]);
            vertices += n;
            ++polygons;
            i += 2 + 2 * n;
        } else {
            ADD_FAILURE() << "unexpected feedback token " << token;
            return -1;
        }
    }
    // A polygon may come back split into a fan of triangles: n vertices make n - 2 of them.
    return polygons > 1 ? polygons + 2 : vertices;
}

TEST_F(DrawTest, EllipseListIsChosenByWidth)
{
    struct Case {
        double width;
        int vertices; // on the circle, plus the closing one
    };
    // The thresholds are checked on both sides. Widths under 8 use list 0 with 26 vertices, 8 to
    // under 64 use list 1 with 36, 64 to under 512 use list 2 with 49, and 512 and above use list
    // 3 with 67.
    for (const Case c : {Case{7.9, 26}, Case{8.0, 36}, Case{63.0, 36}, Case{64.0, 49}, Case{511.0, 49}, Case{512.0, 67}}) {
        SCOPED_TRACE(c.width);
        // The expected list index is derived from the expected vertex count, so each case states
        // its threshold only once.
        EXPECT_EQ(detail::ellipseListIndex(c.width), c.vertices == 26 ? 0 : c.vertices == 36 ? 1 : c.vertices == 49 ? 2 : 3);
        EXPECT_EQ(ellipseVertices(canvas, c.width), c.vertices);
    }
}

TEST_F(DrawTest, EllipseIsOneRowTallerThanItsRectangle)
{
    Rectangle rect;
    // The edges 95..104 make 10 pixels each way. The ellipse spans 10 columns but 11 rows starting
    // at row 95, so its extra row is 105.
    rect.set(95.0, 95.0, 104.0, 104.0);
    canvas.drawEllipse(rect, Color::white);
    const auto box = Pixels(canvas).litBox();
    EXPECT_EQ(box.right - box.left + 1, 10);
    EXPECT_EQ(box.bottom - box.top + 1, 11);
    EXPECT_EQ(box.left, 95);
    EXPECT_EQ(box.top, 95);
    // The state around the call is as it was: another rectangle draws unscaled.
    canvas.clear(Color::black);
    // A 3 x 3 rectangle lights exactly 9 pixels only if the scaling used for the ellipse was
    // undone.
    canvas.drawRect(Rectangle(3.0, 3.0), Color::white);
    EXPECT_EQ(Pixels(canvas).litBox().count, 9);
}

TEST_F(DrawTest, ProgressBarGoesToTheFrontBuffer)
{
    // The bar's unfilled part reads 64, 64, 64. Its columns are 0..101 and its rows are 0..11.
    const Rgba blue{0, 0, 255, 255}, magenta{255, 0, 255, 255}, back{64, 64, 64, 255};
    struct Case {
        double fraction;
        int filled; // pixels in the fill colour from the left
        Rgba fill;
    };
    // The filled width is fraction x 102 with the fraction part dropped. For example, 0.5 gives
    // 51, 0.005 gives 0.51 and so no pixel, and 0.01 gives 1.02 and so 1. A fraction above 1 fills
    // all 102 pixels in magenta instead of blue.
    for (const Case c : {Case{0.5, 51, blue}, Case{1.5, 102, magenta}, Case{1.0, 102, blue}, Case{0.0, 0, blue},
                         Case{-1.0, 0, blue}, Case{0.005, 0, blue}, Case{0.01, 1, blue}}) {
        SCOPED_TRACE(c.fraction);
        canvas.clear(Color::black);
        canvas.drawProgressBar(c.fraction);
        // The bar is read from the front buffer. Rows 0 and 11 are its top and bottom edges.
        const Pixels pixels(canvas, GL_FRONT);
        for (int x = 0; x < 102; ++x) {
            const Rgba expected = x < c.filled ? c.fill : back;
            ASSERT_EQ(pixels.at(x, 0), expected) << "x " << x;
            ASSERT_EQ(pixels.at(x, 11), expected) << "x " << x;
        }
        EXPECT_EQ(pixels.litBox().right, 101);
        EXPECT_EQ(pixels.litBox().bottom, 11);
        // After the bar is drawn, the draw buffer must be back on GL_BACK so that later drawing
        // goes to the back buffer.
        GLint drawBuffer = 0;
        glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        EXPECT_EQ(drawBuffer, GL_BACK);
    }
}

TEST_F(DrawTest, ProgressBarCanBeMovedAndRecoloured)
{
    // The bar spans 100..199, which is 100 pixels. At 0.25 the fill covers columns 100..124, and
    // column 125 shows the white background.
    canvas.setProgressBar(100.0, 50.0, 199.0, 59.0, Color::green, Color::white);
    canvas.drawProgressBar(0.25);
    const Pixels pixels(canvas, GL_FRONT);
    EXPECT_EQ(pixels.at(100, 50), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels.at(124, 59), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(pixels.at(125, 59), white);
    const auto box = pixels.litBox();
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, 50);
    EXPECT_EQ(box.right, 199);
    EXPECT_EQ(box.bottom, 59);

    // Edges that make no rectangle are refused before anything changes.
    EXPECT_THROW(canvas.setProgressBar(10.0, 10.0, 10.0, 20.0, Color::red, Color::red), Exception);
    // The refused call left the earlier bar in place, so (100, 50) is still green.
    canvas.drawProgressBar(0.25);
    EXPECT_EQ(Pixels(canvas, GL_FRONT).at(100, 50), (Rgba{0, 255, 0, 255}));
}

TEST_F(DrawTest, CopyRegionMovesExactlyTheSourceRectangle)
{
    // A 4 x 3 source with a marked corner at rows 10..12, columns 20..23.
    Rectangle source;
    source.set(20.0, 10.0, 23.0, 12.0);
    Rectangle target;
    target.set(100.0, 200.0, 103.0, 202.0);

    // The copy is run both with and without filling the vacated source.
    for (const bool fill : {false, true}) {
        SCOPED_TRACE(fill);
        canvas.clear(Color::black);
        canvas.drawRect(source, Color::white);
        // The red corner shows orientation: it must land at the target's top-left (100, 200), so
        // the copy is not flipped.
        canvas.drawPoint(20.0, 10.0, Color(1.0, 0.0, 0.0));
        canvas.copyRegion(source, target, fill, Color(0.0, 0.0, 1.0));
        const Pixels pixels(canvas);

        // The window starting at (50, 150) excludes the source, so it sees only the copy of 4 x 3
        // = 12 pixels.
        const auto copied = pixels.litBox(50, 150, 639, 479);
        EXPECT_EQ(copied.left, 100);
        EXPECT_EQ(copied.top, 200);
        EXPECT_EQ(copied.right, 103);
        EXPECT_EQ(copied.bottom, 202);
        EXPECT_EQ(copied.count, 12);
        EXPECT_EQ(pixels.at(100, 200), (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixels.at(101, 200), white);

        // The source area still counts 12 lit pixels either way. With fill it turns blue, and
        // without fill it keeps its red and white.
        const auto left = pixels.litBox(0, 0, 49, 149);
        EXPECT_EQ(left.count, 12);
        EXPECT_EQ(left.top, 10);
        EXPECT_EQ(left.bottom, 12);
        EXPECT_EQ(pixels.at(20, 10), fill ? (Rgba{0, 0, 255, 255}) : (Rgba{255, 0, 0, 255}));
        EXPECT_EQ(pixels.at(23, 12), fill ? (Rgba{0, 0, 255, 255}) : white);
    }
}

TEST_F(DrawTest, CopyRegionReachesTheBottomRow)
{
    Rectangle source;
    source.set(0.0, 0.0, 9.0, 9.0);
    Rectangle target;
    // The target reaches the last row (479) and the last column (639). All 10 x 10 = 100 pixels
    // must arrive.
    target.set(630.0, 470.0, 639.0, 479.0);
    canvas.drawRect(source, Color::white);
    canvas.copyRegion(source, target, false, Color::black);
    // Starting the window at (100, 100) leaves the source rectangle out of the count.
    const auto box = Pixels(canvas).litBox(100, 100, 639, 479);
    EXPECT_EQ(box.left, 630);
    EXPECT_EQ(box.top, 470);
    EXPECT_EQ(box.bottom, 479);
    EXPECT_EQ(box.count, 100);
}

} // namespace
} // namespace Lumidraft::testing
