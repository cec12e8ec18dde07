// What a canvas keeps of its run: the totals for the line printed at close, and the optional
// per-flip timing log with the console changes each flip applied. A flip hook, added at start-up
// (or by the first timing log of a program that opens its own canvas).
#include "records/canvas_records.h"

#include "audio/sound_notes.h"
#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "canvas/flip_hooks.h"
#include "console/console_changes.h"
#include "core/environment.h"
#include "core/exception.h"
#include "records/flip_summary.h"
#include "records/timing_log.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Lumidraft {

namespace {

struct Kept {
    const Canvas* canvas = nullptr;
    detail::FlipSummary summary;
    std::unique_ptr<detail::TimingLog> log;
    std::string tag;
};

class RunRecords final : public detail::FlipHook {
public:
    RunRecords() : FlipHook(detail::FlipPhase::record) {}

    void opened(Canvas& canvas) override
    {
        forget(canvas); // a canvas opened again starts afresh
        keep(canvas);
        // The run's timing log goes with the current canvas only, so that a second canvas does
        // not write over the first one's file.
        const std::string& path = environment().timingLog;
        if (!path.empty() && ActiveCanvas::currentCanvas() == &canvas) {
            try {
                startLog(canvas, path);
            } catch (const Exception& e) {
                throw Exception(typeid(Canvas), "CONFIGURATION ERROR", "LUMIDRAFT_TIMING_LOG: " + e.message());
            }
        }
    }

    void flipped(Canvas& canvas, const FlipRecord& record) override
    {
        if (record.frame == 0)
            return; // the opening's own flips
        Kept* kept = find(canvas);
        if (!kept)
            return;
        kept->summary.add(record.intervalMs, record.missed);
        if (kept->log) {
            const ConsoleChange* changes = nullptr;
            const std::size_t changeCount = console::changesAt(record.frame, changes);
            detail::FlipRow row;
            row.frame = record.frame;
            row.refreshesAsked = record.refreshesAsked;
            row.missed = record.missed;
            row.flipMs = record.returnMs;
            row.intervalMs = record.intervalMs;
            row.onsetMs = record.onsetMs;
            row.onsetSource = record.source;
            kept->log->append(row, changes, changeCount);
        }
        takeSounds(*kept, canvas);
    }

    // A canvas still open when these records end at exit (one held in a static that outlives
    // them) gets its summary and its whole log now, as at its close.
    ~RunRecords() override
    {
        for (auto& kept : kept_)
            finish(*kept, *kept->canvas);
    }

    void closing(Canvas& canvas) noexcept override
    {
        Kept* kept = find(canvas);
        if (!kept)
            return;
        takeSounds(*kept, canvas);
        finish(*kept, canvas);
        forget(canvas);
    }

    Kept& keep(const Canvas& canvas)
    {
        if (Kept* kept = find(canvas))
            return *kept;
        kept_.push_back(std::make_unique<Kept>());
        kept_.back()->canvas = &canvas;
        return *kept_.back();
    }

    void startLog(Canvas& canvas, const std::string& path)
    {
        Kept& kept = keep(canvas);
        if (kept.log) {
            kept.log->finish(kept.summary.line(canvas.getRefreshHz()));
            kept.log.reset();
        }
        if (path.empty())
            return;
        auto log = std::make_unique<detail::TimingLog>(path, canvas.getRefreshPeriod());
        log->setTag(kept.tag);
        kept.log = std::move(log);
    }

private:
    static void finish(Kept& kept, const Canvas& canvas) noexcept
    {
        try {
            const std::string line = kept.summary.line(canvas.getRefreshHz());
            if (kept.log) {
                kept.log->finish(line);
                kept.log.reset();
            }
            std::cerr << line << std::endl;
            const TimingReport report = canvas.timingReport();
            if (!report.good)
                std::cerr << "Lumidraft: timing suspect: " << report.reason << '.' << std::endl;
        } catch (...) {
            // Closing must not fail because stderr or memory did.
        }
    }

    // The sound room's notes of the starts since the last flip: rows of the current canvas's log.
    // Taken whether or not a log runs, so that a log started later does not get old starts.
    void takeSounds(Kept& kept, const Canvas& canvas) noexcept
    {
        if (ActiveCanvas::currentCanvas() != &canvas)
            return;
        audio::SoundNote notes[32];
        std::size_t n = 0;
        while ((n = audio::takeSoundNotes(notes, std::size(notes))) > 0) {
            if (!kept.log)
                continue;
            for (std::size_t i = 0; i < n; ++i) {
                detail::SoundRow row;
                row.frame = notes[i].frame;
                std::memcpy(row.name, notes[i].name, sizeof row.name);
                row.requestedMs = notes[i].requestedMs;
                row.scheduledMs = notes[i].scheduledMs;
                row.outputMs = notes[i].outputMs;
                row.played = notes[i].played;
                row.late = notes[i].late;
                kept.log->appendSound(row);
            }
        }
    }

    Kept* find(const Canvas& canvas)
    {
        for (auto& kept : kept_)
            if (kept->canvas == &canvas)
                return kept.get();
        return nullptr;
    }
    void forget(const Canvas& canvas)
    {
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k->canvas == &canvas; }),
                    kept_.end());
    }

    std::vector<std::unique_ptr<Kept>> kept_;
};

RunRecords& runRecords()
{
    static RunRecords records;
    return records;
}

void requireOpen(const Canvas& canvas)
{
    if (!canvas.isOpened())
        throw Exception(typeid(Canvas), "API ERROR", "Canvas is not open.");
}

} // namespace

namespace detail {
void installRunRecords() { addFlipHook(runRecords()); }
} // namespace detail

void Canvas::logTiming(const std::string& path)
{
    requireOpen(*this);
    detail::installRunRecords();
    runRecords().startLog(*this, path);
}

void Canvas::tag(const std::string& text)
{
    detail::installRunRecords();
    auto& kept = runRecords().keep(*this);
    kept.tag = text;
    if (kept.log)
        kept.log->setTag(text);
}

} // namespace Lumidraft
