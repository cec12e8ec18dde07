// FlipRecord: what one flip did, as the canvas measured it when the swap returned. The frame
// numbers are those of run scripts and the timing log; times are on the framework's counter.
// TimingReport: what the canvas found out about the display's timing, for the run's verdict.
#pragma once

#include "timing/clock.h"

#include <cstdint>
#include <string>

namespace Lumidraft {

struct FlipRecord {
    // 1 for the first flip after the canvas opened; 0 for the opening's own flips.
    std::int64_t frame = 0;
    int refreshesAsked = 0;
    // Refreshes this flip missed: k when the frame came k refreshes late, that is when the
    // interval reached (n + k - 1/2) periods for n asked (a flip for 0 asks for the next refresh).
    int missed = 0;
    // When the frame appeared: the counter reading, and milliseconds since the canvas opened (the
    // onset of the opening's last flip), fractional.
    Clock onset{0, 0};
    double onsetMs = 0.0;
    // Milliseconds from the opening to the moment the swap returned (the onset or later).
    double returnMs = 0.0;
    // Milliseconds since the previous flip's onset (or since restartClock), at the counter's full
    // resolution and true frequency.
    double intervalMs = 0.0;
    // Where the onset comes from: "virtual" (the script backend's retrace), "glx-oml" (the GLX
    // driver's swap time), "dwm" (the Windows compositor's retrace), or "swap-return" (the
    // counter read when the swap returned, where the platform reports nothing better).
    const char* source = "swap-return";
};

// The canvas's account of its timing. While it opens, the canvas makes a few dozen swaps and
// judges from their times whether swaps wait for the display's refresh (vsync) and at what rate
// it refreshes; the flips then say where onsets came from.
struct TimingReport {
    // Swaps wait for the refresh. When they do not, flips are paced by the counter instead.
    bool vsync = true;
    // The refresh rate the opening's swaps show; 0 when they follow no refresh.
    double measuredHz = 0.0;
    // The rate the canvas times its flips with.
    double nominalHz = 0.0;
    // The source of most flips' onsets (FlipRecord::source).
    const char* onsetSource = "swap-return";
    // "good", or "suspect" with the reason: no vsync, or a display refreshing at a rate other
    // than the one the flips are timed with.
    bool good = true;
    std::string reason;
    const char* verdict() const { return good ? "good" : "suspect"; }
};

} // namespace Lumidraft
