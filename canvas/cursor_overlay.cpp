// The drawn cross-hair: the cursor as part of the frame, for displays whose system cursor is
// hidden. The input layer keeps the position and the on/off switch; drawing it is the canvas's.
#include "canvas/cursor_overlay.h"

#include "geometry/color.h"
#include "geometry/rectangle.h"
#include "platform/input.h"

namespace Lumidraft {

void drawCursor()
{
    Rectangle outerWide(11.0, 3.0);
    Rectangle outerTall(3.0, 11.0);
    Rectangle innerWide(9.0, 1.0);
    Rectangle innerTall(1.0, 9.0);
    if (!inputProperties().drawnCursor)
        return;
    const double x = mouseX;
    const double y = mouseY;
    outerWide.centerAt(x, y).draw(Color::black);
    outerTall.centerAt(x, y).draw(Color::black);
    innerWide.centerAt(x, y).draw(Color::white);
    innerTall.centerAt(x, y).draw(Color::white);
}

} // namespace Lumidraft
