// Sound: a sound in memory at the output device's rate, made from a file (WAV, FLAC, OGG) or
// generated (a tone with on and off ramps, white noise, silence), and played on the framework's
// clock: at once, at a counter time, or with a flip (ActiveCanvas::playOnFlip). Copies are handles
// to one sound: they share its samples and its starts (stop() on a copy stops them all).
#pragma once

#include "timing/clock.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Lumidraft {

class Sound;
namespace ActiveCanvas {
void playOnFlip(Sound& sound);
}

class Sound {
public:
    // No sound: 0 frames; playing it does nothing but log the start.
    Sound();
    // Reads a WAV, FLAC or OGG file, mono or stereo, and resamples it to the device's rate. A file
    // that cannot be read raises Exception (Sound, "FILE ERROR") with the path and the reason.
    explicit Sound(const std::string& path);
    // Samples in [-1, 1] made by the experiment: `channels` (1 or 2) interleaved, at `rate` frames a
    // second (resampled to the device's rate here). Raises Exception (Sound, "ARGUMENT ERROR") for
    // another channel count, a rate that is not positive, or a count that is not whole frames.
    Sound(std::span<const float> samples, int channels, int rate, const std::string& name = "samples");

    // A sine tone of `hz` for `ms` milliseconds at `volume` (peak, 0 to 1), mono, with raised-cosine
    // ramps of rampMs at each end (shortened to half the tone when it is shorter).
    static Sound tone(double hz, double ms, double volume = 0.5, double rampMs = 5.0);
    // White noise: uniform samples in [-volume, volume] drawn from the framework's generator, so a
    // run with a seed repeats it; ramps as the tone's.
    static Sound noise(double ms, double volume = 0.5, double rampMs = 5.0);
    static Sound silence(double ms);

    // Starts the sound as soon as the device can. Every start is a row of the timing log and counted
    // in the data file's sidecar. Starting a sound that is playing starts it again, mixed over the
    // first. Raises Exception (Sound, "DEVICE ERROR") when there is no sound device, unless
    // LUMIDRAFT_AUDIO=none turned sound off (then the start is logged as not played).
    void play();
    // Starts it so that its first sample reaches the output at `when` (a counter reading), as far as
    // the device reports its latency; a time the device can no longer make starts it as soon as it
    // can, and the log shows how late.
    void playAt(const Clock& when);
    // Ends every start of this sound, playing or waiting.
    void stop();
    // A start of this sound is waiting or playing.
    bool isPlaying() const;

    // The name in the log ("sound: <name>"): the file's name, or what was generated ("tone 1000 Hz
    // 100 ms").
    const std::string& name() const;
    Sound& setName(const std::string& name);
    // A gain applied as it plays (1 by default).
    Sound& setVolume(double volume);
    double volume() const { return volume_; }

    int channels() const;
    int sampleRate() const;
    std::int64_t frames() const;
    double durationMs() const;

    struct Data;

private:
    friend void ActiveCanvas::playOnFlip(Sound& sound);
    void start(bool at, const Clock& when, std::int64_t frame);

    std::shared_ptr<const Data> data_;
    std::shared_ptr<int> owner_; // tells this sound's starts from other sounds'
    std::string name_;
    double volume_ = 1.0;
};

// The counter reading `ms` milliseconds (fractional) after `from`, to schedule ahead of a flip:
// sound.playAt(millisecondsAfter(ActiveCanvas::lastFlip().onset, 3 * 1000.0 / ActiveCanvas::getRefreshHz())).
Clock millisecondsAfter(const Clock& from, double ms);

namespace ActiveCanvas {
// Starts the sound with the current canvas's next flip: a callOnFlip underneath, scheduled for the
// flip's onset as the flip measured it (FlipRecord::onset), not for when the call returns. Raises
// Exception (Canvas, "API ERROR") when no canvas is open.
void playOnFlip(Sound& sound);
} // namespace ActiveCanvas

} // namespace Lumidraft
