// The sound room's hooks for start-up and tests: not shipped with the public headers.
#pragma once

namespace Lumidraft::audio::detail {

// Adds the sound room's flip hook (start-up does; a Sound does on first use). Later calls do
// nothing.
void installAudio();
// Tests only: closes the output and forgets every start, note and count, as a fresh process.
void resetAudio() noexcept;

} // namespace Lumidraft::audio::detail
