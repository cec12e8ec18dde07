// The drawn cross-hair cursor (showDrawnCursor / hideDrawnCursor switch it), drawn by every flip
// over the frame.
#pragma once

namespace Lumidraft {

// The cross-hair at the cursor on the current canvas, if the drawn cursor is on; run by the flip.
void drawCursor();

} // namespace Lumidraft
