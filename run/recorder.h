// The recorder: stands between a real backend and the pump and notes every key, button and
// cursor change the pump takes, by frame and pump, so that a session can be replayed as a run
// script on the script backend. Notes go to memory reserved up front; a writer thread puts them
// in the file once a second, so a killed session keeps all but its last second, and the end
// (the last notes and the `end` line) is written when the program ends (normally, on an error,
// or from the pump on a close or quit).
#pragma once

#include "canvas/flip_hooks.h"
#include "platform/backend.h"

#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Lumidraft {
class Canvas;
}

namespace Lumidraft::run {

// A hook of every flip, from construction to destruction: the frames are the flips.
class RecordingBackend final : public platform::Backend, public detail::FlipHook {
public:
    // The file is opened (and emptied) now; check isOpen.
    RecordingBackend(std::unique_ptr<platform::Backend> real, const std::string& path);
    ~RecordingBackend() override;
    void flipped(Canvas& canvas, const FlipRecord&) override { afterFlip(canvas); }
    // The current canvas's opening: the origin of the times written.
    void opened(Canvas& canvas) override;
    // The recorder alive now (the last made), or null; the session writes its end through it.
    static RecordingBackend* live();

    bool isOpen() const { return file_.is_open(); }
    void setSeed(std::uint32_t seed);
    // Frames as the player counts them: flips of the current canvas.
    void afterFlip(Canvas& canvas);
    // Writes the recording; later calls do nothing.
    void write();

    const char* name() const override { return real_->name(); }
    bool counterFrequency(std::int64_t& ticksPerSecond) override { return real_->counterFrequency(ticksPerSecond); }
    std::int64_t counterValue() override { return real_->counterValue(); }
    void setNormalPriority() override { real_->setNormalPriority(); }
    void messageBox(const std::string& text, const std::string& caption) override;
    [[noreturn]] void exitProcess(int code) override;
    std::string lastErrorText() override { return real_->lastErrorText(); }
    bool registerWindowClass(const std::string& className, platform::WindowProcedure procedure) override
    {
        return real_->registerWindowClass(className, procedure);
    }
    platform::DisplayMode currentMode() override { return real_->currentMode(); }
    bool changeDisplayMode(const platform::DisplayMode& mode) override { return real_->changeDisplayMode(mode); }
    void restoreDisplayMode() override { real_->restoreDisplayMode(); }
    void showCursor(bool visible) override { real_->showCursor(visible); }
    void screenSize(int& width, int& height) override { real_->screenSize(width, height); }
    std::unique_ptr<platform::Window> createWindow(const std::string& className, const std::string& title, int x,
                                                   int y, int width, int height) override
    {
        return real_->createWindow(className, title, x, y, width, height);
    }
    void* glProcAddress(const char* name) override { return real_->glProcAddress(name); }
    bool peekMessage(platform::Message& out) override;
    void dispatchMessage(const platform::Message& message) override { real_->dispatchMessage(message); }
    void postQuitMessage(int exitCode) override { real_->postQuitMessage(exitCode); }
    void keyboardState(std::uint8_t table[256]) override { real_->keyboardState(table); }
    void cursorPosition(int& x, int& y) override;
    void setCursorPosition(int x, int y) override { real_->setCursorPosition(x, y); }
    // Every key and button event, noted with its time at the pump that took it in.
    bool nextInputEvent(platform::Message& out) override;
    void waitForInput(std::int64_t untilTicks) override { real_->waitForInput(untilTicks); }
    std::unique_ptr<platform::AudioOutput> openAudioOutput(platform::AudioRenderer& renderer,
                                                           const platform::AudioFormat& wanted,
                                                           std::int64_t originTicks, std::string& reason) override
    {
        return real_->openAudioOutput(renderer, wanted, originTicks, reason);
    }

private:
    struct Note {
        std::int64_t frame;
        std::uint32_t pump;
        unsigned id;        // message id, or 0 for a cursor move
        int a, b;           // key: virtual-key code; button: its number; move: x, y
        std::int64_t ticks; // keys and buttons: the counter when it happened
    };
    void note(unsigned id, int a, int b, std::int64_t ticks = 0);
    void writerLoop();
    // Writes the header once the display is known (or, last, without it), then the notes not
    // written yet. mutex_ held.
    void writeNewLocked(bool last);

    std::unique_ptr<platform::Backend> real_;
    std::string path_;
    std::ofstream file_;
    bool started_ = false;
    bool opened_ = false;
    std::int64_t frame_ = 0;
    std::uint32_t pump_ = 0;
    std::optional<std::pair<int, int>> cursor_;

    // Shared with the writer thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Note> notes_;
    std::size_t notesWritten_ = 0;
    bool headerWritten_ = false;
    bool written_ = false;
    std::optional<platform::DisplayMode> display_;
    std::optional<std::uint32_t> seed_;
    std::optional<std::int64_t> origin_; // the counter at the canvas's opening
    std::int64_t frequency_ = 0;
    std::thread writer_;
};

} // namespace Lumidraft::run
