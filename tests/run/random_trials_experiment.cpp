// A randomised experiment for the record-and-replay test: each trial draws a grey at random,
// shows it until Space, and writes the grey it drew; Escape ends. A replay draws the same greys only
// when the recording carries the session's random seed.
#include "lumidraft.h"

void experimentMain()
{
    using namespace Lumidraft;
    DataFile data("trials.csv");
    for (int trial = 1;; ++trial) {
        const double grey = 0.2 + 0.6 * Lumidraft::random();
        const int level = Lumidraft::random(1000);
        for (;;) {
            ActiveCanvas::clear(Color(grey));
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
            if (queryKey(space, pushed))
                break;
        }
        data.row({{"trial", trial}, {"grey", grey}, {"level", level}});
    }
}
