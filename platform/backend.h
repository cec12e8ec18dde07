// The one seam between the framework and the operating system. Everything that touches a window
// system, a GL binding, the message queue, the keyboard table, the cursor, the high-resolution
// counter, message boxes or process control goes through the Backend below; nothing outside
// platform/ includes a windowing header.
//
// Messages travel with their Windows identifiers and keys with Windows virtual-key codes, so the
// pump logic and the key tables are the same whatever backend stands behind them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Lumidraft::platform {

// A display mode as the display lists it. refreshHz 0 means "not reported"; it is a real number
// where the display says so (59.94), a whole one where the system only gives those.
struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    double refreshHz = 0;
};

// Message identifiers (the Windows values) that the pump and the window procedure act on.
namespace msg {
inline constexpr unsigned destroy = 0x0002;
inline constexpr unsigned close = 0x0010;
inline constexpr unsigned quit = 0x0012;
inline constexpr unsigned keyDown = 0x0100;
inline constexpr unsigned keyUp = 0x0101;
inline constexpr unsigned sysKeyDown = 0x0104;
inline constexpr unsigned sysKeyUp = 0x0105;
inline constexpr unsigned mouseMove = 0x0200;
inline constexpr unsigned lButtonDown = 0x0201;
inline constexpr unsigned lButtonUp = 0x0202;
inline constexpr unsigned lButtonDoubleClick = 0x0203;
inline constexpr unsigned rButtonDown = 0x0204;
inline constexpr unsigned rButtonUp = 0x0205;
inline constexpr unsigned rButtonDoubleClick = 0x0206;
inline constexpr unsigned mButtonDown = 0x0207;
inline constexpr unsigned mButtonUp = 0x0208;
} // namespace msg

inline constexpr unsigned vkF4 = 0x73;

struct Message {
    unsigned id = 0;
    std::uintptr_t wParam = 0; // the virtual-key code for key messages
    std::intptr_t lParam = 0;
    // Key and button input from nextInputEvent: the counter when it happened.
    std::int64_t time = 0;
};

// PostQuitMessage as the Windows queue does it, for backends that stand in for that queue: the
// quit message is posted aside and taken only once nothing else is waiting.
class PendingQuit {
public:
    void post(int exitCode)
    {
        pending_ = true;
        code_ = exitCode;
    }
    // Called when the queue came up empty: the quit message, once.
    bool take(Message& out)
    {
        if (!pending_)
            return false;
        pending_ = false;
        out = {msg::quit, static_cast<std::uintptr_t>(code_), 0};
        return true;
    }
    bool pending() const { return pending_; }

private:
    bool pending_ = false;
    int code_ = 0;
};

enum class AttachResult { ok, pixelFormatFailed, contextFailed };

// The pixel format a canvas asks for, in the terms of a Windows pixel-format descriptor. Backends
// that cannot express a field exactly take the nearest they can offer and say so on stderr.
struct PixelFormatRequest {
    int version = 2;
    unsigned flags = 0x142D; // draw to window and bitmap, OpenGL, double buffer, swap copy, accelerated
    int colorBits = 32;
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 32;
    int stencilBits = 1;
    int auxBuffers = 4;
};

// A platform's report of when a swapped frame reached the screen.
struct SwapOnset {
    // A reading of the high-resolution counter.
    std::int64_t counterTicks = 0;
    // The report's name: "virtual" on the script backend, a hardware or compositor timestamp
    // elsewhere.
    const char* source = nullptr;
    // The report places the frame at the retrace before the swap returned, which holds only when
    // swaps wait for the retrace; without vsync it says nothing about the frame.
    bool assumesVsync = false;
};

// One full-screen window of a canvas and its OpenGL context.
class Window {
public:
    virtual ~Window() = default;
    // Pixel format and context, made current on the calling thread.
    virtual AttachResult attachGL(const PixelFormatRequest& format) = 0;
    // Releases the context (not current any more, deleted) and the window's device context.
    virtual void detachGL() = 0;
    // showCommand is the application record's show command (Windows SW_* value).
    virtual void show(int showCommand) = 0;
    virtual void swapBuffers() = 0;
    // When the last swap's frame reached the screen, as the platform reports it. false when the
    // platform has no report for that swap; the caller then takes the counter as the swap returned.
    virtual bool lastOnset(SwapOnset& onset) = 0;
};

// Sound output. The device pulls sample frames from the framework through an AudioRenderer, from
// its own thread on real devices (from the caller's on the script backend, whose output runs on
// virtual time). Each block comes with where it stands in the stream and when the device expects
// its first frame to reach the output, on the high-resolution counter, so that a sound can be
// placed at the frame that sounds at a requested counter time.
struct AudioBlock {
    // Frames handed to the device before this block.
    std::int64_t position = 0;
    // Counter ticks at which this block's first frame reaches the output (the device's estimate:
    // when it takes the block, plus its output latency).
    double outputTicks = 0.0;
    // Counter ticks between frames at the device's own pace (its clock is not the counter's).
    double ticksPerFrame = 0.0;
    // The part of outputTicks that is the device's output latency, as it reports it.
    double latencyTicks = 0.0;
};

class AudioRenderer {
public:
    virtual ~AudioRenderer() = default;
    // Fills frames x channels interleaved samples in [-1, 1]. Real-time: no waiting, no
    // allocation, no exception.
    virtual void render(float* out, int frames, const AudioBlock& block) noexcept = 0;
};

