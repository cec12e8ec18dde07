// The current canvas and the free functions that forward to it.
#include "canvas/active_canvas.h"

#include "canvas/active_canvas_internal.h"
#include "core/exception.h"

#include <typeinfo>
#include <utility>

namespace Lumidraft::ActiveCanvas {

namespace {

// The first canvas to finish opening. Once that canvas is destroyed, `retired` keeps later canvases
// from taking its place, as the current canvas never changes during a process.
Canvas* current = nullptr;
bool retired = false;

// Every forwarding function below goes through this check. It throws the API ERROR exception when
// no canvas is registered, or when the registered one reports it is not opened, so callers never
// use a null or closed canvas.
Canvas& open()
{
    if (!current || !current->isOpened())
        throw Exception(typeid(Canvas), "API ERROR", "No canvas is open.");
    return *current;
}

} // namespace

// The non-throwing test: it gives null in the same cases where open() would throw, so callers can
// check for a canvas without catching an exception.
Canvas* currentCanvas() noexcept
{
    return current && current->isOpened() ? current : nullptr;
}

namespace detail {

// Only the first canvas to report is kept. Later canvases are ignored while one is current, and
// also once the current one has been destroyed, unless forgetCurrentCanvas runs first.
void canvasOpened(Canvas* canvas) noexcept
{
    if (!current && !retired)
        current = canvas;
}

// Destroying any canvas other than the current one changes nothing. For example, if A opens, then
// B opens, then A is destroyed, current becomes null and retired is set, so B and any later canvas
// stay unregistered.
void canvasDestroyed(Canvas* canvas) noexcept
{
    if (current == canvas) {
        current = nullptr;
        retired = true;
    }
}

// Clears both fields, and this is the only place retired is cleared. After this call the next
// canvasOpened registers its canvas again.
void forgetCurrentCanvas() noexcept
{
    current = nullptr;
    retired = false;
}

} // namespace detail

// Each forwarder calls open() before doing anything else, so with no open canvas it throws instead
// of drawing or returning a value. Otherwise results pass through unchanged.
int flip() { return open().flip(); }
int flip(int n) { return open().flip(n); }
int flip(double n) { return open().flip(n); }
void clear(Color color) { open().clear(color); }
void clear() { open().clear(); }
void setBackgroundColor(Color color) { open().setBackgroundColor(color); }

void copyRegion(const Rectangle& source, const Rectangle& target, bool fill, const Color& color)
{
    open().copyRegion(source, target, fill, color);
}

void drawPoint(double x, double y, const Color& color) { open().drawPoint(x, y, color); }
void drawPoint(const Point& point, const Color& color) { open().drawPoint(point, color); }

void drawPoint(int count, const double* x, const double* y, const Color* colors)
{
    open().drawPoint(count, x, y, colors);
}

void drawPoint(int count, const double* x, const double* y, const Color& color)
{
    open().drawPoint(count, x, y, color);
}

void drawPoint(int count, const Point* points, const Color* colors)
{
    open().drawPoint(count, points, colors);
}

void drawLine(double x1, double y1, double x2, double y2, const Color& color)
{
    open().drawLine(x1, y1, x2, y2, color);
}

void drawLine(const Point& p1, const Point& p2, const Color& color) { open().drawLine(p1, p2, color); }
void drawRect(const Rectangle& rect, const Color& color) { open().drawRect(rect, color); }
void drawEllipse(const Rectangle& rect, const Color& color) { open().drawEllipse(rect, color); }

void resetCounters() { open().resetCounters(); }
void restartClock() { open().restartClock(); }
void showTiming() { open().showTiming(); }
void hideTiming() { open().hideTiming(); }
int missedFrames() { return open().missedFrames(); }
const FlipRecord& lastFlip() { return open().lastFlip(); }
// The function is moved into the canvas's own callOnFlip, so this wrapper keeps no copy of it.
void callOnFlip(std::function<void(const FlipRecord&)> fn) { open().callOnFlip(std::move(fn)); }
void callOnFlip(std::function<void()> fn) { open().callOnFlip(std::move(fn)); }
void logTiming(const std::string& path) { open().logTiming(path); }
void tag(const std::string& text) { open().tag(text); }

void setProgressBar(Rectangle rect, Color fill, Color back) { open().setProgressBar(rect, fill, back); }

void setProgressBar(double left, double top, double right, double bottom, Color fill, Color back)
{
    open().setProgressBar(left, top, right, bottom, fill, back);
}

void drawProgressBar(double fraction) { open().drawProgressBar(fraction); }

void drawText(const char* text, double x, double y, Color color) { open().drawText(text, x, y, color); }

void drawText(const std::string& text, double x, double y, Color color)
{
    open().drawText(text, x, y, color);
}

void drawNumber(int value, double x, double y, Color color, bool leftAligned)
{
    open().drawNumber(value, x, y, color, leftAligned);
}

void drawNumber(long value, double x, double y, Color color, bool leftAligned)
{
    open().drawNumber(value, x, y, color, leftAligned);
}

void drawNumber(double value, double x, double y, Color color, bool leftAligned)
{
    open().drawNumber(value, x, y, color, leftAligned);
}

// Queries go through open() as well, so even reading the width throws when no canvas is open.
int getWidth() { return open().getWidth(); }
int getHeight() { return open().getHeight(); }
int getBitsPerPixel() { return open().getBitsPerPixel(); }
double getRefreshHz() { return open().getRefreshHz(); }
double getCenterX() { return open().getCenterX(); }
double getCenterY() { return open().getCenterY(); }
Point getCenter() { return open().getCenter(); }
PixelsPerDegree pixelsPerDegree() { return open().pixelsPerDegree(); }

} // namespace Lumidraft::ActiveCanvas
