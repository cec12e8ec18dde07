// The frame flip with its refresh pacing and counters, clearing, and the timing readout.
#include "canvas/canvas.h"

#include "canvas/active_canvas.h"
#include "canvas/cursor_overlay.h"
#include "canvas/display_lists.h"
#include "canvas/flip_hooks.h"
#include "canvas/swap_check.h"
#include "core/exception.h"
#include "core/numeric.h"
#include "platform/canvas_properties.h"
#include "platform/gl.h"
#include "platform/input.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string_view>
#include <typeinfo>
#include <utility>

namespace Lumidraft {

namespace {

// How far the rate the display showed may lie from the rate the flips are timed for: a 59.94 Hz
// display reported as 60 Hz passes; a 75 Hz one timed for 60 Hz does not.
constexpr double rateTolerance = 0.01;

} // namespace

int Canvas::flip()
{
    return flip(1);
}

int Canvas::flip(double /*n*/)
{
    throw Exception(typeid(Canvas), "Specification Error", "Canvas::flip can not accept float point number.");
}

int Canvas::flip(int n)
{
    if (n < 0)
        throw Exception(typeid(Canvas), "ARGUMENT ERROR", "flip-delay frames must be positive number.");
    requireOpened();

    // The overlays (the console's panel, the drawn cross-hair) draw through the current canvas.
    // During the opening flips of the first canvas there is none yet: skip them rather than fail
    // the opening (and the opening's clear buffers stay clear).
    const bool overlays = ActiveCanvas::currentCanvas() != nullptr;

    if (overlays)
        detail::runOverlayHooks(*this);

    if (showTiming_)
        drawTimingReadout();

    // The drawn cross-hair, over everything else.
    if (overlays)
        drawCursor();

    glFlush();

    Clock now;
    if (vsync_)
        holdForRefresh(n, now);
    else
        paceByCounter(n, now);
    swapAndMeasure(n);

    detail::runRecordHooks(*this, lastFlip_);
    const std::exception_ptr failed = runFlipCallbacks();
    // A scripted run queues this frame's input and saves its captures here; it may end the run.
    detail::runDriveHooks(*this, lastFlip_);
    if (failed)
        std::rethrow_exception(failed);
    return missedAtLastFlip_;
}

// Hold the previous frame until more than n - 1/2 refresh periods have passed since it appeared
// (its onset; the swap's return where the platform reports nothing better), at the counter's full
// resolution; the swap then waits for the refresh that ends the n-th period. Timed from the onset,
// a swap that returned late still leaves the hold on time. Spinning, never sleeping, so the swap
// is not delayed by the scheduler.
void Canvas::holdForRefresh(int n, Clock& now) const
{
    const double hold = (n - 0.5) * periodTicks_;
    while (!(static_cast<double>(now.ticks() - previousOnset_) > hold))
        now.update();
}

// Without vsync the swap shows the frame when it is made, so the counter keeps a grid of refreshes
// of its own: the frame goes n periods after the previous one's point on it, or, when it comes too
// late for that, to the first point still ahead (a refresh missed, as a display would miss it).
// Spinning, as above.
void Canvas::paceByCounter(int n, Clock& now)
{
    if (n == 0)
        return; // at once, as asked; the grid stays where it is
    const auto point = [this](std::int64_t steps) {
        return paceAnchor_ + static_cast<std::int64_t>(std::ceil(static_cast<long double>(steps) * periodTicks_));
    };
    std::int64_t steps = paceSteps_ + n;
    if (now.ticks() > point(steps))
        steps = static_cast<std::int64_t>(std::floor(static_cast<long double>(now.ticks() - paceAnchor_) / periodTicks_)) + 1;
    const std::int64_t target = point(steps);
    while (now.ticks() < target)
        now.update();
    paceSteps_ = steps;
}

// The swap, then what it did: the onset, the interval since the previous onset, the refreshes
// missed, the counters and the flip's record.
void Canvas::swapAndMeasure(int n)
{
    window_->swapBuffers();
    Clock now;
    const char* source = "swap-return";
    const std::int64_t onset = swapOnset(now, source, vsync_);
    if (source == std::string_view("swap-return")) {
        ++returnOnsets_;
    } else {
        ++reportedOnsets_;
        if (!reportedSource_)
            reportedSource_ = source;
    }

    // The readout's interval stays in whole milliseconds between swap returns.
    lastInterval_ = (now - frameClock_).milliseconds();
    frameClock_ = now;

    const std::int64_t interval = onset - previousOnset_;
    previousOnset_ = onset;
    const int missed = detail::missedRefreshes(interval, n, periodTicks_);
    missedAtLastFlip_ = missed;
    // The total lags one flip behind: it takes the previous flip's count.
    missedTotal_ = detail::saturatingAdd(missedTotal_, previousMissed_);
    if (missed == 0 && n > 1)
        lastInterval_ = n * refreshPeriod_;
    frameTotal_ = detail::saturatingAdd(frameTotal_, n);

    publishedFrames_ = frameTotal_;
    publishedMissed_ = missedTotal_;
    publishedRefreshes_ = detail::saturatingAdd(missedTotal_, frameTotal_);
    previousMissed_ = missed;

    noteFlip(n, missed, now, onset, interval, source);
}

// The platform's time of the frame if it reports one for this swap, the swap's return otherwise.
// A report that holds only with vsync is taken only once the opening found vsync: the check
// itself must not take the retraces it is to find for granted.
std::int64_t Canvas::swapOnset(const Clock& returned, const char*& source, bool vsyncKnown)
{
    platform::SwapOnset reported;
    if (window_->lastOnset(reported) && reported.source && reported.counterTicks <= returned.ticks() &&
        (!reported.assumesVsync || vsyncKnown)) {
        source = reported.source;
        return reported.counterTicks;
    }
    source = "swap-return";
    return returned.ticks();
}

void Canvas::noteFlip(int n, int missed, const Clock& now, std::int64_t onsetTicks, std::int64_t intervalTicks,
                      const char* source) noexcept
{
    FlipRecord record;
    record.refreshesAsked = n;
    record.missed = missed;
    record.onset = Clock(static_cast<std::uint32_t>(static_cast<std::uint64_t>(onsetTicks)),
                         static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(onsetTicks) >> 32)));
    record.source = source;
    if (numbering_) {
        record.frame = lastFlip_.frame + 1;
        record.onsetMs = ticksToMilliseconds(onsetTicks - openTicks_);
        record.returnMs = ticksToMilliseconds(now.ticks() - openTicks_);
        record.intervalMs = ticksToMilliseconds(intervalTicks);
    }
    lastFlip_ = record;
}

