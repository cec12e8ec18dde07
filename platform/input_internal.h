// The pump's hook for the moment before a closed window ends the process: internal (the canvas
// sets it), not shipped with the public headers.
#pragma once

namespace Lumidraft {

// Run by the pump just before a close, destroy or quit message ends the process at once, so the
// run's records can be written first. One hook; null for none.
void setBeforeProcessExit(void (*hook)()) noexcept;

} // namespace Lumidraft
