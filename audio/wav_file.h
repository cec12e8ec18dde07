// WAV files without a library: the reader the Windows build loads sounds with (and every build
// tests), and the writer the virtual output saves what it played with. Internal to audio/.
#pragma once

#include "audio/sound_data.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace Lumidraft::audio {

// A RIFF WAVE file's samples: PCM of 8, 16, 24 or 32 bits or 32-bit float (the format tag plain or
// in WAVE_FORMAT_EXTENSIBLE), 1 or 2 channels. false with the reason for anything else, a chunk
// running past the file's end (a file cut short) or a data chunk that does not hold whole frames.
bool readWav(std::string_view bytes, Sound::Data& out, std::string& reason);

// A 32-bit float WAV written as it goes, its sizes completed at finish(): sample for sample what
// was handed to it.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates the file at the first free name (played.wav, played-2.wav, ...): an earlier run's file
    // is never written over. Returns the name written, or "" with the reason.
    std::string open(const std::string& path, int rate, int channels, std::string& reason);
    bool isOpen() const { return file_ != nullptr; }
    void write(const float* samples, std::size_t count) noexcept;
    // Completes the header's sizes and closes the file; false with the reason if any write failed.
    bool finish(std::string& reason) noexcept;

private:
    std::FILE* file_ = nullptr;
    std::uint64_t dataBytes_ = 0;
    bool failed_ = false;
};

} // namespace Lumidraft::audio