void Canvas::callOnFlip(std::function<void(const FlipRecord&)> fn)
{
    if (fn)
        onFlip_.push_back(std::move(fn));
}

void Canvas::callOnFlip(std::function<void()> fn)
{
    if (fn)
        onFlip_.push_back([fn = std::move(fn)](const FlipRecord&) { fn(); });
}

// Every function asked for this flip runs, even when one fails; the first failure is handed back
// to leave the flip once the run's own hooks are done.
std::exception_ptr Canvas::runFlipCallbacks()
{
    if (onFlip_.empty())
        return nullptr;
    running_.swap(onFlip_); // the two lists trade storage: nothing is allocated here
    std::exception_ptr first;
    for (auto& fn : running_) {
        try {
            fn(lastFlip_);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
    }
    running_.clear();
    return first;
}

void Canvas::clear(Color color)
{
    requireOpened();
    glClearColor(static_cast<GLfloat>(color.r), static_cast<GLfloat>(color.g),
                 static_cast<GLfloat>(color.b), static_cast<GLfloat>(color.a));
    glClear(GL_COLOR_BUFFER_BIT);
}

void Canvas::clear()
{
    clear(backgroundColor_);
}

void Canvas::resetCounters()
{
    frameTotal_ = 0;
    missedTotal_ = 0;
    publishedFrames_ = 0;
    publishedMissed_ = 0;
    publishedRefreshes_ = 0;
}

void Canvas::restartClock()
{
    frameClock_.update();
    // Timing starts afresh: the next interval, and the counter's grid, run from now.
    previousOnset_ = frameClock_.ticks();
    paceAnchor_ = frameClock_.ticks();
    paceSteps_ = 0;
}

TimingReport Canvas::timingReport() const
{
    TimingReport report;
    report.vsync = vsync_;
    // A millihertz is finer than a few dozen swaps can tell.
    report.measuredHz = std::round(measuredHz_ * 1000.0) / 1000.0;
    report.nominalHz = refreshHz_;
    report.onsetSource = reportedSource_ && reportedOnsets_ >= returnOnsets_ ? reportedSource_ : "swap-return";
    char text[200];
    if (!vsync_) {
        report.good = false;
        std::snprintf(text, sizeof text,
                       "swaps did not wait for the refresh (no vsync): the counter paced the frames to %.2f Hz, and "
                       "an onset is when its swap was done, not a refresh",
                       refreshHz_);
    } else if (std::fabs(report.measuredHz - refreshHz_) > rateTolerance * refreshHz_) {
        report.good = false;
        std::snprintf(text, sizeof text,
                      "the display refreshed at %.2f Hz, but the flips were timed for %.2f Hz", report.measuredHz,
                      refreshHz_);
    } else {
        std::snprintf(text, sizeof text, "swaps waited for the refresh, measured at %.2f Hz (timed for %.2f Hz)",
                      report.measuredHz, refreshHz_);
    }
    report.reason = text;
    return report;
}

// Three numbers in the top-right corner: missed refreshes, refreshes so far, and the last interval
// in milliseconds, as the previous flip left them.
void Canvas::drawTimingReadout()
{
    const int lineHeight = detail::displayLists.segmentLineHeight + 3;
    const double boxHeight = static_cast<int>(lineHeight * 3.5);
    Rectangle box;
    box.set(width_ - 100.0, 1.0, width_ - 2.0, boxHeight);

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    drawRect(box, Color(0.0, 0.0, 0.0, 0.5));
    glPopAttrib();

    const double right = box.getRight() - 10.0;
    const double top = box.getTop();
    drawNumber(static_cast<int>(missedTotal_), right, top + 20.0, Color::red, false);
    drawNumber(static_cast<int>(detail::saturatingAdd(missedTotal_, frameTotal_)), right, top + lineHeight + 20.0,
               Color::white, false);

    Color intervalColor = Color::white;
    if (missedAtLastFlip_ > 0)
        intervalColor = Color::red;
    else if (lastInterval_ + tolerance_ > refreshPeriod_)
        intervalColor = Color::cyan;
    drawNumber(detail::truncateToInt(lastInterval_), right, top + 2.0 * lineHeight + 20.0,
               intervalColor, false);
}

} // namespace Lumidraft
