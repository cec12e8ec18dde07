// Who a run is for: the participant and the session, from LUMIDRAFT_PARTICIPANT and
// LUMIDRAFT_SESSION or from --participant and --session on the command line (which win). Each is
// one word of letters, digits, '.', '-' and '_', so it can name files:
//     DataFile data("results/" + participant() + "-" + session() + ".csv");
// Every data file's sidecar records both with the run's random seed (timing/random.h).
#pragma once

#include <string>

namespace Lumidraft {

// "" when not given.
const std::string& participant();
const std::string& session();

} // namespace Lumidraft
