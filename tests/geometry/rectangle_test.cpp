/*
 * Checks Point and Rectangle: construction from a size or from four edges, the size error raised
 * on bad input, setters that order edges, centring, resizing, shifting, clipping, and calls that
 * need a canvas and must fail without one. Edges are inclusive pixel coordinates, so a size w
 * gives right = left + w - 1, and getWidth reports |right - left| + 1; the same holds for heights.
 */
#include "geometry/rectangle.h"

#include "core/exception.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Lumidraft;

namespace {

// Compares the four edges in the order left, top, right, bottom.
void expectEdges(const Rectangle& r, double l, double t, double rt, double b)
{
    EXPECT_DOUBLE_EQ(r.left, l);
    EXPECT_DOUBLE_EQ(r.top, t);
    EXPECT_DOUBLE_EQ(r.right, rt);
    EXPECT_DOUBLE_EQ(r.bottom, b);
}

// Runs f, which must raise the Rectangle size error with the given message.
template <class F>
void expectSizeError(F f, const std::string& message)
{
    try {
        f();
        ADD_FAILURE() << "no Exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.raisingClass(), typeid(Rectangle));
        EXPECT_EQ(e.kind(), "SIZE ERROR");
        EXPECT_EQ(e.message(), message);
    }
}

// The message shared by every size error that the constructors raise.
const char* const sizeMessage = "Width and Height must be defined as positive value.";

} // namespace

TEST(Point, SetShiftAccessors)
{
    Point p;
    EXPECT_EQ(p.getX(), 0.0);
    EXPECT_EQ(p.getY(), 0.0);
    EXPECT_EQ(&p.set(3, 4), &p);
    // shift gives (4.5, 2), and then setX doubles x to 9.
    p.shift(1.5, -2).setX(p.getX() * 2);
    EXPECT_EQ(p.x, 9.0);
    EXPECT_EQ(p.y, 2.0);
    // centerAt on a Point simply moves it to the given coordinates, which setY then overrides.
    p.centerAt(7, 8).setY(1);
    EXPECT_EQ(p.getX(), 7.0);
    EXPECT_EQ(p.getY(), 1.0);
}

TEST(Rectangle, Construction)
{
    // The default rectangle has all edges at zero and the all-zero default Color.
    Rectangle d;
    expectEdges(d, 0, 0, 0, 0);
    EXPECT_EQ(d.color, Color());

    Rectangle s(10, 20);
    expectEdges(s, 0, 0, 9, 19);
    EXPECT_EQ(s.getWidth(), 10.0);
    EXPECT_EQ(s.getHeight(), 20.0);
    // The centre is the midpoint of the inclusive edges: (0 + 9) / 2 = 4.5.
    EXPECT_EQ(s.getCenterX(), 4.5);
    EXPECT_EQ(s.getCenterY(), 9.5);
    EXPECT_EQ(s.getCenter().x, 4.5);
    EXPECT_EQ(s.getCenter().y, 9.5);
    EXPECT_EQ(s.color, Color());

    // A 1 x 1 size gives equal left and right, and that is accepted.
    expectEdges(Rectangle(1, 1), 0, 0, 0, 0);
    expectEdges(Rectangle(5.0, 6.0, 7.0, 9.0), 5, 6, 7, 9);
    EXPECT_EQ(Rectangle(5.0, 6.0, 7.0, 9.0).getWidth(), 3.0);
}

TEST(Rectangle, SizeErrors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The edge constructor refuses right not above left, or bottom not above top. So edges 0..0
    // are refused even though the size form accepts 1 x 1.
    expectSizeError([] { Rectangle(0.0, 0.0, 0.0, 5.0); }, sizeMessage);  // one pixel wide by edges
    expectSizeError([] { Rectangle(0.0, 5.0, 5.0, 5.0); }, sizeMessage);
    expectSizeError([] { Rectangle(10.0, 0.0, 0.0, 10.0); }, sizeMessage); // reversed edges
    expectSizeError([=] { Rectangle(0.0, 0.0, nan, 5.0); }, sizeMessage);
    // The size form refuses zero, negative and NaN sizes.
    expectSizeError([] { Rectangle(0, 5); }, sizeMessage);
    expectSizeError([] { Rectangle(5, -1); }, sizeMessage);
    expectSizeError([=] { Rectangle(nan, 5.0); }, sizeMessage);
}

