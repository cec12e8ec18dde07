// The current canvas: which canvas it is, and refusal when there is none.
#include "canvas_fixture.h"

#include "core/exception.h"

#include <functional>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

using ActiveCanvasTest = CanvasTest;

// A selection of calls across the facade; each must refuse when no canvas is open.
std::vector<std::function<void()>> facadeCalls()
{
    Rectangle rect(4.0, 4.0);
    return {
        [] { ActiveCanvas::flip(); },
        [] { ActiveCanvas::clear(); },
        [rect] { ActiveCanvas::drawRect(rect, Color::white); },
        [] { ActiveCanvas::drawText("x", 1.0, 10.0, Color::white); },
        [] { ActiveCanvas::drawNumber(1, 1.0, 10.0, Color::white, true); },
        [] { ActiveCanvas::getWidth(); },
        [] { ActiveCanvas::getCenter(); },
        [] { ActiveCanvas::pixelsPerDegree(); },
        [] { ActiveCanvas::missedFrames(); },
        [rect]() mutable { rect.draw(Color::white); },
        [] { Rectangle(3.0, 3.0).centerAt(); },
        [] { Point().centerAt(); },
    };
}

void expectAllRefused()
{
    int index = 0;
    for (const auto& call : facadeCalls()) {
        // SCOPED_TRACE labels each failure with the call's position in facadeCalls(). Positions
        // run from 0 for flip() to 11 for Point().centerAt(), so a call that went through can be
        // named.
        SCOPED_TRACE(index++);
        try {
            call();
            ADD_FAILURE() << "call went through";
        } catch (const Exception& e) {
            // The whole message is compared, including the class prefix and the kind tag. An
            // exception of any other type is not caught here and fails the test on its own.
            EXPECT_EQ(std::string(e.what()), "class Lumidraft::Canvas [API ERROR] No canvas is open.");
        }
    }
}

TEST_F(ActiveCanvasTest, RefusedBeforeAnyCanvasOpened)
{
    // Constructing a Canvas without opening it does not make it the current canvas.
    Canvas notOpened;
    EXPECT_EQ(ActiveCanvas::currentCanvas(), nullptr);
    expectAllRefused();
}

TEST_F(ActiveCanvasTest, RefusedAfterTheCurrentCanvasIsDisposedOrDestroyed)
{
    {
        // Canvas(0) opens on construction and becomes current. dispose() clears that, and open()
        // restores it.
        Canvas canvas(0);
        EXPECT_EQ(ActiveCanvas::currentCanvas(), &canvas);
        canvas.dispose();
        EXPECT_EQ(ActiveCanvas::currentCanvas(), nullptr);
        expectAllRefused();
        // Reopened, it is the current canvas again.
        canvas.open(0);
        EXPECT_EQ(ActiveCanvas::currentCanvas(), &canvas);
    }
    // Leaving the scope destroys the canvas, and that also clears the current canvas.
    EXPECT_EQ(ActiveCanvas::currentCanvas(), nullptr);
    expectAllRefused();

    // A canvas opened later does not take the destroyed one's place.
    Canvas later(0);
    EXPECT_EQ(ActiveCanvas::currentCanvas(), nullptr);
    EXPECT_THROW(ActiveCanvas::getWidth(), Exception);
}

TEST_F(ActiveCanvasTest, SecondCanvasDoesNotReplaceTheFirst)
{
    // Both modes are scripted so that the second canvas's 800x600 request can be met. The facade
    // still reports the first canvas's 640x480, and its centre x is 640 / 2 = 320.
    machine->setDisplayModes({{640, 480, 32, 60}, {800, 600, 32, 60}});
    Canvas first(0);
    Canvas second(800, 600, 32, 60.0, 0);
    EXPECT_EQ(ActiveCanvas::currentCanvas(), &first);
    EXPECT_EQ(ActiveCanvas::getWidth(), 640);
    EXPECT_EQ(ActiveCanvas::getHeight(), 480);
    EXPECT_EQ(ActiveCanvas::getCenterX(), 320.0);

    const std::int32_t firstFrames = first.getFrameCount();
    const std::int32_t secondFrames = second.getFrameCount();
    // The facade's flip advances only the current canvas's frame count. The second canvas keeps
    // its own count.
    ActiveCanvas::flip();
    EXPECT_EQ(first.getFrameCount(), firstFrames + 1);
    EXPECT_EQ(second.getFrameCount(), secondFrames);

    // Disposing a canvas that is not current leaves the current one in place.
    second.dispose();
    EXPECT_EQ(ActiveCanvas::currentCanvas(), &first);
}

TEST_F(ActiveCanvasTest, ForwardsToTheCurrentCanvas)
{
    machine->setRetraceRate(0.0);
    Canvas canvas(0);
    EXPECT_EQ(ActiveCanvas::getBitsPerPixel(), 32);
    EXPECT_EQ(ActiveCanvas::getRefreshHz(), 60.0);

    // clear() with no colour fills with this background, so pixel (0, 0) reads back as 0, 0, 255.
    ActiveCanvas::setBackgroundColor(Color(0.0, 0.0, 1.0));
    ActiveCanvas::clear();
    Rectangle rect(3.0, 3.0);
    // A 3 x 3 rectangle centred on (320, 240) covers columns and rows 319..321, so column 322
    // stays background blue.
    rect.centerAt(); // on (320, 240)
    rect.setColor(Color::white);
    rect.draw();
    Point centre;
    centre.centerAt();
    // centre.x + 10 puts the red point at (330, 240).
    ActiveCanvas::drawPoint(centre.x + 10, centre.y, Color::red);
    {
        const Pixels pixels(canvas);
        EXPECT_EQ(pixels.at(0, 0), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(pixels.at(319, 239), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(pixels.at(321, 241), (Rgba{255, 255, 255, 255}));
        EXPECT_EQ(pixels.at(322, 241), (Rgba{0, 0, 255, 255}));
        EXPECT_EQ(pixels.at(330, 240), (Rgba{255, 0, 0, 255}));
    }

    // flip() and flip(1) do the same and both return the missed count.
    const std::int32_t frames = canvas.getFrameCount();
    const int a = ActiveCanvas::flip();
    const int b = ActiveCanvas::flip(1);
    // missedFrames() reports the count from the most recent flip, here the one that returned b.
    EXPECT_EQ(ActiveCanvas::missedFrames(), b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(canvas.getFrameCount(), frames + 2);
    // A negative count and a fractional count are both refused with an Exception.
    EXPECT_THROW(ActiveCanvas::flip(-1), Exception);
    EXPECT_THROW(ActiveCanvas::flip(1.5), Exception);

    // resetCounters() drops the frame count back to 0 from frames + 2.
    ActiveCanvas::resetCounters();
    EXPECT_EQ(canvas.getFrameCount(), 0);

    canvas.setViewingGeometry(400.0, 300.0, 570.0, 1024, 600);
    // After the geometry changes, the facade must give the same per-degree values as the canvas
    // itself, checked axis by axis.
    EXPECT_EQ(ActiveCanvas::pixelsPerDegree().horizontal, canvas.pixelsPerDegree().horizontal);
    EXPECT_EQ(ActiveCanvas::pixelsPerDegree().vertical, canvas.pixelsPerDegree().vertical);
}

} // namespace
} // namespace Lumidraft::testing
