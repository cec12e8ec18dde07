// What the sound room notes for the run's records: every start of a sound, with its times, and
// the counts the data file's sidecar keeps. The records (a room above) read them at each flip and
// at their close; the sound room never names the records. Internal.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Lumidraft::audio {

struct SoundNote {
    // The flip on the screen when the start was asked for (the flip it was started with, for
    // ActiveCanvas::playOnFlip).
    std::int64_t frame = 0;
    char name[64] = {};
    // Milliseconds since the current canvas opened: the output time asked for, when the device
    // takes the first frame, and when that frame is estimated to reach the output.
    double requestedMs = 0.0;
    double scheduledMs = 0.0;
    double outputMs = 0.0;
    bool played = true; // false: sound is off (LUMIDRAFT_AUDIO=none)
    bool late = false;  // asked for a time the device could no longer make
};

struct SoundCounts {
    std::uint64_t started = 0;
    std::uint64_t late = 0;
    std::uint64_t notPlayed = 0;
};

// Hands over the notes not yet taken (with the starts the device placed since), oldest first: up to `capacity` into `out`; returns how many. Does not allocate.
std::size_t takeSoundNotes(SoundNote* out, std::size_t capacity) noexcept;
// The starts so far in this process, a virtual output run up to now first. Not for a flip.
SoundCounts soundCounts() noexcept;

} // namespace Lumidraft::audio
