/*
 * Builds sounds from a file, from caller samples or from generators (tone, noise, silence), and
 * passes their starts to the audio engine. Each sound keeps its samples in a shared, read-only
 * Data at the engine's rate. Generators check their arguments, fill a silent mono buffer from
 * made(), fade its ends with applyRamps and name the result for the log. play, playAt and
 * playOnFlip all go through start. start tags each engine voice with owner_'s address, so stop and
 * isPlaying reach every start made through any copy. If the engine's rate differs from the rate of
 * the samples, start converts them before the voice is handed over.
 */
#include "audio/sound.h"

#include "audio/audio_engine.h"
#include "audio/audio_internal.h"
#include "audio/sound_data.h"
#include "canvas/active_canvas.h"
#include "core/exception.h"
#include "platform/backend.h"
#include "timing/random.h"

#include <cmath>
#include <cstdio>
#include <typeinfo>

namespace Lumidraft {

namespace audio {

// The gain is sampled at the frame's middle: x = (i + 0.5) / n, gain = (1 - cos(pi x)) / 2. For n
// = 4 the gains are about 0.038, 0.309, 0.691 and 0.962, so they never reach 0 or 1 inside the
// ramp. An empty ramp, or a frame past its end, gets 1.
double rampGain(std::int64_t i, std::int64_t n)
{
    if (n <= 0 || i >= n)
        return 1.0;
    const double x = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
    return 0.5 - 0.5 * std::cos(3.14159265358979323846 * x);
}

// Rounds to the nearest frame: 100 ms at 48000 gives 4800 frames, while 0.01 ms gives 0.48 and so
// 0 frames.
std::int64_t framesFor(double ms, int rate)
{
    return std::llround(ms * rate / 1000.0);
}

} // namespace audio

namespace {

[[noreturn]] void argumentError(const std::string& message)
{
    throw Exception(typeid(Sound), "ARGUMENT ERROR", message);
}

void checkDuration(double ms, const char* what)
{
    // The negated test also rejects NaN, and the upper bound is one day (86,400,000 ms).
    if (!(ms >= 0.0) || !std::isfinite(ms) || ms > 24.0 * 3600.0 * 1000.0)
        argumentError(std::string(what) + ": a duration must be 0 or more milliseconds (and less than a day).");
}

void checkVolume(double volume, const char* what)
{
    // Written as a negated range test so that NaN fails as well as values outside [0, 1].
    if (!(volume >= 0.0 && volume <= 1.0))
        argumentError(std::string(what) + ": the volume must lie between 0 and 1.");
}

// Fades in the first frames and fades out the last ones with mirrored gains. It indexes samples as
// frames, so it relies on the generators' mono buffers.
void applyRamps(std::vector<float>& samples, std::int64_t frames, std::int64_t ramp)
{
    // Clamping to half the frames keeps the two ramps from overlapping. A 5 ms ramp on a 6 ms tone
    // at 48000 is 240 frames, cut to 144 of the 288. With an odd count, the middle frame keeps its
    // full gain.
    ramp = std::min(ramp, frames / 2);
    for (std::int64_t i = 0; i < ramp; ++i) {
        const auto g = static_cast<float>(audio::rampGain(i, ramp));
        samples[static_cast<std::size_t>(i)] *= g;
        samples[static_cast<std::size_t>(frames - 1 - i)] *= g;
    }
}

std::string number(double value)
{
    // %g keeps generated names short: 1000 prints as 1000 and 0.5 as 0.5.
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A zero-filled mono buffer that the generators overwrite, or that silence keeps as it is.
std::shared_ptr<Sound::Data> made(int rate, std::int64_t frames)
{
    auto data = std::make_shared<Sound::Data>();
    data->rate = rate;
    data->channels = 1;
    data->samples.assign(static_cast<std::size_t>(frames), 0.0f);
    return data;
}

// Keeps what follows the last slash or backslash, so both path styles give the bare name. A path
// with neither is returned whole.
std::string fileName(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// owner_ is a new allocation for each constructed sound, and copies share it. Its address is the
// key the engine uses for stop and isPlaying.
Sound::Sound() : data_(std::make_shared<Data>()), owner_(std::make_shared<int>(0))
{
    audio::detail::installAudio();
}

Sound::Sound(const std::string& path) : owner_(std::make_shared<int>(0))
{
    audio::detail::installAudio();
    auto data = std::make_shared<Data>();
    std::string reason;
    if (!audio::decodeSoundFile(path, *data, reason))
        throw Exception(typeid(Sound), "FILE ERROR", path + ": " + reason);
    // The file's own rate is replaced by the engine's, so a later start normally needs no
    // conversion.
    const int rate = audio::Engine::instance().rate();
    data->samples = audio::resample(data->samples, data->channels, data->rate, rate);
    data->rate = rate;
    data_ = std::move(data);
    name_ = fileName(path);
}

Sound::Sound(std::span<const float> samples, int channels, int rate, const std::string& name)
    : owner_(std::make_shared<int>(0)), name_(name)
{
    audio::detail::installAudio();
    if (channels != 1 && channels != 2)
        argumentError("A sound has 1 or 2 channels, not " + std::to_string(channels) + ".");
    if (rate <= 0)
        argumentError("A sound's rate must be a positive number of frames a second.");
    // Checked before copying: 7 samples with 2 channels would be 3.5 frames and fail.
    if (samples.size() % static_cast<std::size_t>(channels) != 0)
        argumentError(std::to_string(samples.size()) + " samples are not whole frames of " + std::to_string(channels) +
                      " channels.");
    auto data = std::make_shared<Data>();
    data->channels = channels;
    const int to = audio::Engine::instance().rate();
    // resample takes a vector, so the span's samples are copied into one first.
    data->samples = audio::resample(std::vector<float>(samples.begin(), samples.end()), channels, rate, to);
    data->rate = to;
    data_ = std::move(data);
}

Sound Sound::tone(double hz, double ms, double volume, double rampMs)
{
    checkDuration(ms, "Sound::tone");
    checkDuration(rampMs, "Sound::tone");
    checkVolume(volume, "Sound::tone");
    Sound sound;
    const int rate = audio::Engine::instance().rate();
    // Rejects NaN and anything at or above half the rate: at 48000, a tone must be below 24000 Hz.
    if (!(hz > 0.0) || !(hz < rate / 2.0))
        argumentError("Sound::tone: " + number(hz) + " Hz is not between 0 and half the device's rate (" +
                      std::to_string(rate) + " frames a second).");
    const std::int64_t frames = audio::framesFor(ms, rate);
    auto data = made(rate, frames);
    // Radians per frame: 1000 Hz at 48000 gives about 0.1309.
    const double step = 2.0 * 3.14159265358979323846 * hz / rate;
    for (std::int64_t i = 0; i < frames; ++i)
        // Cosine phase: the first frame is the ramp's first gain, never an exact 0.
        data->samples[static_cast<std::size_t>(i)] = static_cast<float>(volume * std::cos(step * static_cast<double>(i)));
    applyRamps(data->samples, frames, audio::framesFor(rampMs, rate));
    sound.data_ = std::move(data);
    sound.name_ = "tone " + number(hz) + " Hz " + number(ms) + " ms";
    return sound;
}

Sound Sound::noise(double ms, double volume, double rampMs)
{
    checkDuration(ms, "Sound::noise");
    checkDuration(rampMs, "Sound::noise");
    checkVolume(volume, "Sound::noise");
    Sound sound;
    const int rate = audio::Engine::instance().rate();
    const std::int64_t frames = audio::framesFor(ms, rate);
    auto data = made(rate, frames);
    // Each draw x becomes volume times (2x - 1), so draws of 0 and 1 would give -volume and
    // +volume.
    for (auto& s : data->samples)
        s = static_cast<float>(volume * (2.0 * mtRealHalfOpen() - 1.0));
    applyRamps(data->samples, frames, audio::framesFor(rampMs, rate));
    sound.data_ = std::move(data);
    sound.name_ = "noise " + number(ms) + " ms";
    return sound;
}

Sound Sound::silence(double ms)
{
    checkDuration(ms, "Sound::silence");
    Sound sound;
    const int rate = audio::Engine::instance().rate();
    // Stays the zero-filled buffer from made, with no ramps.
    sound.data_ = made(rate, audio::framesFor(ms, rate));
    sound.name_ = "silence " + number(ms) + " ms";
    return sound;
}

// When at is false, the current counter reading replaces when. volume_ is copied into the voice,
// so a later setVolume leaves a start already made unchanged.
void Sound::start(bool at, const Clock& when, std::int64_t frame)
{
    audio::Engine& engine = audio::Engine::instance();
    auto voice = std::make_unique<audio::Voice>();
    voice->requestedTicks = static_cast<double>(at ? when.ticks() : Clock().ticks());
    voice->frame = frame;
    voice->owner = owner_.get();
    voice->gain = static_cast<float>(volume_);
    // Made before the device was known, or for another one: brought to its rate now, before the
    // start, never while it plays.
    const int rate = engine.rate();
    // Data is shared with copies and with voices already playing, so a new Data is built instead
    // of changing the old one. A sound with no frames keeps its old rate.
    if (data_->rate != rate && data_->frames() > 0) {
        auto data = std::make_shared<Data>(*data_);
        data->samples = audio::resample(data_->samples, data_->channels, data_->rate, rate);
        data->rate = rate;
        data_ = std::move(data);
    }
    // The voice holds its own reference to the samples, so they outlive this Sound if it is
    // destroyed while playing.
    voice->data = data_;
    engine.start(std::move(voice), name_);
}

namespace {
// Gives 0 when no canvas is open, so play and playAt still work without one.
std::int64_t frameOnScreen()
{
    const Canvas* canvas = ActiveCanvas::currentCanvas();
    return canvas ? canvas->lastFlip().frame : 0;
}
} // namespace

// The Clock(0, 0) is never read, because at is false.
void Sound::play() { start(false, Clock(0, 0), frameOnScreen()); }

void Sound::playAt(const Clock& when) { start(true, when, frameOnScreen()); }

void Sound::stop() { audio::Engine::instance().stop(owner_.get()); }

bool Sound::isPlaying() const { return audio::Engine::instance().playing(owner_.get()); }

const std::string& Sound::name() const { return name_; }

Sound& Sound::setName(const std::string& name)
{
    name_ = name;
    return *this;
}

Sound& Sound::setVolume(double volume)
{
    checkVolume(volume, "Sound::setVolume");
    volume_ = volume;
    return *this;
}

int Sound::channels() const { return data_->channels; }
int Sound::sampleRate() const { return data_->rate; }
std::int64_t Sound::frames() const { return data_->frames(); }
// 4800 frames at 48000 gives 100 ms. A rate that is not positive gives 0 instead of a division.
double Sound::durationMs() const { return data_->rate > 0 ? 1000.0 * static_cast<double>(frames()) / data_->rate : 0.0; }

Clock millisecondsAfter(const Clock& from, double ms)
{
    std::int64_t frequency = 0;
    // The counter frequency is needed to turn milliseconds into ticks; a backend without a
    // counter, or one reporting 0, cannot schedule.
    if (!platform::backend().counterFrequency(frequency) || frequency <= 0)
        throw Exception(typeid(Clock), "HARDWARE NOT SUPPORTED", "The machine has no high-resolution counter.");
    if (!std::isfinite(ms))
        argumentError("millisecondsAfter: the milliseconds must be a finite number.");
    // With a 10 MHz counter, 2.5 ms adds 25000 ticks to from. A negative ms gives an earlier time.
    const auto ticks = static_cast<std::uint64_t>(from.ticks() + std::llround(ms * static_cast<double>(frequency) / 1000.0));
    // The 64-bit tick count is split into its low and high 32 bits, the two parts Clock is built
    // from.
    return Clock(static_cast<std::uint32_t>(ticks), static_cast<std::int32_t>(static_cast<std::uint32_t>(ticks >> 32)));
}

void ActiveCanvas::playOnFlip(Sound& sound)
{
    Canvas* canvas = currentCanvas();
    if (!canvas)
        throw Exception(typeid(Canvas), "API ERROR", "No canvas is open.");
    // A handle, so the start does not depend on the caller's object living until the flip.
    canvas->callOnFlip([sound](const FlipRecord& record) mutable { sound.start(true, record.onset, record.frame); });
}

} // namespace Lumidraft
