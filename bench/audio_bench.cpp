// Sound on the framework's clock:
// - placement on a device: SDL's `disk` driver writes the blocks it plays into a FIFO that a
//   thread here reads, stamping each block with the counter as it arrives; the driver sleeps
//   between blocks, so it plays at its own pace, as a sound card does. 100 clicks are started with
//   playAt at times spread over the blocks; each click's first frame is found in the stream and
//   its time (its block's arrival, plus its place in the block at the pace the blocks arrive)
//   compared with the time asked for. Goal: median and 95th percentile within 1 ms.
// - what a start costs a frame: the demo-like frame of data_bench (clear, 100 squares, flip, on
//   the scripted machine, its virtual output running) with a tone started on its flip
//   (ActiveCanvas::playOnFlip), against the same frame without; alternating batches, the median of
//   their ratios. Goal: at most 1.02.
#include "audio/audio_internal.h"
#include "audio/sound.h"
#include "bench_canvas.h"
#include "bench_support.h"
#include "canvas/active_canvas.h"
#include "geometry/rectangle.h"
#include "platform/backend.h"
#include "platform/gl.h"
#include "timing/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Lumidraft;

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(std::ceil(p * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double cpuNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

#if !defined(_WIN32)

struct Arrival {
    std::int64_t ticks;
    std::size_t bytes; // read so far, this read's included
};

// The disk driver's stream against the counter. Returns false (reason printed) when SDL offers no
// disk driver here.
bool placementOnTheDiskDriver()
{
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lumidraft-audio-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string fifo = (folder / "device.raw").string();
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        std::printf("placement: cannot make a FIFO: %s\n", std::strerror(errno));
        return false;
    }
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", fifo.c_str(), 1);
    platform::useBackend(platform::makeBackend("sdl2"));
    Clock::initializeFrequency();
    std::int64_t frequency = 0;
    platform::backend().counterFrequency(frequency);

    std::vector<Arrival> arrivals;
    std::vector<char> stream;
    arrivals.reserve(1 << 16);
    stream.reserve(64 << 20);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        // The driver may open the file more than once (the output tries a block size first).
        while (!done) {
            const int fd = ::open(fifo.c_str(), O_RDONLY); // waits for the driver to open it
            if (fd < 0)
                return;
            char buffer[1 << 16];
            for (;;) {
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                const std::int64_t now = platform::backend().counterValue();
                if (got <= 0)
                    break;
                stream.insert(stream.end(), buffer, buffer + got);
                arrivals.push_back({now, stream.size()});
            }
            ::close(fd);
        }
    });

    audio::detail::resetAudio();
    // A click: 48 frames at half scale, its first frame unmistakable.
    const std::vector<float> samples(48, 0.5f);
    Sound click(samples, 1, 48000, "click");
    std::printf("placement: SDL driver disk at %d frames a second\n", click.sampleRate());
    std::this_thread::sleep_for(std::chrono::seconds(3)); // the loop settles on the driver's pace

    std::vector<std::int64_t> asked;
    const double blockTicks = 1024.0 * static_cast<double>(frequency) / click.sampleRate();
    for (int i = 0; i < 100; ++i) {
        // 40 ms ahead (the stream's latency is one block), at a place in the block that moves by
        // a prime fraction each time.
        const std::int64_t when = Clock().ticks() + frequency / 25 +
                                  static_cast<std::int64_t>(blockTicks * std::fmod(i * 0.37, 1.0));
        click.playAt(Clock(static_cast<std::uint32_t>(static_cast<std::uint64_t>(when)),
                           static_cast<std::int32_t>(static_cast<std::uint64_t>(when) >> 32)));
        asked.push_back(when);
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
    audio::detail::resetAudio(); // closes the device: the driver closes the FIFO
    // The reader may wait in open again: a writer that comes and goes lets it see the end.
    const int wake = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (wake >= 0)
        ::close(wake);
    reader.join();
    std::filesystem::remove_all(folder);

    // The clicks' first frames in the stream (stereo float).
    const std::size_t frames = stream.size() / 8;
    std::vector<std::size_t> onsets;
    float previous = 0.0f;
    for (std::size_t f = 0; f < frames; ++f) {
        float left;
        std::memcpy(&left, stream.data() + f * 8, 4);
        if (left != 0.0f && previous == 0.0f)
            onsets.push_back(f);
        previous = left;
    }
    if (onsets.size() != asked.size()) {
        std::printf("placement: %zu clicks found in the stream, %zu asked\n", onsets.size(), asked.size());
        return false;
    }
    // The driver's writes: reads that come within 2 ms of each other carry one write (a pipe hands
    // a large write over in pieces). Each write is a block, which plays from its arrival at the
    // driver's pace (its median period over a block's frames); a block that comes late is a gap
    // before it, not a slower playing of the one before. For reference, the stricter reading that
    // spreads a block's frames up to the next block's arrival is reported too.
    struct Write {
        double ticks;
        std::size_t begin, end; // bytes
    };
    std::vector<Write> writes;
    for (std::size_t i = 0; i < arrivals.size(); ++i) {
        const std::size_t begin = i ? arrivals[i - 1].bytes : 0;
        if (!writes.empty() && static_cast<double>(arrivals[i].ticks) - writes.back().ticks < 0.002 * frequency &&
            (i == 0 || arrivals[i].ticks - arrivals[i - 1].ticks < frequency / 1000))
            writes.back().end = arrivals[i].bytes;
        else
            writes.push_back({static_cast<double>(arrivals[i].ticks), begin, arrivals[i].bytes});
    }
    std::vector<double> periodTicks;
    for (std::size_t i = 1; i < writes.size(); ++i)
        periodTicks.push_back(writes[i].ticks - writes[i - 1].ticks);
    const double pace = median(periodTicks);
    const auto outputOf = [&](std::size_t frame, bool stretched) -> double {
        const std::size_t byte = frame * 8;
        const auto it = std::upper_bound(writes.begin(), writes.end(), byte,
                                         [](std::size_t b, const Write& w) { return b < w.end; });
        if (it == writes.end() || it + 1 == writes.end())
            return NAN;
        const double within = static_cast<double>(byte - it->begin) / static_cast<double>(it->end - it->begin);
        return it->ticks + within * (stretched ? (it + 1)->ticks - it->ticks : pace);
    };
    std::vector<double> errors, absolute, stretchedAbsolute;
    for (std::size_t i = 0; i < onsets.size(); ++i) {
        stretchedAbsolute.push_back(std::fabs(outputOf(onsets[i], true) - static_cast<double>(asked[i])) * 1000.0 /
                                    static_cast<double>(frequency));
        const double out = outputOf(onsets[i], false);
        const double errorMs = (out - static_cast<double>(asked[i])) * 1000.0 / static_cast<double>(frequency);
        errors.push_back(errorMs);
        absolute.push_back(std::fabs(errorMs));
    }
    std::vector<double> periods, blockFrames;
    for (std::size_t i = 1; i < writes.size(); ++i) {
        periods.push_back((writes[i].ticks - writes[i - 1].ticks) * 1000.0 / static_cast<double>(frequency));
        blockFrames.push_back(static_cast<double>(writes[i].end - writes[i].begin) / 8.0);
    }
    std::printf("placement: %zu blocks of %.0f frames (median), the driver's period median %.3f ms (%.3f ms of "
                "sound)\n",
                writes.size(), median(blockFrames), median(periods), median(blockFrames) * 1000.0 / click.sampleRate());
    std::printf("placement: 100 starts, output minus asked: median %+.3f ms, |median| %.3f ms, 95th percentile "
                "|error| %.3f ms, worst %.3f ms\n",
                median(errors), median(absolute), percentile(absolute, 0.95), percentile(absolute, 1.0));
    std::printf("placement: with a block's frames spread up to the next block's arrival: |error| median %.3f ms, "
                "95th percentile %.3f ms (no goal)\n",
                median(stretchedAbsolute), percentile(stretchedAbsolute, 0.95));
    bench::printGoal("sound start on SDL's disk driver: |output - asked| median (1 ms allowed)", median(absolute), 1.0,
                     "ms", 1.0);
    bench::printGoal("sound start on SDL's disk driver: |output - asked| 95th percentile (1 ms allowed)",
                     percentile(absolute, 0.95), 1.0, "ms", 1.0);
    return true;
}

