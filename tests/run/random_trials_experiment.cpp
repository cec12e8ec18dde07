// A randomised experiment for the record-and-replay test: each trial draws a grey at random,
// shows it until Space, and writes the grey it drew; Escape ends. A replay draws the same greys only
// when the recording carries the session's random seed.
#include "lumidraft.h"

void experimentMain()
{
    using namespace Lumidraft;
    DataFile data("trials.csv");
    // Space presses not answered yet, counted from the timed queue: two presses that come before
    // the program looks (during a slow opening) are two answers, where the pushed table has one.
    int presses = 0;
    for (int trial = 1;; ++trial) {
        const double grey = 0.2 + 0.6 * Lumidraft::random();
        const int level = Lumidraft::random(1000);
        while (presses == 0) {
            ActiveCanvas::clear(Color(grey));
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
            for (const KeyEvent& key : getKeyEvents())
                presses += key.code == space && key.down ? 1 : 0;
        }
        --presses;
        data.row({{"trial", trial}, {"grey", grey}, {"level", level}});
    }
}
