// Canvas construction, opening, the fixed OpenGL state, disposal and viewing geometry.
#include "canvas/canvas.h"

#include "canvas/active_canvas.h"
#include "canvas/active_canvas_internal.h"
#include "canvas/blending.h"
#include "canvas/display_lists.h"
#include "canvas/flip_hooks.h"
#include "canvas/swap_check.h"
#include "core/environment.h"
#include "core/exception.h"
#include "platform/canvas_properties.h"
#include "platform/gl.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <typeinfo>
#include <vector>

namespace Lumidraft {

Canvas::Canvas()
{
    construct();
}

Canvas::Canvas(int mode)
{
    construct();
    open(mode);
}

Canvas::Canvas(int width, int height, int bitsPerPixel, double refreshHz, int mode)
{
    construct();
    open(width, height, bitsPerPixel, refreshHz, mode);
}

Canvas::~Canvas()
{
    dispose();
    ActiveCanvas::detail::canvasDestroyed(this);
}

void Canvas::construct()
{
    // The members' own initialisers do the work: background (0, 0, 0, 0), the frame clock read
    // now, the progress bar in its default state, not opened.
    opened_ = false;
}

void Canvas::open(int /*mode*/)
{
    if (opened_)
        throw alreadyOpened;
    auto window = std::make_unique<APICanvasProperties>();
    window->openCurrentMode();
    window_ = std::move(window);
    finishOpening();
}

void Canvas::open(int width, int height, int bitsPerPixel, double refreshHz, int /*mode*/)
{
    if (opened_)
        throw alreadyOpened;
    auto window = std::make_unique<APICanvasProperties>();
    window->openMode(width, height, bitsPerPixel, refreshHz);
    window_ = std::move(window);
    finishOpening();
}

// Opening after the platform window is up. Anything that fails from here on closes the window
// again, so a half-opened canvas never stays current or keeps the display.
void Canvas::finishOpening()
{
    opened_ = true;
    numbering_ = false;
    try {
        publishedFrames_ = 0;
        publishedMissed_ = 0;
        publishedRefreshes_ = 0;
        previousMissed_ = 0;
        frameTotal_ = 0;
        missedTotal_ = 0;
        missedAtLastFlip_ = 0;
        lastInterval_ = 0.0;
        tolerance_ = 0.2;
        showTiming_ = false;
        frameClock_.update();
        progressBar_.set(102.0, 12.0);
        progressFill_ = Color::blue;
        progressBack_ = Color(0.25, 0.25, 0.25, 1.0);
        progressOverflow_ = Color::magenta;

        width_ = window_->getWidth();
        height_ = window_->getHeight();
        bitsPerPixel_ = window_->getBitsPerPixel();
        refreshHz_ = window_->getRefreshRate();
        // The platform already takes an unreported rate as 60 Hz; a period must never be infinite,
        // or every flip would wait forever.
        if (!(refreshHz_ > 0.0))
            refreshHz_ = 60.0;
        refreshPeriod_ = 1000.0 / refreshHz_;
        if (ticksPerSecond == 0)
            Clock::initializeFrequency();
        periodTicks_ = static_cast<double>(ticksPerSecond) / refreshHz_;
        vsync_ = true;
        measuredHz_ = 0.0;
        reportedSource_ = nullptr;
        reportedOnsets_ = 0;
        returnOnsets_ = 0;

        setUpGLState();
        ActiveCanvas::detail::canvasOpened(this);
        detail::buildSegmentFont();
        detail::buildBitmapFont();
        detail::buildEllipseLists();
        backgroundColor_ = Color::black;
        // The opening's flips are behind; what follows are the run's frames, timed from the
        // onset of the last of them.
        openTicks_ = previousOnset_;
        const FlipRecord opening = lastFlip_;
        lastFlip_ = FlipRecord{};
        lastFlip_.onset = opening.onset;
        lastFlip_.source = opening.source;
        numbering_ = true;
        detail::runOpenedHooks(*this);
    } catch (...) {
        dispose();
        throw;
    }
}

void Canvas::setUpGLState()
{
    glMatrixMode(GL_PROJECTION);
    glDrawBuffer(GL_BACK);
    glReadBuffer(GL_BACK);
    glLoadIdentity();
    glOrtho(0.0, width_, height_, 0.0, -1.0, 1.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Integer coordinates fall inside pixels rather than on their corners.
    glTranslated(0.375, 0.375, 0.0);
    glPushMatrix();

    glShadeModel(GL_FLAT);
    // The default alpha function passes everything: alpha acts through blending only.
    glEnable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    detail::setAlphaBlendFactors();

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_DITHER);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_LOGIC_OP);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_TEXTURE_1D);
    glDisable(GL_TEXTURE_2D);

    glPixelTransferi(GL_MAP_COLOR, 0);
    glPixelTransferi(GL_MAP_STENCIL, 0);
    glPixelTransferi(GL_RED_SCALE, 1);
    glPixelTransferi(GL_RED_BIAS, 0);
    glPixelTransferi(GL_GREEN_SCALE, 1);
    glPixelTransferi(GL_GREEN_BIAS, 0);
    glPixelTransferi(GL_BLUE_SCALE, 1);
    glPixelTransferi(GL_BLUE_BIAS, 0);
    glPixelTransferi(GL_ALPHA_SCALE, 1);
    glPixelTransferi(GL_ALPHA_BIAS, 0);

    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStoref(GL_UNPACK_ALIGNMENT, 4.0f);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStoref(GL_PACK_ALIGNMENT, 4.0f);

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);

    checkSwaps();

    // Both buffers start cleared; these two flips count as frames.
    clear(backgroundColor_);
    flip(1);
    clear(backgroundColor_);
    flip(1);
}

