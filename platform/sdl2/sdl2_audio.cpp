// SDL2 backend: the sound output. Stands in for a native low-latency output: SDL's audio device in
// 32-bit float, stereo, at the device's own rate and block size (so nothing is resampled or
// rebuffered while playing), pulled from SDL's audio thread through a callback (blocks of 512
// frames where the driver allows; 8 KiB on the disk driver). Limits: SDL reports no output
// latency; hardware drivers are taken to have one block in flight after the one being filled, the
// `disk` and `dummy` drivers (which write or drop a block as soon as it is made) none. The stream's counter
// time follows the callbacks' times through a delay-locked loop (platform/audio_clock.h).
// Dependencies: SDL2.
#include "platform/audio_clock.h"
#include "platform/sdl2/sdl2_backend.h"

#include <cstring>
#include <iostream>

namespace Lumidraft::platform {

namespace {

class Sdl2AudioOutput final : public AudioOutput {
public:
    Sdl2AudioOutput(AudioRenderer& renderer) : renderer_(renderer) {}
    ~Sdl2AudioOutput() override
    {
        stop();
        if (device_)
            SDL_CloseAudioDevice(device_);
    }

    bool open(const AudioFormat& wanted, std::string& reason, int frames = 512)
    {
        SDL_AudioSpec want{};
        want.freq = wanted.rate > 0 ? wanted.rate : 48000;
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        // 512 frames: about 10 ms at 48 kHz; the block is where a start can fall, not a limit on
        // where it falls (starts are placed to the frame inside it).
        want.samples = static_cast<Uint16>(frames);
        want.callback = &Sdl2AudioOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // The device's own rate (nothing resampled while playing) and its own block: a callback
        // of another size would go through SDL's rebuffering, which holds a block back for a
        // whole device period and hides when it is played.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                      SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        if (device_ == 0) {
            reason = SDL_GetError();
            return false;
        }
        format_.rate = have.freq;
        format_.channels = have.channels;
        format_.bufferFrames = have.samples;
        const char* driver = SDL_GetCurrentAudioDriver();
        format_.driver = driver ? driver : "";
        // The disk driver writes through a stdio stream, which holds a write smaller than its
        // 8 KiB buffer back until the next one fills it: half the blocks would reach the file a
        // block late. Blocks of 8 KiB go straight through.
        const int blockBytes = have.samples * have.channels * static_cast<int>(sizeof(float));
        if (format_.driver == "disk" && blockBytes % 8192 != 0 && frames == 512) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
            return open(wanted, reason, 8192 / (have.channels * static_cast<int>(sizeof(float))));
        }
        const bool immediate = format_.driver == "disk" || format_.driver == "dummy";
        latencyFrames_ = immediate ? 0 : have.samples;
        ticksPerSecond_ = static_cast<double>(SDL_GetPerformanceFrequency());
        clock_ = std::make_unique<AudioClock>(ticksPerSecond_, static_cast<double>(have.freq), 1.0, immediate);
        return true;
    }

    const AudioFormat& format() const override { return format_; }
    void start() override { SDL_PauseAudioDevice(device_, 0); }
    void stop() noexcept override
    {
        if (device_) {
            SDL_PauseAudioDevice(device_, 1);
            // Waits for a callback that is running; none starts after the lock.
            SDL_LockAudioDevice(device_);
            SDL_UnlockAudioDevice(device_);
        }
    }

private:
    static void SDLCALL callback(void* self, Uint8* stream, int bytes)
    {
        static_cast<Sdl2AudioOutput*>(self)->fill(reinterpret_cast<float*>(stream), bytes);
    }

    void fill(float* out, int bytes)
    {
        const double now = static_cast<double>(SDL_GetPerformanceCounter());
        const int frames = bytes / static_cast<int>(sizeof(float) * static_cast<std::size_t>(format_.channels));
        AudioBlock block;
        block.position = position_;
        const double taken = clock_->observe(position_, now);
        block.ticksPerFrame = clock_->ticksPerFrame();
        block.latencyTicks = latencyFrames_ * block.ticksPerFrame;
        block.outputTicks = taken + block.latencyTicks;
        renderer_.render(out, frames, block);
        position_ += frames;
    }

    AudioRenderer& renderer_;
    AudioFormat format_;
    SDL_AudioDeviceID device_ = 0;
    std::unique_ptr<AudioClock> clock_;
    double ticksPerSecond_ = 0.0;
    int latencyFrames_ = 0;
    std::int64_t position_ = 0;
};

} // namespace

std::unique_ptr<AudioOutput> Sdl2Backend::openAudioOutput(AudioRenderer& renderer, const AudioFormat& wanted,
                                                          std::int64_t /*originTicks*/, std::string& reason)
{
    if (!audioReady_) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            reason = std::string("SDL audio did not start: ") + SDL_GetError();
            return nullptr;
        }
        audioReady_ = true;
    }
    auto output = std::make_unique<Sdl2AudioOutput>(renderer);
    if (!output->open(wanted, reason))
        return nullptr;
    return output;
}

} // namespace Lumidraft::platform
