// The sound room's engine: the one output device of the process, the mixer it pulls from, and
// the notes of every start. A flip hook of phase `note`: at each flip it runs a virtual output up
// to the flip's onset and turns the starts placed since into notes, which the records take in the
// same flip. Internal to audio/.
#pragma once

#include "audio/mixer.h"
#include "audio/sound_notes.h"
#include "audio/wav_file.h"
#include "canvas/flip_hooks.h"
#include "platform/backend.h"

#include <memory>
#include <string>
#include <vector>

namespace Lumidraft::audio {

class Engine final : public platform::AudioRenderer, public Lumidraft::detail::FlipHook {
public:
    static Engine& instance();
    ~Engine() override;

    // The rate sounds are made at: the output's, opening it if need be; 48000 without one.
    int rate();
    // A start: raises Exception (Sound, "DEVICE ERROR") without a device, unless sound is off.
    void start(std::unique_ptr<Voice> voice, const std::string& name);
    void stop(const void* owner) noexcept;
    bool playing(const void* owner);
    // A virtual output run up to now, and the placed starts noted.
    void update() noexcept;
    std::size_t takeNotes(SoundNote* out, std::size_t capacity) noexcept;
    SoundCounts counts() noexcept;
    void reset() noexcept;

    // FlipHook.
    void opened(Canvas& canvas) override;
    void flipped(Canvas& canvas, const FlipRecord& record) override;
    void closing(Canvas& canvas) noexcept override;

    // AudioRenderer: the device's thread (the caller's, for a virtual output).
    void render(float* out, int frames, const platform::AudioBlock& block) noexcept override;

private:
    Engine();
    bool ensureOutput(std::string& reason);
    void closeOutput() noexcept;
    void collect() noexcept;
    void addNote(const SoundNote& note) noexcept;
    double toMs(double ticks) const;
    std::int64_t now() const;

    Mixer mixer_;
    std::unique_ptr<platform::AudioOutput> output_;
    const platform::Backend* outputBackend_ = nullptr;
    int channels_ = 2;
    int rate_ = 48000;
    bool tried_ = false;
    std::string failure_;
    double frequency_ = 0.0;
    // The counter reading the log's times count from: the current canvas's opening.
    const Canvas* canvas_ = nullptr;
    std::int64_t originTicks_ = 0;
    bool haveOrigin_ = false;
    WavWriter capture_;
    std::vector<SoundNote> notes_;
    SoundCounts counts_;
};

} // namespace Lumidraft::audio
