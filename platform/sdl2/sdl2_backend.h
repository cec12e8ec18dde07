// The SDL2 backend: the native backend off Windows. Internal to platform/sdl2; the rest of the
// framework reaches it through platform/backend.h.
#pragma once

#include "platform/backend.h"
#include "platform/stamped_messages.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Lumidraft::platform {

class Sdl2Window;
class X11InputReader;

class Sdl2Backend : public Backend {
public:
    // Where key and button input comes from. readerThread (what makeBackend gives programs): the X11
    // reader thread, for the messages and the timed input alike, where there is an X display with
    // XInput2, SDL's events otherwise. sdlEvents: SDL's events always, timed when SDL takes them in
    // (what tests that feed SDL events of their own need).
    enum class Input { sdlEvents, readerThread };
    explicit Sdl2Backend(Input input = Input::sdlEvents);
    ~Sdl2Backend() override;
    Sdl2Backend(const Sdl2Backend&) = delete;
    Sdl2Backend& operator=(const Sdl2Backend&) = delete;

    const char* name() const override { return "sdl2"; }

    bool counterFrequency(std::int64_t& ticksPerSecond) override;
    std::int64_t counterValue() override;

    void setNormalPriority() override;
    void messageBox(const std::string& text, const std::string& caption) override;
    [[noreturn]] void exitProcess(int code) override;
    std::string lastErrorText() override;

    bool registerWindowClass(const std::string& className, WindowProcedure procedure) override;
    DisplayMode currentMode() override;
    bool changeDisplayMode(const DisplayMode& mode) override;
    void restoreDisplayMode() override;
    void showCursor(bool visible) override;
    void screenSize(int& width, int& height) override;
    std::unique_ptr<Window> createWindow(const std::string& className, const std::string& title, int x, int y,
                                         int width, int height) override;
    // SDL_GL_GetProcAddress.
    void* glProcAddress(const char* name) override;

    bool peekMessage(Message& out) override;
    void dispatchMessage(const Message& message) override;
    void postQuitMessage(int exitCode) override;
    void keyboardState(std::uint8_t table[256]) override;
    void cursorPosition(int& x, int& y) override;
    void setCursorPosition(int x, int y) override;
    // Stamped by the X11 reader thread as the server's events arrive (sdl2_input_reader.h); with no
    // X display or no XInput2, SDL's own key and button events stamped as SDL takes them in (at a
    // pump, so up to a frame late). With the reader, the key and button messages are made of the
    // same events, taken in at the same pump (SDL's own are passed over), so the messages and the
    // timed input never disagree.
    bool nextInputEvent(Message& out) override;
    void waitForInput(std::int64_t untilTicks) override;
    // Whether times come from the reader thread (false: from SDL's events at the pumps).
    bool stampsOnArrival() const { return reader_ != nullptr; }
    // SDL's default audio device (SDL_AUDIODRIVER chooses the driver).
    std::unique_ptr<AudioOutput> openAudioOutput(AudioRenderer& renderer, const AudioFormat& wanted,
                                                 std::int64_t originTicks, std::string& reason) override;

    // The mode a new window is to be shown in: none means the desktop's own mode.
    const std::optional<SDL_DisplayMode>& pendingMode() const { return pending_; }
    void forget(Sdl2Window* window);

    // The Windows virtual-key code of an SDL key, 0 when the framework has none for it.
    static unsigned virtualKey(const SDL_Keysym& key);

private:
    // Video and events, started on first need; false (reason on stderr) if SDL cannot start them.
    bool ensureVideo();
    bool translate(const SDL_Event& event, Message& out);
    void applyKey(unsigned vk, unsigned sdlSide, bool down);
    // Takes in the timed input that has arrived.
    void takeIn();
    // Whether the reader brings this SDL event (a key or button event from the window system).
    bool fromReader(const SDL_Event& event) const;
    static int watchEvents(void* backend, SDL_Event* event);

    bool videoReady_ = false;
    bool videoFailed_ = false;
    bool audioReady_ = false;
    std::optional<SDL_DisplayMode> pending_;
    int cursorCount_ = 0;
    std::vector<std::string> registered_;
    WindowProcedure procedure_ = nullptr;
    std::vector<Sdl2Window*> windows_;
    PendingQuit quit_;
    std::array<std::uint8_t, 256> keys_{};
    Input input_;
    std::unique_ptr<X11InputReader> reader_;
    bool watching_ = false;
    StampedMessages stamped_;
    // The reader's events as messages still to be removed, in order.
    struct Pending {
        unsigned vk = 0, side = 0;
        int button = -1;
        bool down = false;
    };
    std::deque<Pending> readerInput_;
};

} // namespace Lumidraft::platform
