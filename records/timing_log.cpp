#include "records/timing_log.h"

#include "canvas/canvas.h"
#include "core/exception.h"
#include "files/csv_text.h"
#include "records/timing_svg.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <typeinfo>

namespace Lumidraft::detail {

namespace {

constexpr const char* header = "frame,refreshes_asked,flip_ms,interval_ms,missed,tag,onset_ms,onset_source\n";
// Enough chunk pointers for days of flips at any refresh rate.
constexpr std::size_t maxRowChunks = 1 << 16;
constexpr std::size_t maxChangeChunks = 1 << 12;
constexpr std::size_t maxSoundChunks = 1 << 12;
// Rows ready before the first flip: over a minute at 240 Hz, before the writer ever runs.
constexpr std::size_t firstRowChunks = 4;

} // namespace

namespace {

std::string pictureFor(const std::string& csv)
{
    return files::withExtension(csv, ".svg");
}

[[noreturn]] void cannotWrite(const std::string& path, const std::string& reason)
{
    throw Exception(typeid(Canvas), "FILE ERROR", "Cannot write the timing log \"" + path + "\": " + reason + ".");
}

} // namespace

TimingLog::TimingLog(const std::string& path, double refreshPeriodMs)
    : periodMs_(refreshPeriodMs), rows_(maxRowChunks, firstRowChunks), changeTexts_(maxChangeChunks, 2), sounds_(maxSoundChunks, 2)
{
    // Named like its own picture (timing.svg), the log would be replaced by it at close.
    if (files::sameFileName(path, pictureFor(path)))
        cannotWrite(path, "that is the name of its picture; give it another extension, such as .csv");
    std::string reason;
    if (!files::makeParentFolders(path, reason))
        cannotWrite(path, reason);
    // Like a data file, the log never writes over an earlier run's file or picture.
    path_ = files::createFirstFree(file_, path, &pictureFor, reason);
    if (path_.empty())
        cannotWrite(path, reason);
    if (path_ != path)
        std::cerr << "Lumidraft: " << path << " exists; writing the timing log to " << path_ << " instead.\n";
    if (!file_.write(header, reason))
        cannotWrite(path_, reason);
    text_.reserve(1 << 16);
    writer_ = std::thread([this] { writerLoop(); });
}

TimingLog::~TimingLog()
{
    finish(std::string());
}

std::string TimingLog::svgPath() const
{
    return pictureFor(path_);
}

void TimingLog::setTag(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty()) {
        currentTag_ = 0;
        return;
    }
    const auto found = tagIndex_.find(text);
    if (found != tagIndex_.end()) {
        currentTag_ = found->second;
        return;
    }
    const auto index = static_cast<std::uint32_t>(tags_.size());
    tags_.push_back(text);
    tagIndex_.emplace(text, index);
    currentTag_ = index;
}

void TimingLog::append(FlipRow row, const ConsoleChange* changes, std::size_t changeCount) noexcept
{
    if (finished_)
        return;
    row.tag = currentTag_;
    row.firstChange = static_cast<std::uint32_t>(changeTexts_.size());
    row.changes = 0;
    for (std::size_t i = 0; i < changeCount; ++i) {
        ChangeText change;
        static constexpr char prefix[] = "console: ";
        std::memcpy(change.text, prefix, sizeof prefix - 1);
        change.length = static_cast<std::uint32_t>(
            sizeof prefix - 1 + console::describeChange(changes[i], change.text + sizeof prefix - 1,
                                                        sizeof change.text - (sizeof prefix - 1)));
        if (changeTexts_.tryAppend(change))
            ++row.changes;
    }
    if (!rows_.tryAppend(row))
        ++lost_;
}

void TimingLog::appendSound(const SoundRow& row) noexcept
{
    if (finished_)
        return;
    if (!sounds_.tryAppend(row))
        ++lost_;
}

void TimingLog::writerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
        if (!stop_)
            drainLocked();
    }
}

