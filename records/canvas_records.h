// The records every canvas keeps of its run (the summary line at close, the timing log), as a
// hook of the flip. Internal: start-up adds it; tests and benches that open their own canvas may.
#pragma once

namespace Lumidraft::detail {

// Adds the records' flip hook; later calls do nothing. Canvases that open afterwards keep records.
void installRunRecords();

} // namespace Lumidraft::detail
