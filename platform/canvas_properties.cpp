/*
 * Switches the display to a requested mode, opens a full-screen window over it with an OpenGL
 * context, and undoes all of it on close or on a failed opening. openCurrentMode builds its
 * DisplayModeRecord from the backend's present mode and openMode builds one from its arguments.
 * Both end in openAt, which carries the exact refresh rate beside the record's whole-hertz field.
 * openAt registers the class, switches the mode, records size, depth and rate, hides the cursor,
 * then creates the window and attaches GL. A throw from window creation or GL attachment runs
 * undoOpening before propagating. open_ turns true only after every step succeeded, and close keys
 * its teardown on it.
 */
#include "platform/canvas_properties.h"

#include "core/exception.h"
#include "platform/application_properties.h"
#include "platform/gl.h"

#include <cmath>
#include <iostream>

namespace Lumidraft {

namespace {

constexpr const char* windowTitle = "Lumidraft Window";

// Counts the contexts made current by attachGL; 0 until the first.
std::uint64_t contextSerial = 0;

// The record in the seam's terms; exactHz is the rate asked, which the record can only hold in
// whole hertz.
platform::DisplayMode asDisplayMode(const DisplayModeRecord& record, double exactHz)
{
    // The record's frequency is not used here; the rate member takes exactHz, so a fractional rate
    // such as 59.94 reaches the backend intact.
    return {static_cast<int>(record.width), static_cast<int>(record.height), static_cast<int>(record.bitsPerPixel),
            exactHz};
}

// A refresh rate of 0 or 1 means "the display's default": the rate then in force if the display
// reports one, otherwise 60 Hz, so the flip never works with a zero refresh period.
double effectiveRefreshRate(double requested)
{
    // Example: 75 returns 75; 0 on a display reporting 59.94 returns 59.94; 1 on a display
    // reporting 0 prints the warning and returns 60.
    if (requested > 1)
        return requested;
    // Asked again on every call, so it is the rate in force after the mode switch that openAt has
    // just made.
    const double reported = platform::backend().currentMode().refreshHz;
    if (reported > 1)
        return reported;
    std::cerr << "Lumidraft: the display reports no refresh rate; timing assumes 60 Hz.\n";
    return 60.0;
}

} // namespace

APICanvasProperties::~APICanvasProperties() { close(); }

void APICanvasProperties::openCurrentMode()
{
    // Both records are reset first so no member from an earlier opening survives into this one.
    requestedMode_ = {};
    currentMode_ = {};
    const platform::DisplayMode present = platform::backend().currentMode();
    currentMode_.size = DisplayModeRecord::recordSize;
    currentMode_.width = static_cast<std::uint32_t>(present.width);
    currentMode_.height = static_cast<std::uint32_t>(present.height);
    currentMode_.bitsPerPixel = static_cast<std::uint32_t>(present.bitsPerPixel);
    // The record keeps whole hertz, so 59.94 is stored as 59; a rate of 0 or less, or of 2^32 or
    // more, stores 0.
    currentMode_.frequency = present.refreshHz > 0.0 && present.refreshHz < 4294967296.0
                                 ? static_cast<std::uint32_t>(present.refreshHz)
                                 : 0;
    currentMode_.fields = DisplayModeRecord::usedFields;
    // After this the two records are equal; openMode instead leaves currentMode_ all zero.
    requestedMode_ = currentMode_;
    // The present mode again, at its exact rate: a 59.94 Hz display stays 59.94 Hz.
    openAt(requestedMode_, present.refreshHz);
}

void APICanvasProperties::openMode(int width, int height, int bitsPerPixel, double refreshRate)
{
    requestedMode_ = {};
    currentMode_ = {};
    requestedMode_.size = DisplayModeRecord::recordSize;
    requestedMode_.width = static_cast<std::uint32_t>(width);
    requestedMode_.height = static_cast<std::uint32_t>(height);
    requestedMode_.bitsPerPixel = static_cast<std::uint32_t>(bitsPerPixel);
    // Truncated toward zero; a negative or absurd rate asks for the display's default.
    const double truncated = std::trunc(refreshRate);
    // Example: 59.94 stores 59; -3.5 truncates to -3 and stores 0, which effectiveRefreshRate then
    // resolves to the display's default.
    requestedMode_.frequency = truncated >= 0.0 && truncated < 4294967296.0 ? static_cast<std::uint32_t>(truncated) : 0;
    requestedMode_.fields = DisplayModeRecord::usedFields;
    // open passes the record's whole-hertz frequency as the exact rate, so the fraction of a rate
    // asked here is not kept.
    open(requestedMode_);
}

void APICanvasProperties::open(const DisplayModeRecord& mode)
{
    openAt(mode, mode.frequency);
}

void APICanvasProperties::openAt(const DisplayModeRecord& mode, double exactHz)
{
    platform::Backend& system = platform::backend();
    const APIApplicationProperties& application = applicationProperties();

    windowClass_ = {};
    windowClass_.size = 48;
    windowClass_.style = 0;
    windowClass_.procedure = &APICanvasProperties::windowProcedure;
    windowClass_.instance = application.instance;
    windowClass_.menuName = windowTitle;
    // Canvases opened without the framework's start-up still get the framework's class name.
    windowClass_.className = application.windowClassName.empty() ? APIApplicationProperties::defaultWindowClassName
                                                                 : application.windowClassName;
    system.registerWindowClass(windowClass_.className, windowClass_.procedure); // already registered: fine

    // Nothing has been changed before this call, so a failed switch throws with nothing to undo.
    if (!system.changeDisplayMode(asDisplayMode(mode, exactHz)))
        throw "API Error (Failed to switch display mode)";

    width_ = static_cast<int>(mode.width);
    height_ = static_cast<int>(mode.height);
    bitsPerPixel_ = static_cast<int>(mode.bitsPerPixel);
    // Uses the exact rate rather than mode.frequency, so getRefreshRate reports 59.94 for a 59.94
    // Hz opening.
    refreshRate_ = effectiveRefreshRate(exactHz);

    // The cursor is hidden before the try block, which is why undoOpening is told to show it
    // again.
    system.showCursor(false);
    try {
        int screenWidth = 0, screenHeight = 0;
        system.screenSize(screenWidth, screenHeight);
        // The window spans the screen from (0, 0) at the size the backend reports after the mode
        // switch.
        window_ = system.createWindow(windowClass_.className, windowTitle, 0, 0, screenWidth, screenHeight);
        if (!window_)
            throw Exception(typeid(APICanvasProperties), "API ERROR", "Failed to regist main window.");
        attachGL(*window_, bitsPerPixel_);
        glAttached_ = true;
    } catch (...) {
        // Never leave the observer in front of a switched, cursorless screen.
        undoOpening(true);
        throw;
    }
    // Set only once the window and context exist; until then close does nothing.
    open_ = true;

    platform::Message discarded;
    // One message is peeked into a buffer whose content is never looked at, before the window is
    // shown.
    system.peekMessage(discarded);
    window_->show(application.showCommand);
}

void APICanvasProperties::undoOpening(bool cursorHidden)
{
    platform::Backend& system = platform::backend();
    // Unlike close, this does not check open_, which is still false while an opening is in
    // progress.
    if (window_) {
        // A half-made context is released too.
        detachGL(*window_);
        window_.reset();
    }
    glAttached_ = false;
    system.restoreDisplayMode();
    if (cursorHidden)
        system.showCursor(true);
}

void APICanvasProperties::close()
{
    // Teardown runs the GL detach before the window is destroyed, then restores the desktop mode
    // and shows the cursor. A second close, or a close on a canvas never opened, only leaves open_
    // false.
    if (open_) {
        platform::Backend& system = platform::backend();
        if (window_) {
            detachGL(*window_);
            window_.reset(); // destroys the window
        }
        glAttached_ = false;
        system.restoreDisplayMode();
        system.showCursor(true);
    }
    open_ = false;
}

void APICanvasProperties::swapBuffers()
{
    if (window_)
        window_->swapBuffers();
}

bool APICanvasProperties::lastOnset(platform::SwapOnset& onset)
{
    // False without calling into the backend when no window exists.
    return window_ && window_->lastOnset(onset);
}

platform::PixelFormatRequest APICanvasProperties::pixelFormatFor(int colorDepth)
{
    platform::PixelFormatRequest format;
    format.version = 2;
    format.flags = 0x142D;
    format.colorBits = colorDepth;
    // Integer division: depth 32 gives 8 bits per channel, 24 gives 6, 16 gives 4.
    format.redBits = format.greenBits = format.blueBits = format.alphaBits = colorDepth / 4;
    format.depthBits = 32;
    format.stencilBits = 1;
    format.auxBuffers = 4;
    return format;
}

void APICanvasProperties::attachGL(platform::Window& window, int colorDepth)
{
    switch (window.attachGL(pixelFormatFor(colorDepth))) {
    // Only a successful attach advances the serial, so glContextSerial changes once for each
    // context made current.
    case platform::AttachResult::ok: ++contextSerial; return;
    case platform::AttachResult::pixelFormatFailed: throw "API Error (Failed to set pixel format).";
    case platform::AttachResult::contextFailed: throw "API Error (Failed to set OpenGL context).";
    }
    // Reached only for a result outside the three listed; it is reported as a context failure.
    throw "API Error (Failed to set OpenGL context).";
}

void APICanvasProperties::detachGL(platform::Window& window) { window.detachGL(); }

bool APICanvasProperties::windowProcedure(const platform::Message& message)
{
    // Both messages post a quit with code 0 and report the message as handled by returning true.
    if (message.id == platform::msg::close || message.id == platform::msg::destroy) {
        platform::backend().postQuitMessage(0);
        return true;
    }
    return false;
}

std::uint64_t platform::glContextSerial() { return contextSerial; }

void showLastError()
{
    platform::Backend& system = platform::backend();
    // The backend supplies both the error text and the box.
    system.messageBox(system.lastErrorText(), "Error");
}

} // namespace Lumidraft
