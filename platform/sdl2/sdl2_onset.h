// The SDL2 backend's report of when a swapped frame reached the screen: GLX_OML_sync_control's
// UST of the swap, where SDL draws through GLX on X11 and the driver has the extension. Internal to
// platform/sdl2.
#pragma once

#include "platform/onset_report.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>

namespace Lumidraft::platform {

class GlxSwapTimes {
public:
    // For the window whose context is current; null where GLX_OML_sync_control is not to be had
    // (another video driver, EGL, or a driver without it: Mesa's software renderer under Xvfb).
    static std::unique_ptr<GlxSwapTimes> forCurrentContext(SDL_Window* window);

    // Right after the swap call: waits until the swap is done and converts its UST to the
    // counter. false if the driver's answer cannot be the onset of that swap.
    bool afterSwap(std::int64_t& onsetTicks);

private:
    using WaitForSbc = int (*)(void* display, unsigned long drawable, std::int64_t targetSbc, std::int64_t* ust,
                               std::int64_t* msc, std::int64_t* sbc);
    GlxSwapTimes(void* display, unsigned long drawable, WaitForSbc wait)
        : display_(display), drawable_(drawable), wait_(wait)
    {
    }

    void* display_;
    unsigned long drawable_;
    WaitForSbc wait_;
    // Paired readings of the counter and the clock UST counts on (CLOCK_MONOTONIC), one per swap.
    std::array<ClockPair, 8> pairs_{};
    std::size_t pairCount_ = 0;
    std::size_t nextPair_ = 0;
    bool warned_ = false;
};

} // namespace Lumidraft::platform