// Swaps back to back, with holds of varied length before them, cleared to the background so the
// observer sees nothing but it; whether they waited for the refresh decides how flips are paced.
// About 50 refreshes on a display with vsync (under a second at 60 Hz), less without.
void Canvas::checkSwaps()
{
    std::vector<std::int64_t> onsets;
    onsets.reserve(detail::checkSwaps);
    const auto limit = static_cast<std::int64_t>(detail::checkLimitSeconds * static_cast<double>(ticksPerSecond));
    Clock now;
    const Clock start = now;
    for (int i = 0; i < detail::checkSwaps; ++i) {
        const double hold = detail::checkHold(i) * periodTicks_;
        while (static_cast<double>((now - frameClock_).ticks()) < hold)
            now.update();
        clear(backgroundColor_);
        glFlush();
        window_->swapBuffers();
        now.update();
        frameClock_ = now;
        const char* source = nullptr;
        onsets.push_back(swapOnset(now, source, false));
        if (i + 1 >= detail::checkMinimumSwaps && (now - start).ticks() > limit)
            break;
    }
    const detail::SwapJudgement judged =
        detail::judgeSwaps(onsets, periodTicks_, static_cast<double>(ticksPerSecond));
    vsync_ = judged.vsync;
    measuredHz_ = judged.measuredHz;
    previousOnset_ = onsets.back();
    paceAnchor_ = onsets.back();
    paceSteps_ = 0;
    if (vsync_)
        return;
    if (environment().requireVsync)
        throw Exception(typeid(Canvas), "CONFIGURATION ERROR",
                        "Swaps do not wait for the display's refresh (no vsync), and LUMIDRAFT_REQUIRE_VSYNC=1 "
                        "asks for it: turn vsync on in the graphics driver, or unset LUMIDRAFT_REQUIRE_VSYNC to run "
                        "with frames paced by the counter.");
    char line[200];
    std::snprintf(line, sizeof line,
                  "Lumidraft: swaps do not wait for the display's refresh (no vsync); the counter paces the frames "
                  "to %.2f Hz instead.",
                  refreshHz_);
    std::cerr << line << std::endl;
}

void Canvas::dispose()
{
    if (numbering_) {
        numbering_ = false;
        detail::runClosingHooks(*this);
    }
    if (opened_ && window_) {
        window_->close();
        window_.reset();
    }
    window_.reset();
    opened_ = false;
}

void Canvas::requireOpened() const
{
    if (!opened_)
        throw Exception(typeid(Canvas), "API ERROR", "Canvas is not open.");
}

void Canvas::setViewingGeometry(double physicalWidth, double physicalHeight, double viewingDistance,
                                int horizontalPixels, int verticalPixels)
{
    physicalWidth_ = physicalWidth;
    physicalHeight_ = physicalHeight;
    viewingDistance_ = viewingDistance;
    horizontalPixels_ = horizontalPixels;
    verticalPixels_ = verticalPixels;
}

namespace {

constexpr const char* noPixelSize = "Visual angle has no pixel size; set a positive viewing geometry first.";

double untruncatedPixels(double degrees, int pixelCount, double physicalSize, double distance)
{
    constexpr double pi = 3.14159265358979;
    return 2.0 * std::tan(degrees * pi / 360.0) * (pixelCount / physicalSize) * distance;
}

int visualAngleToPixels(double degrees, int pixelCount, double physicalSize, double distance)
{
    const double pixels = untruncatedPixels(degrees, pixelCount, physicalSize, distance);
    // An unset geometry (sizes 0) or an angle near 180 degrees has no pixel count; converting such
    // a value to int would be undefined.
    if (!std::isfinite(pixels) || std::fabs(pixels) >= 2147483648.0)
        throw Exception(typeid(Canvas), "ARGUMENT ERROR", noPixelSize);
    return static_cast<int>(pixels);
}

// The pixels one degree spans at the screen's centre, as degreesToPixels computes them before
// truncating; a stimulus sized or tuned in degrees needs a scale that is positive and finite.
double pixelsPerDegreeOf(int pixelCount, double physicalSize, double distance)
{
    const double pixels = untruncatedPixels(1.0, pixelCount, physicalSize, distance);
    if (!std::isfinite(pixels) || !(pixels > 0.0))
        throw Exception(typeid(Canvas), "ARGUMENT ERROR", noPixelSize);
    return pixels;
}

} // namespace

int Canvas::degreesToPixelsH(double degrees) const
{
    return visualAngleToPixels(degrees, horizontalPixels_, physicalWidth_, viewingDistance_);
}

int Canvas::degreesToPixelsV(double degrees) const
{
    return visualAngleToPixels(degrees, verticalPixels_, physicalHeight_, viewingDistance_);
}

PixelsPerDegree Canvas::pixelsPerDegree() const
{
    return {pixelsPerDegreeOf(horizontalPixels_, physicalWidth_, viewingDistance_),
            pixelsPerDegreeOf(verticalPixels_, physicalHeight_, viewingDistance_)};
}

} // namespace Lumidraft
