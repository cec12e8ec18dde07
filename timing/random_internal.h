// The generator's test hook: not shipped with the public headers.
#pragma once

namespace Lumidraft::detail {

// Tests only: back to the never-seeded state.
void forgetRandomSeed() noexcept;

} // namespace Lumidraft::detail
