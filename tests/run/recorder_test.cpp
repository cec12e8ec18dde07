// The recorder in front of a real backend (the scripted machine stands in for the display): each
// key and button event is written at its time, with the frame and query that took it in, with the
// session's seed, as the session goes; and a replay of the recording shows the program the same
// events at the same frames and queries, with the same times.
#include "run/recorder.h"

#include "canvas/active_canvas.h"
#include "canvas/active_canvas_internal.h"
#include "canvas/canvas.h"
#include "events/key_events.h"
#include "platform/input.h"
#include "platform/script/script_backend.h"
#include "run/player.h"
#include "run/run_script.h"
#include "support/temp_folder.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Lumidraft::testing {
namespace {

constexpr unsigned vkSpace = 0x20;
constexpr unsigned vkRight = 0x27;

// What the program saw: the frame (flips since opening) and the query within it.
struct Seen {
    std::int64_t frame;
    int query;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& seen, std::ostream* out) { *out << "frame " << seen.frame << " query " << seen.query; }

// The program: 6 frames, 3 queries of Space (pushed) and one of Right a frame; it notes where it
// saw each press, and at the end takes the timed events. `feed(frame, query)` runs just before
// each query, to put the observer's input in.
template <class Feed>
std::vector<Seen> runProgram(Canvas& canvas, Feed feed, std::vector<KeyEvent>& timed)
{
    std::vector<Seen> seen;
    for (std::int64_t frame = 1; frame <= 6; ++frame) {
        canvas.flip();
        for (int query = 1; query <= 4; ++query) {
            feed(frame, query);
            const bool pressed = query < 4 ? queryKey(space, pushed) : queryKey(rightArrow, pushed);
            if (pressed)
                seen.push_back({frame, query});
        }
    }
    timed = getKeyEvents();
    return seen;
}

// A time as the recording writes it: seconds to seven decimals (the machine's 10 MHz ticks).
std::string secondsText(double ms)
{
    const auto ticks = static_cast<std::int64_t>(std::llround(ms * 10'000.0));
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%07" PRId64, ticks / 10'000'000, ticks % 10'000'000);
    return text;
}

class Recorder : public ::testing::Test {
protected:
    void SetUp() override { ActiveCanvas::detail::forgetCurrentCanvas(); }
    void TearDown() override
    {
        ActiveCanvas::detail::forgetCurrentCanvas();
        platform::useBackend(nullptr);
    }

    // A scripted machine with a small display, installed behind what `wrap` makes of it.
    static platform::ScriptBackend* machineFor(std::unique_ptr<platform::ScriptBackend>& fresh)
    {
        fresh = std::make_unique<platform::ScriptBackend>();
        fresh->setDesktopMode({160, 120, 32, 60});
        fresh->setDisplayModes({{160, 120, 32, 60}});
        return fresh.get();
    }

    TempFolder folder;
};

TEST_F(Recorder, WritesEachEventWhereTheProgramTookItAndTheReplayShowsTheSame)
{
    const std::string path = folder / "session.txt";
    std::vector<Seen> live;
    std::vector<KeyEvent> liveTimed;
    {
        std::unique_ptr<platform::ScriptBackend> fresh;
        platform::ScriptBackend* machine = machineFor(fresh);
        auto owned = std::make_unique<run::RecordingBackend>(std::move(fresh), path);
        run::RecordingBackend* recorder = owned.get();
        recorder->setSeed(4242);
        platform::useBackend(std::move(owned));
        Lumidraft::detail::forgetCounterFrequency();
        Clock::initializeFrequency();
        initializeInput();
        Canvas canvas(0);
        // The observer: Space down before the 2nd query of frame 2 and up before its 3rd; Right
        // down and up before the 4th query of frame 4; Space again before the 1st query of frame
        // 5, which the pump takes one query later, behind Right's release (one message a query).
        // The times are the machine's counter when each was posted.
        live = runProgram(canvas, [&](std::int64_t frame, int query) {
            if (frame == 2 && query == 2)
                machine->postKeyDown(vkSpace);
            if (frame == 2 && query == 3)
                machine->postKeyUp(vkSpace);
            if (frame == 4 && query == 4) {
                machine->postKeyDown(vkRight);
                machine->postKeyUp(vkRight);
            }
            if (frame == 5 && query == 1)
                machine->postKeyDown(vkSpace);
        }, liveTimed);
        ASSERT_EQ(live, (std::vector<Seen>{{2, 2}, {4, 4}, {5, 2}}));
        ASSERT_EQ(liveTimed.size(), 5u);

        // Written as the session goes, before any end: a killed session keeps it.
        std::string text;
        for (int i = 0; i < 200 && text.find("seen at frame 5 pump 1") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            text = readFile(path);
        }
        EXPECT_EQ(text.find("end at frame"), std::string::npos) << text;
        EXPECT_NE(text.find("seen at frame 5 pump 1"), std::string::npos) << "not written within 10 s:\n" << text;
        canvas.dispose();
        recorder->write();
    }
    const std::vector<std::string> lines = readLines(path);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "display 160 120 60");
    EXPECT_EQ(lines[2], "seed 4242");
    const std::vector<std::string> events(lines.begin() + 3, lines.end());
    // The first cursor reading of the session, then the keys at their times, each with the pump
    // that took it in: Right's press and release came in together, though the polled tables took
    // the release a query later.
    const auto at = [&](std::size_t i) { return "at " + secondsText(liveTimed[i].ms) + " s "; };
    EXPECT_EQ(events, (std::vector<std::string>{"at frame 1 move 0 0",
                                                at(0) + "down space seen at frame 2 pump 2",
                                                at(1) + "up space seen at frame 2 pump 3",
                                                at(2) + "down rightArrow seen at frame 4 pump 4",
                                                at(3) + "up rightArrow seen at frame 4 pump 4",
                                                at(4) + "down space seen at frame 5 pump 1", "end at frame 7"}));

    // The replay: the same program on the script backend, fed by the recording alone.
    platform::useBackend(nullptr);
    ActiveCanvas::detail::forgetCurrentCanvas();
    const run::RunScript script = run::loadRunScript(path);
    std::unique_ptr<platform::ScriptBackend> fresh;
    platform::ScriptBackend* machine = machineFor(fresh);
    platform::useBackend(std::move(fresh));
    Lumidraft::detail::forgetCounterFrequency();
    Clock::initializeFrequency();
    initializeInput();
    run::Player player(script, *machine);
    Canvas canvas(0);
    std::vector<KeyEvent> replayedTimed;
    const std::vector<Seen> replayed = runProgram(canvas, [](std::int64_t, int) {}, replayedTimed);
    EXPECT_EQ(replayed, live);
    ASSERT_EQ(replayedTimed.size(), liveTimed.size());
    for (std::size_t i = 0; i < liveTimed.size(); ++i) {
        EXPECT_EQ(replayedTimed[i].code, liveTimed[i].code) << i;
        EXPECT_EQ(replayedTimed[i].down, liveTimed[i].down) << i;
        EXPECT_EQ(replayedTimed[i].ms, liveTimed[i].ms) << i << ": the same time, to the tick";
    }
}

} // namespace
} // namespace Lumidraft::testing
