// The drawn cross-hair over a frame, at the cursor the input layer read last.
#include "canvas/cursor_overlay.h"

#include "canvas/canvas_fixture.h"
#include "platform/input.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using namespace Lumidraft;

class DrawnCursor : public Lumidraft::testing::CanvasTest {
protected:
    // Input is initialized on both sides of each test, so input state that one test leaves does
    // not carry into the next.
    void SetUp() override
    {
        CanvasTest::SetUp();
        initializeInput();
    }
    void TearDown() override
    {
        initializeInput();
        CanvasTest::TearDown();
    }
};

TEST_F(DrawnCursor, IsAWhiteCrossWithABlackBorderAtTheCursor)
{
    Canvas canvas(0);
    machine->moveCursor(100, 60);
    // Pumping lets the input layer read the move; drawCursor draws at the position read last.
    pumpMessages();
    canvas.clear(Color(0.5));

    // Until showDrawnCursor is called, drawCursor leaves the frame untouched, so the centre keeps
    // the 0.5 grey (128).
    drawCursor();
    const Lumidraft::testing::Pixels hidden(canvas);
    EXPECT_EQ(hidden.at(100, 60), (Lumidraft::testing::Rgba{128, 128, 128, 255})) << "the drawn cursor is off";

    showDrawnCursor();
    drawCursor();
    const Lumidraft::testing::Pixels shown(canvas);
    const Lumidraft::testing::Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255}, grey{128, 128, 128, 255};
    // White arms 4 pixels each way from the centre; a black border one pixel wide around them.
    for (int d = -4; d <= 4; ++d) {
        EXPECT_EQ(shown.at(100 + d, 60), white) << d;
        EXPECT_EQ(shown.at(100, 60 + d), white) << d;
        if (d == 0)
            continue;
        EXPECT_EQ(shown.at(100 + d, 59), black) << d;
        EXPECT_EQ(shown.at(100 + d, 61), black) << d;
        EXPECT_EQ(shown.at(99, 60 + d), black) << d;
        EXPECT_EQ(shown.at(101, 60 + d), black) << d;
    }
    // The border caps each arm one pixel past its end, at ±5. At ±6 and off the arms, the grey
    // shows through.
    for (auto [x, y] : {std::pair{95, 60}, {105, 60}, {100, 55}, {100, 65}})
        EXPECT_EQ(shown.at(x, y), black) << x << "," << y;
    for (auto [x, y] : {std::pair{94, 60}, {106, 60}, {100, 54}, {100, 66}, {102, 62}, {98, 58}})
        EXPECT_EQ(shown.at(x, y), grey) << x << "," << y;

    // Hiding turns the drawn cursor off again, so a fresh frame keeps its grey at the centre.
    hideDrawnCursor();
    canvas.clear(Color(0.5));
    drawCursor();
    EXPECT_EQ(Lumidraft::testing::Pixels(canvas).at(100, 60), grey);
}

} // namespace
