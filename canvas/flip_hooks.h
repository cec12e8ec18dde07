// The flip's seam to the rooms above the canvas. The console's step, the run's records and the
// scripted or recorded session are hooks that the flip calls without naming them; each registers
// itself once (at start-up, or when it is first switched on) and serves every canvas.
//
// One flip, in order: the overlays draw into the back buffer (while a current canvas exists), the
// wait and the swap, then after the swap the hooks by phase: `note` (what the flip made true, such
// as the console change it applied), `record` (what the run keeps), the experiment's callOnFlip
// functions, and `drive` (what feeds the run its input; a script may end the run there).
#pragma once

#include "canvas/flip_record.h"

namespace Lumidraft {
class Canvas;
}

namespace Lumidraft::detail {

enum class FlipPhase { note, record, drive };

class FlipHook {
public:
    explicit FlipHook(FlipPhase phase) : phase_(phase) {}
    // Leaves the list: a hook in a static ends at exit, perhaps before a canvas that runs hooks.
    virtual ~FlipHook();
    FlipHook(const FlipHook&) = delete;
    FlipHook& operator=(const FlipHook&) = delete;

    FlipPhase phase() const { return phase_; }

    // The canvas has finished opening (its opening flips are behind it).
    virtual void opened(Canvas&) {}
    // Before the wait: draws into the back buffer.
    virtual void overlay(Canvas&) {}
    // After the swap returned; record.frame is 0 for the opening's own flips.
    virtual void flipped(Canvas&, const FlipRecord&) {}
    // The canvas closes, or the process is about to end at once with it open (a closed window):
    // the last moment to write what must not be lost.
    virtual void closing(Canvas&) noexcept {}
    // The process is about to end at once (a closed window, a quit), after the current canvas's
    // closing: what is kept outside any canvas (an open data file) is completed here.
    virtual void processEnding() noexcept {}

private:
    FlipPhase phase_;
};

// Adds a hook; a hook already added is not added twice. Hooks are added and removed outside a
// flip; a hook takes itself out when it is destroyed.
void addFlipHook(FlipHook& hook);
void removeFlipHook(FlipHook& hook) noexcept;

// Called by the canvas.
void runOpenedHooks(Canvas& canvas);
void runOverlayHooks(Canvas& canvas);
// The hooks of phases note and record.
void runRecordHooks(Canvas& canvas, const FlipRecord& record);
void runDriveHooks(Canvas& canvas, const FlipRecord& record);
void runClosingHooks(Canvas& canvas) noexcept;

} // namespace Lumidraft::detail
