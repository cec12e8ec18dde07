/*
 * Runs the process's one sound engine. Starts go into the mixer, the backend's output pulls mixed
 * blocks through render, and each placed start becomes a note that waits until the records take
 * it. The output opens on first need, with times counted from the current canvas's opening. A
 * failed open is remembered for that backend until a canvas opens or closes, or reset runs. As a
 * flip hook it runs a virtual output up to each flip's onset and collects notes, and the canvas's
 * closing shuts the output. After the engine is destroyed at exit, the free functions answer from
 * the plain values saved in its destructor.
 */
#include "audio/audio_engine.h"

#include "audio/audio_internal.h"
#include "audio/sound.h"
#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "core/environment.h"
#include "core/exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <typeinfo>

namespace Lumidraft::audio {

namespace {

// The most notes kept waiting; addNote drops the oldest to keep within it.
constexpr std::size_t noteRoom = 1024;

// Set when the engine ends at exit: a canvas or data file held in a static may close after it
// and ask for its notes and counts. Plain values outlive every static object.
bool engineGone = false;
// The counts as they stood when the engine was destroyed; soundCounts returns these once
// engineGone is set.
SoundCounts finalCounts;

} // namespace

Engine& Engine::instance()
{
    // A function-local static: built on first use and destroyed at exit, which runs ~Engine and
    // sets engineGone.
    static Engine engine;
    return engine;
}

Engine::Engine() : FlipHook(Lumidraft::detail::FlipPhase::note)
{
    // addNote never lets the vector pass noteRoom, so after this reserve, adding a note does not
    // reallocate.
    notes_.reserve(noteRoom);
}

Engine::~Engine()
{
    // counts() updates first, so starts placed up to this point are counted.
    finalCounts = counts();
    engineGone = true;
}

std::int64_t Engine::now() const
{
    return platform::backend().counterValue();
}

double Engine::toMs(double ticks) const
{
    // Milliseconds since the origin. For example, at a frequency of 10,000,000 and ticks
    // 25,000,000 past the origin, the result is 2500. It is 0 while no frequency is known.
    return frequency_ > 0.0 ? (ticks - static_cast<double>(originTicks_)) * 1000.0 / frequency_ : 0.0;
}

int Engine::rate()
{
    // With sound off no output is ever opened, and rate_ is returned as it stands.
    if (environment().audioOff)
        return rate_;
    std::string reason;
    // A failure is not reported here; rate_ then keeps its last value.
    ensureOutput(reason);
    return rate_;
}

bool Engine::ensureOutput(std::string& reason)
{
    platform::Backend& backend = platform::backend();
    if (output_ && outputBackend_ == &backend)
        return true;
    if (output_)
        closeOutput(); // a test installed another backend
    // A failed open on the same backend is not tried again; the stored reason is returned. The
    // flag is cleared by opened, closing and reset.
    if (tried_ && outputBackend_ == &backend) {
        reason = failure_;
        return false;
    }
    tried_ = true;
    outputBackend_ = &backend;
    std::int64_t frequency = 0;
    if (!backend.counterFrequency(frequency) || frequency <= 0) {
        failure_ = reason = "the machine has no high-resolution counter to schedule sound on";
        return false;
    }
    frequency_ = static_cast<double>(frequency);
    // Times count from the current canvas's opening; sample 0 of a virtual output sounds then.
    if (!haveOrigin_) {
        if (Canvas* canvas = ActiveCanvas::currentCanvas()) {
            // Opened before this room's hook was added: its opening, from its last flip.
            const FlipRecord& last = canvas->lastFlip();
            // Works back from the canvas's last flip to its opening. With an onset at 50,000,000
            // ticks, onsetMs 2000 and a frequency of 10,000,000, the origin is 30,000,000.
            originTicks_ = last.onset.ticks() - std::llround(last.onsetMs * frequency_ / 1000.0);
            canvas_ = canvas;
            haveOrigin_ = true;
        }
    }
    // Without a canvas, the origin is the moment the output opens.
    const std::int64_t origin = haveOrigin_ ? originTicks_ : now();
    if (!haveOrigin_)
        originTicks_ = origin;
    platform::AudioFormat wanted;
    wanted.rate = rate_;
    wanted.channels = 2;
    auto output = backend.openAudioOutput(*this, wanted, origin, failure_);
    if (!output) {
        if (failure_.empty())
            failure_ = "the backend opened none";
        reason = failure_;
        return false;
    }
    mixer_.reset();
    // The device may grant another format than asked for, and the engine follows it. The mixer was
    // reset just before, so it serves the new stream from position 0.
    rate_ = output->format().rate;
    channels_ = output->format().channels;
    const std::string& path = environment().audioOut;
    if (!path.empty()) {
        // Only a virtual-time output with a canvas origin is saved. capture_.open returns an empty
        // path on failure, or another path when the asked one exists.
        if (!output->virtualTime()) {
            std::cerr << "Lumidraft: LUMIDRAFT_AUDIO_OUT saves the script backend's virtual output; the "
                      << backend.name() << " backend's device is not saved.\n";
        } else if (haveOrigin_) {
            std::string why;
            const std::string written = capture_.open(path, rate_, channels_, why);
            if (written.empty())
                std::cerr << "Lumidraft: LUMIDRAFT_AUDIO_OUT: cannot write \"" << path << "\": " << why << ".\n";
            else if (written != path)
                std::cerr << "Lumidraft: " << path << " exists; writing the sound output to " << written
                          << " instead.\n";
        }
    }
    output_ = std::move(output);
    // The output starts last, after capture_ is open, so the file gets every block from the first
    // one on.
    failure_.clear();
    output_->start();
    return true;
}

void Engine::closeOutput() noexcept
{
    if (!output_)
        return;
    // Stopping comes first, because mixer_.reset takes over the device thread's list. The first
    // collect notes the starts placed before the stop; the second frees those that reset ended.
    output_->stop();
    collect();
    mixer_.reset();
    collect();
    output_.reset();
    std::string reason;
    if (!capture_.finish(reason))
        std::cerr << "Lumidraft: LUMIDRAFT_AUDIO_OUT: the sound output could not be written completely: " << reason
                  << ".\n";
}

void Engine::start(std::unique_ptr<Voice> voice, const std::string& name)
{
    // Names longer than 63 characters are cut, and the copy is always terminated.
    const std::size_t length = std::min(name.size(), sizeof voice->name - 1);
    std::memcpy(voice->name, name.data(), length);
    voice->name[length] = '\0';
    // With sound off the start is only noted as not played. The frequency and origin are found
    // here in the same way as ensureOutput finds them, so requestedMs still counts from the canvas
    // opening. The voice is destroyed on return.
    if (environment().audioOff) {
        if (frequency_ <= 0.0) {
            std::int64_t frequency = 0;
            if (platform::backend().counterFrequency(frequency))
                frequency_ = static_cast<double>(frequency);
        }
        if (!haveOrigin_)
            if (Canvas* canvas = ActiveCanvas::currentCanvas()) {
                const FlipRecord& last = canvas->lastFlip();
                originTicks_ = last.onset.ticks() - std::llround(last.onsetMs * frequency_ / 1000.0);
                canvas_ = canvas;
                haveOrigin_ = true;
            }
        SoundNote note;
        note.frame = voice->frame;
        std::memcpy(note.name, voice->name, sizeof note.name);
        note.requestedMs = toMs(voice->requestedTicks);
        note.played = false;
        addNote(note);
        ++counts_.notPlayed;
        return;
    }
    std::string reason;
    if (!ensureOutput(reason))
        throw Exception(typeid(Sound), "DEVICE ERROR",
                        "No sound device to play \"" + name + "\": " + reason +
                            ". Set LUMIDRAFT_AUDIO=none to run without sound.");
    // Fails when Mixer::maxVoices starts are already waiting or playing; the voice is then freed.
    if (!mixer_.add(std::move(voice)))
        throw Exception(typeid(Sound), "API ERROR",
                        "\"" + name + "\" cannot start: " + std::to_string(Mixer::maxVoices) +
                            " starts are waiting or playing already.");
}

void Engine::stop(const void* owner) noexcept
{
    mixer_.stop(owner);
}

bool Engine::playing(const void* owner)
{
    // Updating first lets a virtual output reach now, so a start that has ended by now is reported
    // as finished.
    update();
    return mixer_.playing(owner);
}

void Engine::update() noexcept
{
    if (output_ && output_->virtualTime()) {
        try {
            // Errors from the backend are swallowed, because update is noexcept.
            output_->advanceTo(now());
        } catch (...) {
        }
    }
    collect();
}

void Engine::collect() noexcept
{
    // The mixer calls this once per placed start. Every call counts one start, and late ones are
    // counted again under late.
    mixer_.collect([this](const Voice& v) {
        SoundNote note;
        note.frame = v.frame;
        std::memcpy(note.name, v.name, sizeof note.name);
        note.requestedMs = toMs(v.requestedTicks);
        note.scheduledMs = toMs(v.scheduledTicks);
        note.outputMs = toMs(v.outputTicks);
        note.late = v.late;
        addNote(note);
        ++counts_.started;
        if (v.late)
            ++counts_.late;
    });
}

void Engine::addNote(const SoundNote& note) noexcept
{
    // Notes wait for the records' next flip; with no records taking them, the oldest give way.
    if (notes_.size() >= noteRoom)
        notes_.erase(notes_.begin());
    notes_.push_back(note);
}

std::size_t Engine::takeNotes(SoundNote* out, std::size_t capacity) noexcept
{
    // Collected, not run on: the records take notes inside a flip, whose own start (playOnFlip)
    // may not have been asked for yet.
    collect();
    // Oldest first, at most capacity of them; the rest wait for the next call.
    const std::size_t n = std::min(capacity, notes_.size());
    std::copy(notes_.begin(), notes_.begin() + static_cast<std::ptrdiff_t>(n), out);
    notes_.erase(notes_.begin(), notes_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

SoundCounts Engine::counts() noexcept
{
    update();
    return counts_;
}

void Engine::reset() noexcept
{
    closeOutput();
    // Frees what the mixer still holds without making notes of it.
    mixer_.collect([](const Voice&) {});
    notes_.clear();
    counts_ = {};
    tried_ = false;
    failure_.clear();
    outputBackend_ = nullptr;
    haveOrigin_ = false;
    canvas_ = nullptr;
    rate_ = 48000;
    channels_ = 2;
}

void Engine::opened(Canvas& canvas)
{
    // Only the current canvas becomes the origin.
    if (ActiveCanvas::currentCanvas() != &canvas)
        return;
    canvas_ = &canvas;
    originTicks_ = canvas.lastFlip().onset.ticks();
    haveOrigin_ = true;
    // A virtual output's sample 0 belongs to this opening: one opened before it starts again.
    if (output_ && output_->virtualTime())
        closeOutput();
    // A failed open may be tried again for this canvas.
    tried_ = false;
    // Saving the virtual output: it runs from the opening on, whether or not a sound is played.
    if (!environment().audioOut.empty() && !environment().audioOff && std::string(platform::backend().name()) == "script") {
        std::string reason;
        ensureOutput(reason);
    }
}

void Engine::flipped(Canvas& canvas, const FlipRecord& record)
{
    // Flips of any canvas but the origin's are ignored.
    if (&canvas != canvas_)
        return;
    // Up to the onset, not past it: a sound started with this flip (playOnFlip, whose functions
    // run after the hooks) still finds its first frame free.
    if (output_ && output_->virtualTime())
        output_->advanceTo(record.onset.ticks());
    collect();
}

void Engine::closing(Canvas& canvas) noexcept
{
    if (&canvas != canvas_)
        return;
    // Updating before closing turns the starts placed so far into notes.
    update();
    closeOutput();
    canvas_ = nullptr;
    haveOrigin_ = false;
    tried_ = false;
}

void Engine::render(float* out, int frames, const platform::AudioBlock& block) noexcept
{
    // Runs on the device's thread. The capture gets frames × channels samples, already clamped by
    // the mixer.
    mixer_.render(out, frames, channels_, block);
    if (capture_.isOpen())
        capture_.write(out, static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels_));
}

std::size_t takeSoundNotes(SoundNote* out, std::size_t capacity) noexcept
{
    // Once the engine is gone, there are no notes and the saved final counts are returned.
    return engineGone ? 0 : Engine::instance().takeNotes(out, capacity);
}

SoundCounts soundCounts() noexcept
{
    return engineGone ? finalCounts : Engine::instance().counts();
}

namespace detail {
void installAudio() { Lumidraft::detail::addFlipHook(Engine::instance()); }
void resetAudio() noexcept { Engine::instance().reset(); }
} // namespace detail

} // namespace Lumidraft::audio
