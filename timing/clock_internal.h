// The counter's test hook: not shipped with the public headers.
#pragma once

namespace Lumidraft::detail {

// Tests only: back to the state before start-up (ticksPerMillisecond 0).
void forgetCounterFrequency() noexcept;

} // namespace Lumidraft::detail
