// How canvases become and stop being the current canvas: internal to the canvas (and its tests),
// not shipped with the public headers.
#pragma once

namespace Lumidraft {
class Canvas;
}

namespace Lumidraft::ActiveCanvas::detail {

// Called by Canvas: a canvas that finishes opening becomes current if no canvas ever was.
void canvasOpened(Canvas* canvas) noexcept;
// Called by Canvas's destructor: the reference is dropped and no later canvas takes its place.
void canvasDestroyed(Canvas* canvas) noexcept;
// Tests only: forget the current canvas entirely, so the next canvas to open becomes current.
void forgetCurrentCanvas() noexcept;

} // namespace Lumidraft::ActiveCanvas::detail