// The settings an output runs at: frames a second and samples a frame (1 or 2).
struct AudioFormat {
    int rate = 48000;
    int channels = 2;
    // Frames the device takes at a time (its buffer), and the driver's name.
    int bufferFrames = 0;
    std::string driver;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual const AudioFormat& format() const = 0;
    // Starts pulling from the renderer (silence until it places something).
    virtual void start() = 0;
    // Stops pulling; the renderer is not called after this returns.
    virtual void stop() noexcept = 0;
    // True for an output that runs on the counter's virtual time (the script backend's): it is
    // pulled by advanceTo, never by a thread of its own.
    virtual bool virtualTime() const { return false; }
    // A virtual output: renders every frame before the one whose output time lies nearest to
    // `ticks`. Sample 0 goes out at the origin given when it opened.
    virtual void advanceTo(std::int64_t /*ticks*/) {}
};

// The window procedure of the window class: returns true when it handled the message, false to
// leave it to the window system's default handling.
using WindowProcedure = bool (*)(const Message& message);

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;

    // High-resolution counter. false when the machine has none.
    virtual bool counterFrequency(std::int64_t& ticksPerSecond) = 0;
    virtual std::int64_t counterValue() = 0;

    // Process.
    virtual void setNormalPriority() = 0;
    // Shows a box and returns when the user dismisses it; the text also goes to stderr. With
    // LUMIDRAFT_NO_MESSAGE_BOX set (non-empty), the sdl2 and win32 backends write to stderr only,
    // so an unattended run never waits for a click.
    virtual void messageBox(const std::string& text, const std::string& caption) = 0;
    // Ends the process at once, with no clean-up. The script backend records the code and throws
    // ScriptedExit (platform/script/script_backend.h) instead, so no caller code runs after it.
    [[noreturn]] virtual void exitProcess(int code) = 0;
    // Text of the calling thread's last system error.
    virtual std::string lastErrorText() = 0;

    // Display and windows.
    // Registers the window class with its procedure; false when it was already registered
    // (harmless: the first registration stays in force for the life of the process).
    virtual bool registerWindowClass(const std::string& className, WindowProcedure procedure) = 0;
    virtual DisplayMode currentMode() = 0;
    // Switches to exactly this mode; false if the display cannot show it.
    virtual bool changeDisplayMode(const DisplayMode& mode) = 0;
    // Back to the desktop's own mode.
    virtual void restoreDisplayMode() = 0;
    virtual void showCursor(bool visible) = 0;
    // Screen size in the mode now in force.
    virtual void screenSize(int& width, int& height) = 0;
    // A topmost, borderless window at (x, y) of the given size; null on failure.
    virtual std::unique_ptr<Window> createWindow(const std::string& className, const std::string& title,
                                                 int x, int y, int width, int height) = 0;
    // An OpenGL entry point beyond 1.1 (shaders, separate blend factors) in the context a window
    // of this backend made current last; null when that context does not offer it. Callers check
    // the context's version as well: some bindings hand out an entry point for any name.
    virtual void* glProcAddress(const char* name) = 0;

    // Message queue and input.
    // Removes at most one message; false when the queue is empty.
    virtual bool peekMessage(Message& out) = 0;
    // Hands a message the pump does not handle to the window system (translate and dispatch):
    // the window procedure sees it, or the default handling.
    virtual void dispatchMessage(const Message& message) = 0;
    virtual void postQuitMessage(int exitCode) = 0;
    // The 256-entry key-state table as it stands after the messages removed so far
    // (bit 7 set while a key is down), indexed by Windows virtual-key code.
    virtual void keyboardState(std::uint8_t table[256]) = 0;
    virtual void cursorPosition(int& x, int& y) = 0;
    virtual void setCursorPosition(int x, int y) = 0;

    // Timed input: every key and mouse-button event once more, stamped with the counter when it
    // happened (as closely as the backend can tell, not when a pump removed it). peekMessage
    // takes in what has arrived; this then hands it out, oldest first, all of it whatever
    // peekMessage removed: a key or button message (keyDown or sysKeyDown, keyUp or sysKeyUp with
    // the virtual-key code; the button messages) with `time` set. false when nothing is waiting.
    virtual bool nextInputEvent(Message& out) = 0;
    // Returns when input may have arrived, when the counter reaches untilTicks, or a little
    // before (callers check again); it never removes or takes in anything. The script backend's
    // virtual counter moves on to the next scripted event instead of waiting.
    virtual void waitForInput(std::int64_t untilTicks) = 0;
    // Sound. Opens the default output device with the renderer as its source, at `wanted` or the
    // nearest format the device offers (it may change rate and channels); originTicks is the
    // counter reading sample 0 belongs to (a virtual output's; real devices run from now). Null,
    // with the reason, when there is no device.
    virtual std::unique_ptr<AudioOutput> openAudioOutput(AudioRenderer& renderer, const AudioFormat& wanted,
                                                         std::int64_t originTicks, std::string& reason) = 0;
};

// The active backend: chosen on first use from LUMIDRAFT_BACKEND (win32, sdl2 or script), the
// native one by default. A name that is unknown or not built into this program is refused: the
// reason goes to stderr and an Exception (raising class Backend, "CONFIGURATION ERROR") is thrown,
// again on every call until a backend is installed with useBackend.
Backend& backend();
// A new backend by name ("" for the native one), refused as backend() refuses.
std::unique_ptr<Backend> makeBackend(const std::string& name);
// Replaces the active backend (tests, embedding). Returns the previous one.
std::unique_ptr<Backend> useBackend(std::unique_ptr<Backend> next);

} // namespace Lumidraft::platform
