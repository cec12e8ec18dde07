// The SDL2 sound output on SDL's `disk` driver, which needs no sound device: it writes every block
// it plays to a file at the device's pace. What is asserted holds however loaded the machine is:
// the output runs at the device's rate in 32-bit float stereo, every start reaches the file whole
// and once, in the order of the times asked, and is noted as started. (How close to the asked
// time it lands is measured in bench/audio_bench.cpp.)
#include "audio/audio_internal.h"
#include "audio/sound.h"
#include "audio/sound_notes.h"
#include "core/environment.h"
#include "platform/backend.h"
#include "support/temp_folder.h"
#include "timing/clock.h"
#include "timing/clock_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace Lumidraft::testing {
namespace {

TEST(Sdl2Audio, StartsReachTheDiskDriversFileWholeAndInOrder)
{
    TempFolder folder;
    const std::string file = folder / "device.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    Lumidraft::detail::forgetEnvironment();
    auto previous = platform::useBackend(platform::makeBackend("sdl2"));
    Lumidraft::detail::forgetCounterFrequency();
    Clock::initializeFrequency();
    audio::detail::resetAudio();
    {
        // Three clicks of different levels, asked for in the order 2, 0, 1 at times 300, 400 and
        // 500 ms ahead.
        std::vector<Sound> clicks;
        for (const float level : {0.25f, 0.5f, 0.75f})
            clicks.emplace_back(std::vector<float>(96, level), 1, 48000, "click");
        EXPECT_EQ(clicks[0].sampleRate(), 48000) << "the disk driver takes the rate asked for";
        const Clock now;
        clicks[2].playAt(millisecondsAfter(now, 300));
        clicks[0].playAt(millisecondsAfter(now, 400));
        clicks[1].playAt(millisecondsAfter(now, 500));
        for (int i = 0; i < 1000 && (clicks[0].isPlaying() || clicks[1].isPlaying() || clicks[2].isPlaying()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(clicks[1].isPlaying()) << "not played out within 10 s";
        const audio::SoundCounts counts = audio::soundCounts();
        EXPECT_EQ(counts.started, 3u);
        EXPECT_EQ(counts.notPlayed, 0u);
    }
    audio::detail::resetAudio(); // closes the device, which closes its file
    platform::useBackend(std::move(previous));
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");
    Lumidraft::detail::forgetCounterFrequency();

    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % 8, 0u);
    std::vector<float> samples(bytes.size() / 4);
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    // Each click: 96 frames of its level on both channels, silence between them.
    std::vector<float> levels;
    for (std::size_t f = 0; f + 1 < samples.size() / 2; ++f) {
        const float left = samples[2 * f], right = samples[2 * f + 1];
        ASSERT_EQ(left, right) << "frame " << f;
        if (left != 0.0f && (f == 0 || samples[2 * (f - 1)] == 0.0f)) {
            levels.push_back(left);
            for (std::size_t i = 0; i < 96; ++i)
                ASSERT_EQ(samples[2 * (f + i)], left) << "frame " << f + i;
            ASSERT_EQ(samples[2 * (f + 96)], 0.0f);
        }
    }
    EXPECT_EQ(levels, (std::vector<float>{0.75f, 0.25f, 0.5f}));
}

} // namespace
} // namespace Lumidraft::testing
