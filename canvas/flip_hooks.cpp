#include "canvas/flip_hooks.h"

#include "canvas/active_canvas.h"
#include "platform/input.h"
#include "platform/input_internal.h"

#include <algorithm>
#include <vector>

namespace Lumidraft::detail {

namespace {

// Never destroyed: hooks and canvases that live in statics of their own end at exit in any order,
// and each must still find the list to leave it or to run it.
std::vector<FlipHook*>& hooks()
{
    static auto* registered = new std::vector<FlipHook*>;
    return *registered;
}

// A closed window ends the process without unwinding: the current canvas's hooks close first,
// then every hook completes what it keeps outside a canvas.
void beforeProcessExit()
{
    if (Canvas* canvas = ActiveCanvas::currentCanvas())
        runClosingHooks(*canvas);
    for (std::size_t i = 0; i < hooks().size(); ++i)
        hooks()[i]->processEnding();
}

} // namespace

FlipHook::~FlipHook() { removeFlipHook(*this); }

void addFlipHook(FlipHook& hook)
{
    auto& all = hooks();
    if (std::find(all.begin(), all.end(), &hook) != all.end())
        return;
    // Kept in phase order; within a phase, in the order they were added.
    const auto at = std::upper_bound(all.begin(), all.end(), hook.phase(),
                                     [](FlipPhase phase, const FlipHook* other) { return phase < other->phase(); });
    all.insert(at, &hook);
    setBeforeProcessExit(&beforeProcessExit);
}

void removeFlipHook(FlipHook& hook) noexcept
{
    auto& all = hooks();
    all.erase(std::remove(all.begin(), all.end(), &hook), all.end());
}

// By index: a hook may add another while it runs (a timing log started from a record hook, say).
void runOpenedHooks(Canvas& canvas)
{
    for (std::size_t i = 0; i < hooks().size(); ++i)
        hooks()[i]->opened(canvas);
}

void runOverlayHooks(Canvas& canvas)
{
    for (std::size_t i = 0; i < hooks().size(); ++i)
        hooks()[i]->overlay(canvas);
}

void runRecordHooks(Canvas& canvas, const FlipRecord& record)
{
    for (std::size_t i = 0; i < hooks().size(); ++i)
        if (hooks()[i]->phase() != FlipPhase::drive)
            hooks()[i]->flipped(canvas, record);
}

void runDriveHooks(Canvas& canvas, const FlipRecord& record)
{
    for (std::size_t i = 0; i < hooks().size(); ++i)
        if (hooks()[i]->phase() == FlipPhase::drive)
            hooks()[i]->flipped(canvas, record);
}

void runClosingHooks(Canvas& canvas) noexcept
{
    for (std::size_t i = 0; i < hooks().size(); ++i)
        hooks()[i]->closing(canvas);
}

} // namespace Lumidraft::detail
