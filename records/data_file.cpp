#include "records/data_file.h"

#include "audio/sound_notes.h"
#include "canvas/active_canvas.h"
#include "canvas/flip_hooks.h"
#include "console/console_changes.h"
#include "console/variable_registry.h"
#include "core/environment.h"
#include "core/exception.h"
#include "core/participant.h"
#include "files/csv_text.h"
#include "geometry/color.h"
#include "platform/backend.h"
#include "records/run_record.h"
#include "timing/random.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <typeinfo>
#include <vector>

#ifndef LUMIDRAFT_VERSION_TEXT
#define LUMIDRAFT_VERSION_TEXT "unknown"
#endif

namespace Lumidraft {

struct DataFile::RunRecord {
    files::RunRecord json;
    std::size_t firstChange = 0;                  // the console history's length at opening
    std::vector<std::optional<double>> startValues; // per registry position
    audio::SoundCounts soundsAtOpening;
};

namespace {

[[noreturn]] void fileError(const std::string& message)
{
    throw Exception(typeid(DataFile), "FILE ERROR", message);
}

std::string sidecarFor(const std::string& path)
{
    return files::withExtension(path, ".json");
}

std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void quoted(std::string& out, std::string_view name)
{
    out += '"';
    out.append(name);
    out += '"';
}

} // namespace

// A name as a key for comparing it: its length, and its first and last eight characters (four,
// or the first, middle and last one, when it is shorter) as two words, read within the name.
// Names of up to 16 characters are equal when their keys are; longer ones are compared whole.
DataFile::NameKey DataFile::nameKey(std::string_view name) noexcept
{
    const char* const a = name.data();
    const std::size_t n = name.size();
    NameKey key{n, 0, 0};
    if (n >= 8) {
        std::memcpy(&key.first, a, 8);
        std::memcpy(&key.last, a + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t first, last;
        std::memcpy(&first, a, 4);
        std::memcpy(&last, a + n - 4, 4);
        key.first = first;
        key.last = last;
    } else if (n > 0) {
        key.first = static_cast<unsigned char>(a[0]) | static_cast<unsigned char>(a[n / 2]) << 8 |
                    static_cast<unsigned char>(a[n - 1]) << 16;
    }
    return key;
}

bool DataFile::isColumn(std::string_view name, std::size_t column) const noexcept
{
    const NameKey key = nameKey(name);
    const NameKey& want = keys_[column];
    return key.size == want.size && key.first == want.first && key.last == want.last &&
           (key.size <= 16 || std::memcmp(name.data(), columns_[column].data(), key.size) == 0);
}

namespace {

// The data files open now. A closed window or a quit ends the process without unwinding, so no
// destructor runs: their sidecars are completed from the flip hooks' last call instead.
std::vector<DataFile*>& openFiles()
{
    static std::vector<DataFile*> files;
    return files;
}

class CompleteAtProcessEnd final : public detail::FlipHook {
public:
    CompleteAtProcessEnd() : FlipHook(detail::FlipPhase::record) {}
    void processEnding() noexcept override
    {
        const std::vector<DataFile*> open = openFiles();
        for (DataFile* file : open) {
            try {
                file->close();
            } catch (const std::exception& e) {
                std::cerr << "Lumidraft: " << e.what() << '\n';
            } catch (...) {
            }
        }
    }
};

void readDisplay(files::RunRecord& json)
{
    if (const Canvas* canvas = ActiveCanvas::currentCanvas())
        json.display = files::DisplayRecord{canvas->getWidth(), canvas->getHeight(), canvas->getBitsPerPixel(),
                                            canvas->getRefreshHz()};
}

// The canvas's verdict on the timing so far: when the data file opens, and again at its close.
void readTiming(files::RunRecord& json)
{
    if (const Canvas* canvas = ActiveCanvas::currentCanvas()) {
        const TimingReport report = canvas->timingReport();
        json.timing = files::TimingRecord{report.vsync,   report.measuredHz, report.nominalHz,
                                          report.onsetSource, report.verdict(), report.reason};
    }
}

} // namespace

DataFile::DataFile(const std::string& path) : record_(std::make_unique<RunRecord>())
{
    std::string reason;
    if (path.empty())
        fileError("A data file needs a file name.");
    // A data file named like its sidecar (trials.json) would be replaced by it at once.
    if (files::sameFileName(path, sidecarFor(path)))
        fileError("The data file \"" + path + "\" has the name its sidecar would get (" + sidecarFor(path) +
                  "); give it another extension, such as .csv.");
    if (!files::makeParentFolders(path, reason))
        fileError("Cannot make the folder for the data file \"" + path + "\": " + reason + ".");

    path_ = files::createFirstFree(file_, path, &sidecarFor, reason);
    if (path_.empty())
        fileError("Cannot write the data file \"" + path + "\": " + reason + ".");
    sidecarPath_ = sidecarFor(path_);
    if (path_ != path)
        std::cerr << "Lumidraft: " << path << " exists; writing " << path_ << " instead.\n";

    files::RunRecord& json = record_->json;
    json.dataFile = fileName(path_);
    json.version = LUMIDRAFT_VERSION_TEXT;
    json.started = files::isoTimeNow();
    try {
        json.backend = platform::backend().name();
    } catch (const Exception&) {
        json.backend = "none";
    }
    // A run is scripted when it runs on the script backend or a run script drives it.
    json.scripted = json.backend == "script" || !environment().script.empty();
    json.participant = participant();
    json.session = session();
    json.seed = randomSeed();
    readDisplay(json);
    readTiming(json);
    Color::getGamma(json.gamma[0], json.gamma[1], json.gamma[2]);
    record_->firstChange = console::history().size();
    record_->soundsAtOpening = audio::soundCounts();
    for (const auto& entry : registeredVariables()) {
        double value = 0.0;
        bool integer = false;
        record_->startValues.push_back(console::readVariable(*entry, value, integer) ? std::optional<double>(value)
                                                                                      : std::nullopt);
    }

    if (!files::replaceWholeFile(sidecarPath_, files::runRecordJson(json), reason)) {
        file_.close();
        std::remove(path_.c_str());
        fileError("Cannot write the data file's sidecar \"" + sidecarPath_ + "\": " + reason + ".");
    }
    line_.reserve(256);
    bufferSize_ = 512;
    buffer_ = std::make_unique<char[]>(bufferSize_);

    static CompleteAtProcessEnd completing;
    detail::addFlipHook(completing);
    openFiles().push_back(this);
}

DataFile::~DataFile()
{
    try {
        close();
    } catch (const std::exception& e) {
        std::cerr << "Lumidraft: " << e.what() << '\n';
    }
}

void DataFile::row(std::initializer_list<DataField> fields)
{
    row(std::span<const DataField>(fields.begin(), fields.size()));
}

void DataFile::row(std::span<const DataField> fields)
{
    if (closed_)
        throw Exception(typeid(DataFile), "FILE ERROR", "The data file \"" + path_ + "\" is closed.");
    if (columns_.empty()) {
        firstRow(fields);
        return;
    }
    const std::size_t n = columns_.size();
    if (fields.size() != n)
        columnMismatch(fields);
    // Usually the fields come in the columns' order: each is checked as it is written.
    char* at = buffer_.get();
    for (std::size_t c = 0; c < n; ++c) {
        if (!isColumn(fields[c].name, c)) [[unlikely]] {
            rowInOtherOrder(fields);
            return;
        }
        at = appendField(at, fields[c].value, n - 1 - c);
    }
    writeRowEndingAt(at);
}

void DataFile::rowInOtherOrder(std::span<const DataField> fields)
{
    const std::size_t n = columns_.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t found = n;
        for (std::size_t f = 0; f < n; ++f)
            if (isColumn(fields[f].name, c)) {
                found = f;
                break;
            }
        if (found == n)
            columnMismatch(fields);
        order_[c] = found;
    }
    char* at = buffer_.get();
    for (std::size_t c = 0; c < n; ++c)
        at = appendField(at, fields[order_[c]].value, n - 1 - c);
    writeRowEndingAt(at);
}

// The row made in the buffer, its last comma turned into the line's end.
void DataFile::writeRowEndingAt(char* at)
{
    at[-1] = '\n';
    writeLine(std::string_view(buffer_.get(), static_cast<std::size_t>(at - buffer_.get())));
}

// The value and a comma after it, at `at` in the row's buffer. The buffer always has room for
// the numbers still to come (at most maxRealText characters and a comma each); a text, which
// takes at most twice its length and two quotes, grows it first when that room would not remain.
char* DataFile::appendField(char* at, const DataValue& value, std::size_t fieldsAfter)
{
    switch (value.kind()) {
    case DataValue::Kind::integer: at = files::writeInteger(at, value.integer()); break;
    case DataValue::Kind::unsignedInteger: at = files::writeUnsigned(at, value.unsignedInteger()); break;
    case DataValue::Kind::real: at = files::writeReal(at, value.real()); break;
    case DataValue::Kind::text: {
        const std::size_t need = 2 * value.text().size() + 3 + fieldsAfter * numberRoom;
        const auto used = static_cast<std::size_t>(at - buffer_.get());
        if (bufferSize_ - used < need)
            at = growBuffer(used, need);
        at = files::writeCsvField(at, value.text());
        break;
    }
    }
    *at++ = ',';
    return at;
}

// A buffer with room for `need` more after the `used` characters written, which it keeps.
char* DataFile::growBuffer(std::size_t used, std::size_t need)
{
    const std::size_t size = 2 * (used + need);
    auto grown = std::make_unique<char[]>(size);
    std::memcpy(grown.get(), buffer_.get(), used);
    buffer_ = std::move(grown);
    bufferSize_ = size;
    return buffer_.get() + used;
}

void DataFile::firstRow(std::span<const DataField> fields)
{
    if (fields.empty())
        throw Exception(typeid(DataFile), "COLUMN ERROR", "The first row of \"" + path_ + "\" has no columns.");
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (fields[i].name == fields[j].name) {
                std::string message = "The first row of \"" + path_ + "\" names the column ";
                quoted(message, fields[i].name);
                throw Exception(typeid(DataFile), "COLUMN ERROR", message + " twice.");
            }
    const std::size_t n = fields.size();
    line_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (i)
            line_.push_back(',');
        files::appendCsvField(line_, fields[i].name);
    }
    line_.push_back('\n');
    // The values are made as a later row's are; header and row go to the system in one write.
    if (bufferSize_ < n * numberRoom)
        growBuffer(0, n * numberRoom);
    char* at = buffer_.get();
    for (std::size_t i = 0; i < n; ++i)
        at = appendField(at, fields[i].value, n - 1 - i);
    at[-1] = '\n';
    line_.append(buffer_.get(), at);
    writeLine(line_);
    for (const DataField& f : fields) {
        columns_.emplace_back(f.name);
        keys_.push_back(nameKey(f.name));
    }
    order_.assign(n, 0);
}

