// A recorded run with sound: the scripted machine's virtual output (48000 frames a second, stereo,
// sample 0 at the canvas's opening) and the sound room as a fresh process has it.
#pragma once

#include "audio/audio_internal.h"
#include "audio/sound.h"
#include "audio/wav_file.h"
#include "records/recorded_run_fixture.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace Lumidraft::testing {

class AudioTest : public RecordedRunTest {
protected:
    void SetUp() override
    {
        RecordedRunTest::SetUp();
        audio::detail::resetAudio();
        audio::detail::installAudio(); // as start-up does
    }
    void TearDown() override
    {
        audio::detail::resetAudio();
        RecordedRunTest::TearDown();
    }

    // A WAV the virtual output saved: its samples, interleaved.
    static Sound::Data readPlayed(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Sound::Data data;
        std::string reason;
        EXPECT_TRUE(audio::readWav(bytes, data, reason)) << path << ": " << reason;
        return data;
    }

    // The frame of the virtual output that sounds at a counter reading (10 MHz, 48 kHz).
    static std::int64_t frameAt(std::int64_t ticks, std::int64_t opening)
    {
        return std::llround(static_cast<double>(ticks - opening) * 48000.0 / 1e7);
    }
};

} // namespace Lumidraft::testing
