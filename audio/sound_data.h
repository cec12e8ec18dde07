// The samples behind a Sound, and what makes them: generators, the resampler and channel counts.
// Internal to audio/.
#pragma once

#include "audio/sound.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Lumidraft {

struct Sound::Data {
    int rate = 48000;
    int channels = 1;
    std::vector<float> samples; // interleaved
    std::int64_t frames() const { return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0; }
};

namespace audio {

// A raised-cosine ramp's gain at frame i of n: sampled at the frames' middles, so it never sits
// at exactly 0 and the first frame of a sound already sounds.
double rampGain(std::int64_t i, std::int64_t n);
// Frames for a duration at a rate (rounded to the nearest frame).
std::int64_t framesFor(double ms, int rate);

// Windowed-sinc resampling of interleaved samples from one rate to another, band-limited to the
// lower rate's Nyquist frequency. Returns the samples unchanged when the rates agree.
std::vector<float> resample(const std::vector<float>& samples, int channels, int from, int to);

// A file's samples: WAV, FLAC and OGG through libsndfile; on Windows WAV alone (PCM of 8, 16, 24
// or 32 bits, or 32-bit float) through the reader in wav_file.cpp. false with the reason when the
// file cannot be read or is damaged.
bool decodeSoundFile(const std::string& path, Sound::Data& out, std::string& reason);

} // namespace audio
} // namespace Lumidraft
