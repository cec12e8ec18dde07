// An experiment that flips until it is killed and says how far it got: after every 20th flip,
// "FLIPS SECONDS" on stdout (flips since the canvas opened, the system's real time), so a test that
// kills it at a known moment knows how many timing-log rows existed a second before.
#include "lumidraft.h"

#include <chrono>
#include <cstdio>

void experimentMain()
{
    using namespace Lumidraft;
    for (long long flips = 1;; ++flips) {
        ActiveCanvas::clear(Color(0.5));
        ActiveCanvas::flip();
        if (flips % 20 == 0) {
            const auto now = std::chrono::system_clock::now().time_since_epoch();
            std::printf("%lld %.6f\n", flips, std::chrono::duration<double>(now).count());
            std::fflush(stdout);
        }
    }
}
