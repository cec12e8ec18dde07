// The sidecar of a data file: what the run was. Gathered when the data file opens, completed at
// its close, written as JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Lumidraft::files {

struct DisplayRecord {
    int width = 0, height = 0, bitsPerPixel = 0;
    double refreshHz = 0.0;
};

// The canvas's account of the run's timing (TimingReport).
struct TimingRecord {
    bool vsync = true;
    double measuredHz = 0.0; // 0 is written as null: the swaps followed no refresh
    double nominalHz = 0.0;
    std::string onsetSource;
    std::string verdict; // "good" or "suspect"
    std::string reason;
};

struct VariableRecord {
    std::string label;
    bool integer = false;
    std::optional<double> start; // none when it was registered after the data file opened
    double end = 0.0;
};

struct ChangeRecord {
    std::string variable;
    bool integer = false;
    double from = 0.0, to = 0.0;
    long long frame = 0;
    double timeMs = 0.0;
};

struct RunRecord {
    std::string dataFile;
    std::string version;
    std::string started; // ISO 8601, UTC
    std::string ended;   // empty until close
    std::string backend;
    bool scripted = false;
    std::string participant; // "" when not given
    std::string session;
    std::uint32_t seed = 0;
    std::optional<DisplayRecord> display;
    std::optional<TimingRecord> timing;
    double gamma[3] = {1.0, 1.0, 1.0};
    std::vector<VariableRecord> variables;
    std::vector<ChangeRecord> changes;
    // Sound starts while the file was open: placed on the output, of those late, and not played
    // (sound turned off).
    struct Sounds {
        std::uint64_t started = 0, late = 0, notPlayed = 0;
    } sounds;
    std::size_t rows = 0;
    bool complete = false;
};

std::string runRecordJson(const RunRecord& record);
// Now, as 2026-12-10T11:19:39.123Z.
std::string isoTimeNow();

} // namespace Lumidraft::files
