// Start-up's test hook: not shipped with the public headers.
#pragma once

namespace Lumidraft::detail {

// Tests only: lets the next initializeFramework run again.
void forgetFrameworkStartup() noexcept;

} // namespace Lumidraft::detail
