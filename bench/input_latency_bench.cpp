// How soon after a key is sent its event is stamped, on the sdl2 backend under an X server (run it
// through tests/platform/run_with_xvfb.sh; scripts/bench.sh does). A thread sends 200 presses with
// XTest, reading the counter just before each, while the experiment's thread draws frames that keep
// it busy for 12 ms of each 16.7 ms refresh. Goals: the stamps lie within 1 ms of the sending
// (median) and 2 ms at most. For comparison, the same run also times the way before timed events:
// the first frame at which queryKey saw each press.
#include "bench_support.h"

#include "canvas/active_canvas_internal.h"
#include "events/key_events.h"
#include "platform/sdl2/sdl2_backend.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "platform/input.h"
#include "timing/clock.h"

#include "platform/xtest_injector.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Lumidraft;

namespace {

struct Spread {
    double median = 0, p90 = 0, max = 0;
};

Spread spreadOf(std::vector<double> values)
{
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    s.median = values[values.size() / 2];
    s.p90 = values[values.size() * 9 / 10];
    s.max = values.back();
    return s;
}

} // namespace

int main()
{
    auto fresh = std::make_unique<platform::Sdl2Backend>(platform::Sdl2Backend::Input::readerThread);
    platform::Sdl2Backend* machine = fresh.get();
    platform::useBackend(std::move(fresh));
    Clock::initializeFrequency();
    initializeInput();
    if (machine->currentMode().width == 0) {
        std::puts("input_latency_bench: no X display (run it through tests/platform/run_with_xvfb.sh)");
        return 1;
    }
    Canvas canvas(0);
    Lumidraft::testing::XTestInjector injector;
    if (!machine->stampsOnArrival() || !injector.usable()) {
        std::puts("input_latency_bench: the X server has no XInput2 or no XTest");
        return 1;
    }
    const double ticksPerMs = static_cast<double>(ticksPerSecond) / 1000.0;
    // The polled way needs the keys in the window: the pointer on it (no window manager here).
    injector.movePointer(canvas.getWidth() / 2, canvas.getHeight() / 2);

    constexpr int presses = 200;
    injector.pressInThread(XK_space, presses, 2027);
    std::vector<KeyEvent> events;
    std::vector<std::int64_t> polled; // counter when queryKey first saw each press
    const Clock start;
    while ((events.size() < 2u * presses || !injector.finished()) && millisecondsSince(start) < 60'000) {
        const Clock frame;
        while (millisecondsSince(frame) < 12.0) {
        }
        canvas.flip();
        if (queryKey(space, pushed))
            polled.push_back(Clock().ticks());
        for (const KeyEvent& e : getKeyEvents())
            events.push_back(e);
    }
    injector.join();
    const std::vector<std::int64_t>& sent = injector.times();

    std::vector<double> stamped;
    for (std::size_t i = 0; i < events.size() && i < sent.size(); ++i)
        stamped.push_back(static_cast<double>(events[i].time.ticks() - sent[i]) / ticksPerMs);
    // Each poll that saw a press against the latest press sent before it.
    std::vector<double> byFrame;
    for (std::int64_t seen : polled) {
        std::int64_t last = -1;
        for (std::size_t i = 0; i < sent.size(); i += 2)
            if (sent[i] <= seen)
                last = sent[i];
        if (last >= 0)
            byFrame.push_back(static_cast<double>(seen - last) / ticksPerMs);
    }
    const Spread s = spreadOf(stamped), f = spreadOf(byFrame);
    std::printf("events: %zu stamped of %zu sent (%d presses); polled presses seen: %zu\n", events.size(), sent.size(),
                presses, polled.size());
    std::printf("stamp minus send: median %.3f ms, 90th percentile %.3f ms, max %.3f ms\n", s.median, s.p90, s.max);
    std::printf("first poll that saw the press minus send (the way before): median %.3f ms, 90th percentile "
                "%.3f ms, max %.3f ms\n",
                f.median, f.p90, f.max);
    // Bounds, not baselines: the goals are absolute. A run with any event lost shows as missed.
    const bool whole = events.size() == sent.size();
    bench::printGoal("key stamp minus send, median", whole ? s.median : 0.0, 1.0, "ms", 1.0);
    bench::printGoal("key stamp minus send, max", whole ? s.max : 0.0, 2.0, "ms", 1.0);
    return 0;
}