void DataFile::writeLine(std::string_view line)
{
    if (const int error = file_.writeAll(line)) [[unlikely]]
        fileError("Cannot write to the data file \"" + path_ + "\": " + files::systemErrorText(error) + ".");
    ++rows_;
}

void DataFile::columnMismatch(std::span<const DataField> fields) const
{
    std::string missing, unexpected;
    for (const std::string& column : columns_)
        if (std::none_of(fields.begin(), fields.end(), [&](const DataField& f) { return f.name == column; })) {
            if (!missing.empty())
                missing += ", ";
            quoted(missing, column);
        }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const bool known = std::find(columns_.begin(), columns_.end(), fields[i].name) != columns_.end();
        bool repeated = false;
        for (std::size_t j = 0; j < i; ++j)
            repeated = repeated || fields[j].name == fields[i].name;
        if (!known || repeated) {
            if (!unexpected.empty())
                unexpected += ", ";
            quoted(unexpected, fields[i].name);
            if (repeated)
                unexpected += " again";
        }
    }
    std::string message = "A row of \"" + path_ + "\" differs from the first row's columns:";
    if (!missing.empty())
        message += " missing " + missing + (unexpected.empty() ? "." : ";");
    if (!unexpected.empty())
        message += " not in the first row " + unexpected + ".";
    message += " Nothing was written.";
    throw Exception(typeid(DataFile), "COLUMN ERROR", message);
}