TEST(Rectangle, SettersOrderEdges)
{
    Rectangle r;
    r.setColor(Color::red);
    // Four-edge set sorts the values: (10, 10, 0, 0) becomes left 0, top 0, right 10, bottom 10.
    EXPECT_EQ(&r.set(10, 10, 0, 0), &r);
    expectEdges(r, 0, 0, 10, 10);
    // Two corner points are ordered the same way: x 5 and 2 give 2..5, and y 1 and 7 give 1..7.
    r.set(Point(5, 1), Point(2, 7));
    expectEdges(r, 2, 1, 5, 7);

    Rectangle other(3, 4);
    other.setColor(Color::blue);
    r.set(other);
    expectEdges(r, 0, 0, 2, 3);
    EXPECT_EQ(r.color, Color::red); // set from a rectangle copies edges only

    // The two-argument set is not checked: width 0 gives right -1 and height -3 gives bottom -4.
    // The sizes then read |-1| + 1 = 2 and |-4| + 1 = 5.
    r.set(0.0, -3.0); // unchecked size form
    expectEdges(r, 0, 0, -1, -4);
    EXPECT_EQ(r.getWidth(), 2.0);
    EXPECT_EQ(r.getHeight(), 5.0);

    // Copy construction copies the colour as well, unlike set(other).
    Rectangle copy = other;
    EXPECT_EQ(copy.color, Color::blue);
    expectEdges(copy, 0, 0, 2, 3);
}

TEST(Rectangle, Centring)
{
    Rectangle even(10, 10);
    // An even size centres on half pixels: 100 - (10 - 1) / 2 = 95.5, through 104.5.
    even.centerAt(100, 100);
    expectEdges(even, 95.5, 95.5, 104.5, 104.5);
    EXPECT_EQ(even.getWidth(), 10.0);

    Rectangle odd(11, 11);
    EXPECT_EQ(&odd.centerAt(Point(100, 100)), &odd);
    // An odd size lands on whole pixels: 100 - 5 = 95, through 105.
    expectEdges(odd, 95, 95, 105, 105);

    Rectangle onOther(3, 5);
    // The target centre is (4.5, 9.5). The 3 x 5 rectangle spans 4.5 ± 1 and 9.5 ± 2.
    onOther.centerAt(Rectangle(10, 20));
    expectEdges(onOther, 3.5, 7.5, 5.5, 11.5);

    Rectangle r(10, 10);
    // resize keeps the centre at 4.5: a width of 5 spans 4.5 ± 2, that is 2.5..6.5.
    r.resize(5, 5);
    expectEdges(r, 2.5, 2.5, 6.5, 6.5);
    EXPECT_EQ(r.getCenterX(), 4.5);

    r.shift(-10, 1);
    expectEdges(r, -7.5, 3.5, -3.5, 7.5);
}

TEST(Rectangle, Clip)
{
    Rectangle r(0.0, 0.0, 99.0, 99.0);
    r.setColor(Color::green);
    Rectangle same = r;
    // clip keeps only the overlap and leaves the colour alone.
    same.clip(Rectangle(50.0, 50.0, 149.0, 149.0));
    expectEdges(same, 50, 50, 99, 99);
    EXPECT_EQ(same.color, Color::green);

    Rectangle line = r;
    // The overlap is the single column 99, and top -10 is cut to 0.
    line.clip(Rectangle(99.0, -10.0, 200.0, 10.0)); // a single column is not empty
    expectEdges(line, 99, 0, 99, 10);

    // A region with no overlap raises the size error and leaves the rectangle unchanged. That
    // includes top 100 against bottom 99, which does not touch.
    expectSizeError([&] { r.clip(Rectangle(200.0, 200.0, 300.0, 300.0)); }, "Cripped rectangle is null.");
    expectSizeError([&] { r.clip(Rectangle(0.0, 100.0, 50.0, 200.0)); }, "Cripped rectangle is null.");
    expectEdges(r, 0, 0, 99, 99);
}

TEST(Rectangle, CanvasOperationsRefuseWithoutCanvas)
{
    Rectangle r(4, 4);
    // Unary plus turns each captureless lambda into a plain function pointer, so the initializer
    // list has a single element type.
    for (auto op : {+[](Rectangle& x) { x.draw(); }, +[](Rectangle& x) { x.draw(Color::red); },
                    +[](Rectangle& x) { x.centerAt(); }}) {
        try {
            op(r);
            ADD_FAILURE() << "no Exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.kind(), "API ERROR");
            EXPECT_EQ(e.message(), "No canvas is open.");
        }
    }
    // The refused calls leave the edges as they were.
    expectEdges(r, 0, 0, 3, 3);
    Point p(1, 2);
    // Point::centerAt without arguments also needs a canvas, and leaves the point unmoved when it
    // fails.
    EXPECT_THROW(p.centerAt(), Exception);
    EXPECT_EQ(p.x, 1.0);
}
