// The canvas the drawing benchmarks draw on: a 1024 x 768 full screen on the scripted machine,
// with no waiting for a retrace, so a frame costs what drawing it costs.
#pragma once

#include "canvas/canvas.h"
#include "geometry/color.h"
#include "geometry/rectangle.h"
#include "platform/script/script_backend.h"
#include "timing/clock.h"

#include <memory>

namespace Lumidraft::bench {

inline Canvas& scriptedCanvas()
{
    static std::unique_ptr<Canvas> instance = [] {
        auto& machine = platform::useScriptBackend();
        machine.setDesktopMode({1024, 768, 32, 60});
        machine.setDisplayModes({{1024, 768, 32, 60}});
        machine.setRetraceRate(0.0);
        Clock::initializeFrequency();
        return std::make_unique<Canvas>(0);
    }();
    return *instance;
}

// A demo-like frame's content: 100 grey squares, sides 500 down to 5, centred on the screen.
struct DemoSquares {
    Rectangle rects[100];
    DemoSquares()
    {
        for (int j = 0; j < 100; ++j) {
            const double size = (100 - j) * 500.0 / 100;
            rects[j].set(size, size);
            rects[j].centerAt(512.0, 384.0);
            rects[j].setColor(Color(j * (1.0 / 100)));
        }
    }
};

} // namespace Lumidraft::bench