void TimingLog::appendRowText(std::string& out, const FlipRow& row) const
{
    files::appendInteger(out, row.frame);
    out.push_back(',');
    files::appendInteger(out, row.refreshesAsked);
    out.push_back(',');
    files::appendReal(out, row.flipMs);
    out.push_back(',');
    files::appendReal(out, row.intervalMs);
    out.push_back(',');
    files::appendInteger(out, row.missed);
    out.push_back(',');
    // The tag and the console changes share the column, joined by "; ".
    const std::string& tag = row.tag < tags_.size() ? tags_[row.tag] : tags_[0];
    if (row.changes == 0) {
        files::appendCsvField(out, tag);
    } else {
        std::string joined = tag;
        for (std::uint32_t i = 0; i < row.changes; ++i) {
            const ChangeText& change = changeTexts_[row.firstChange + i];
            if (!joined.empty())
                joined += "; ";
            joined.append(change.text, change.length);
        }
        files::appendCsvField(out, joined);
    }
    out.push_back(',');
    files::appendReal(out, row.onsetMs);
    out.push_back(',');
    files::appendCsvField(out, row.onsetSource ? row.onsetSource : "");
    out.push_back('\n');
}

// frame,,,,,sound: beep requested_ms=1016.667 scheduled_ms=1016.667 output_ms=1016.667,,: the flip's
// columns stay empty; the times go with the name, as a console change's values do.
void TimingLog::appendSoundText(std::string& out, const SoundRow& row) const
{
    files::appendInteger(out, row.frame);
    out += ",,,,,";
    std::string tag = "sound: ";
    tag.append(row.name, strnlen(row.name, sizeof row.name));
    const auto time = [&tag](const char* label, double ms) {
        char text[64];
        std::snprintf(text, sizeof text, " %s=%.3f", label, ms);
        tag += text;
    };
    if (!row.played) {
        tag += " not played (LUMIDRAFT_AUDIO=none)";
        time("requested_ms", row.requestedMs);
    } else {
        time("requested_ms", row.requestedMs);
        time("scheduled_ms", row.scheduledMs);
        time("output_ms", row.outputMs);
        if (row.late)
            tag += " late";
    }
    files::appendCsvField(out, tag);
    out += ",,\n"; // no onset of its own: the times are in the tag
}

void TimingLog::drainLocked()
{
    const std::size_t made = rows_.size();
    const std::size_t soundsMade = sounds_.size();
    if ((made > written_ || soundsMade > soundsWritten_) && file_.isOpen()) {
        text_.clear();
        // A start follows the row of the flip it was asked with, even when it was noted a flip or
        // two later (a device places it when it takes the block it falls in).
        std::size_t s = soundsWritten_;
        for (std::size_t i = written_; i < made; ++i) {
            for (; s < soundsMade && sounds_[s].frame < rows_[i].frame; ++s)
                appendSoundText(text_, sounds_[s]);
            appendRowText(text_, rows_[i]);
        }
        for (; s < soundsMade; ++s)
            appendSoundText(text_, sounds_[s]);
        std::string reason;
        if (!file_.write(text_, reason))
            noteFailure(reason);
    }
    written_ = made;
    soundsWritten_ = soundsMade;
    // Memory for at least four times what the last second made, so the flips never wait for it.
    const std::size_t lastSecond = made - madeAtLastDrain_;
    madeAtLastDrain_ = made;
    rows_.reserveAhead(std::max<std::size_t>(2 * chunkRows, 4 * lastSecond));
    changeTexts_.reserveAhead(chunkChanges);
    sounds_.reserveAhead(chunkSounds);
}

void TimingLog::noteFailure(const std::string& reason)
{
    if (failure_.empty())
        failure_ = reason;
    file_.close(); // the rest would fail alike; the rows stay in memory for the picture
}

void TimingLog::finish(const std::string& summary) noexcept
{
    if (finished_)
        return;
    finished_ = true;
    try {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        if (writer_.joinable())
            writer_.join();

        std::lock_guard<std::mutex> lock(mutex_);
        drainLocked();
        std::string reason;
        if (file_.isOpen() && !file_.sync(reason))
            noteFailure(reason);
        file_.close();
        if (!failure_.empty())
            std::cerr << "Lumidraft: the timing log \"" << path_ << "\" could not be written completely: " << failure_
                      << ".\n";
        if (lost_ > 0)
            std::cerr << "Lumidraft: the timing log \"" << path_ << "\" lost " << lost_
                      << " rows: no memory was ready for them.\n";

        const std::size_t count = rows_.size();
        std::vector<files::TimingPoint> points;
        points.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            points.push_back({rows_[i].intervalMs, rows_[i].missed});
        if (!files::writeTimingSvg(svgPath(), points, periodMs_, summary, reason))
            std::cerr << "Lumidraft: the timing picture \"" << svgPath() << "\" could not be written: " << reason
                      << ".\n";
    } catch (const std::exception& e) {
        std::cerr << "Lumidraft: the timing log \"" << path_ << "\" could not be finished: " << e.what() << '\n';
    }
}

} // namespace Lumidraft::detail
