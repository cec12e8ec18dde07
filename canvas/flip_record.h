// FlipRecord: what one flip did, as the canvas measured it when the swap returned. The frame
// numbers are those of run scripts and the timing log; times are on the framework's counter.
#pragma once

#include "timing/clock.h"

#include <cstdint>

namespace Lumidraft {

struct FlipRecord {
    // 1 for the first flip after the canvas opened; 0 for the opening's own flips.
    std::int64_t frame = 0;
    int refreshesAsked = 0;
    // Refreshes this flip missed.
    int missed = 0;
    // When the frame appeared: the counter reading, and milliseconds since the canvas opened.
    Clock onset{0, 0};
    double onsetMs = 0.0;
    // Milliseconds since the previous flip's onset, at the counter's full resolution.
    double intervalMs = 0.0;
    // Where the onset comes from: "swap-return" (the counter read when the swap returned).
    const char* source = "swap-return";
};

} // namespace Lumidraft