void DataFile::close()
{
    if (closed_)
        return;
    closed_ = true;
    auto& open = openFiles();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    std::string reason, failure;
    if (file_.isOpen() && !file_.sync(reason))
        failure = "Cannot sync the data file \"" + path_ + "\": " + reason + ".";
    file_.close();

    files::RunRecord& json = record_->json;
    json.ended = files::isoTimeNow();
    json.complete = true;
    json.rows = rows_;
    if (!json.display)
        readDisplay(json);
    readTiming(json);
    Color::getGamma(json.gamma[0], json.gamma[1], json.gamma[2]);

    const auto& entries = registeredVariables();
    const auto& history = console::history();
    const std::size_t firstChange = std::min(record_->firstChange, history.size());
    json.variables.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        files::VariableRecord v;
        const std::string* label = console::variableLabel(i);
        v.label = label ? *label : std::string();
        console::readVariable(*entries[i], v.end, v.integer);
        if (i < record_->startValues.size())
            v.start = record_->startValues[i];
        else
            // Registered after the data file opened: its value before the first change, if any.
            for (std::size_t c = firstChange; c < history.size() && !v.start; ++c)
                if (history[c].variable == i)
                    v.start = history[c].before;
        json.variables.push_back(std::move(v));
    }
    const audio::SoundCounts sounds = audio::soundCounts();
    json.sounds.started = sounds.started - record_->soundsAtOpening.started;
    json.sounds.late = sounds.late - record_->soundsAtOpening.late;
    json.sounds.notPlayed = sounds.notPlayed - record_->soundsAtOpening.notPlayed;
    json.changes.clear();
    for (std::size_t c = firstChange; c < history.size(); ++c) {
        const ConsoleChange& change = history[c];
        const std::string* label = console::variableLabel(change.variable);
        json.changes.push_back({label ? *label : std::string(), change.integer, change.before, change.after,
                                static_cast<long long>(change.frame), change.timeMs});
    }
    if (!files::replaceWholeFile(sidecarPath_, files::runRecordJson(json), reason) && failure.empty())
        failure = "Cannot complete the data file's sidecar \"" + sidecarPath_ + "\": " + reason + ".";
    if (!failure.empty())
        fileError(failure);
}

} // namespace Lumidraft