#endif

void frameCost()
{
    audio::detail::resetAudio();
    audio::detail::installAudio();
    Canvas& c = bench::scriptedCanvas();
    (void)c;
    static bench::DemoSquares squares;
    const Color grey(0.5);
    Sound tone = Sound::tone(1000, 50);
    constexpr int framesPerBatch = 4;
    std::vector<double> plain, withSound;
    auto batch = [&](bool sound) {
        const double start = cpuNs();
        for (int f = 0; f < framesPerBatch; ++f) {
            ActiveCanvas::clear(grey);
            for (Rectangle& r : squares.rects)
                r.draw();
            if (sound)
                ActiveCanvas::playOnFlip(tone);
            ActiveCanvas::flip(0);
            glFinish();
        }
        (sound ? withSound : plain).push_back((cpuNs() - start) / framesPerBatch);
        tone.stop(); // the starts end between batches, outside the timed frames
        tone.isPlaying();
    };
    batch(false);
    batch(true); // the first frames compile the renderer's shaders and open the output
    plain.clear();
    withSound.clear();
    for (int p = 0; p < 80; ++p)
        for (const std::size_t sound : bench::roundOrder(p, 2))
            batch(sound == 1);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < plain.size(); ++i)
        ratios.push_back(withSound[i] / plain[i]);
    const double ratio = median(ratios);
    std::printf("frames: %zu batches of %d frames each side, median ns per frame: with a sound started %.0f, "
                "without %.0f\n",
                plain.size(), framesPerBatch, median(withSound), median(plain));
    const double plainNs = median(plain);
    bench::printGoal("demo-like frame, a sound started on it / none (process CPU)", plainNs * ratio / 1e3,
                     plainNs / 1e3, "us", 1.02);
}

} // namespace

int main()
{
#if !defined(_WIN32)
    ::setenv("LP_NUM_THREADS", "0", 0);
    if (!placementOnTheDiskDriver())
        bench::printUnmeasurable("sound start on SDL's disk driver: |output - asked| 95th percentile (1 ms allowed)",
                                 0, 1.0, "ms", 1.0, true, "SDL's disk driver could not be run here");
#endif
    frameCost();
    audio::detail::resetAudio();
    return 0;
}
