// A program that keeps its canvas in a static and never closes it: the canvas ends at exit, after
// the run's records and the sound engine, which were first used after it was made. It starts a
// timing log and a sound, flips ten times and returns; the log must be whole and the exit clean.
// Usage: canvas_held_to_exit LOG_PATH
#include "audio/sound.h"
#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "platform/script/script_backend.h"
#include "timing/clock.h"

#include <memory>

int main(int argc, char** argv)
{
    using namespace Lumidraft;
    if (argc != 2)
        return 2;
    static std::unique_ptr<Canvas> canvas = [] {
        auto& machine = platform::useScriptBackend();
        machine.setDesktopMode({640, 480, 32, 60});
        machine.setDisplayModes({{640, 480, 32, 60}});
        Clock::initializeFrequency();
        return std::make_unique<Canvas>(0);
    }();
    canvas->logTiming(argv[1]);
    Sound tone = Sound::tone(1000, 20);
    for (int frame = 0; frame < 10; ++frame) {
        ActiveCanvas::clear(Color(0.5));
        if (frame == 3)
            ActiveCanvas::playOnFlip(tone);
        ActiveCanvas::flip();
    }
    return 0;
}
