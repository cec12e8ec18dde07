/*
 * Mixes the started voices for the device's thread and moves each voice between the two threads.
 * add keeps the owning pointer in owned_ and passes the raw pointer through addRing_. render takes
 * it into active_, places it in a block, sums its frames, and pushes it to retiredRing_ once it
 * ends. The experiment's thread marks popped voices retired and frees them. stop and playing touch
 * only atomics.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

namespace Lumidraft::audio {

Mixer::Mixer()
{
    // With this reserve, render's additions to active_ never allocate, since it keeps the list
    // within maxVoices.
    active_.reserve(maxVoices);
    owned_.reserve(maxVoices);
}

bool Mixer::add(std::unique_ptr<Voice> voice)
{
    // Starts the device's thread has finished with make room first.
    while (Voice* v = retiredRing_.pop())
        v->retired = true;
    // A start the device has finished with is kept until it has been noted, so collect cannot miss
    // a placed start; a start that was never placed is freed at once.
    std::erase_if(owned_, [](const std::unique_ptr<Voice>& v) { return v->retired && (v->noted || v->startPosition < 0); });
    if (owned_.size() >= maxVoices)
        return false;
    Voice* raw = voice.get();
    owned_.push_back(std::move(voice));
    // When the ring is full, the voice just moved in is destroyed here.
    if (!addRing_.push(raw)) {
        owned_.pop_back();
        return false;
    }
    return true;
}

void Mixer::stop(const void* owner) noexcept
{
    for (auto& v : owned_)
        if (v->owner == owner)
            v->stopAsked.store(true, std::memory_order_release);
}

bool Mixer::playing(const void* owner) const noexcept
{
    for (const auto& v : owned_)
        if (v->owner == owner && !v->stopAsked.load(std::memory_order_acquire) &&
            v->state.load(std::memory_order_acquire) != Voice::finished)
            return true;
    return false;
}

void Mixer::reset() noexcept
{
    // Must run only after the output's thread has stopped, since it takes over active_, which
    // belongs to that thread.
    while (Voice* v = addRing_.pop())
        active_.push_back(v);
    while (Voice* v = retiredRing_.pop())
        v->retired = true;
    for (Voice* v : active_) {
        v->state.store(Voice::finished, std::memory_order_release);
        v->retired = true;
    }
    active_.clear();
}

void Mixer::render(float* out, int frames, int channels, const platform::AudioBlock& block) noexcept
{
    std::fill(out, out + static_cast<std::ptrdiff_t>(frames) * channels, 0.0f);
    while (active_.size() < maxVoices) {
        Voice* v = addRing_.pop();
        if (!v)
            break;
        active_.push_back(v);
    }
    const double tpf = block.ticksPerFrame;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < active_.size(); ++i) {
        Voice* v = active_[i];
        bool done = v->stopAsked.load(std::memory_order_acquire);
        if (!done && v->startPosition < 0 && tpf > 0.0) {
            // Where the asked output time falls in this block, to the nearest frame; a time
            // already past starts at the block's first frame.
            const double offset = (v->requestedTicks - block.outputTicks) / tpf;
            std::int64_t at = 0;
            if (offset < -0.5) {
                v->late = true;
            } else {
                at = std::llround(offset);
            }
            // A start that falls past this block waits for a later one.
            if (at < frames) {
                v->startPosition = block.position + at;
                v->outputTicks = block.outputTicks + static_cast<double>(at) * tpf;
                v->scheduledTicks = v->outputTicks - block.latencyTicks;
                v->state.store(Voice::playing, std::memory_order_release);
            }
        }
        if (!done && v->startPosition >= 0) {
            const Sound::Data& d = *v->data;
            const std::int64_t total = d.frames();
            // begin is nonzero only in the block where the start was placed.
            const std::int64_t begin = std::max<std::int64_t>(v->startPosition - block.position, 0);
            const std::int64_t n = std::min<std::int64_t>(frames - begin, total - v->played);
            const float g = v->gain;
            const float* src = d.samples.data() + v->played * d.channels;
            float* dst = out + begin * channels;
            if (d.channels == 1) {
                // A mono source feeds at most the first two output channels, and a stereo source
                // is averaged into mono output.
                const int to = std::min(channels, 2);
                for (std::int64_t f = 0; f < n; ++f)
                    for (int c = 0; c < to; ++c)
                        dst[f * channels + c] += g * src[f];
            } else if (channels == 1) {
                for (std::int64_t f = 0; f < n; ++f)
                    dst[f] += 0.5f * g * (src[2 * f] + src[2 * f + 1]);
            } else {
                for (std::int64_t f = 0; f < n; ++f) {
                    dst[f * channels] += g * src[2 * f];
                    dst[f * channels + 1] += g * src[2 * f + 1];
                }
            }
            v->played += std::max<std::int64_t>(n, 0);
            done = v->played >= total;
        }
        if (done) {
            v->state.store(Voice::finished, std::memory_order_release);
            // If the ring is full, the voice stays active. In the next block it mixes 0 frames and
            // is pushed again.
            if (retiredRing_.push(v))
                continue;
        }
        active_[kept++] = v;
    }
    active_.resize(kept);
    // The summed mix is clamped to [-1, 1].
    for (std::ptrdiff_t i = 0, n = static_cast<std::ptrdiff_t>(frames) * channels; i < n; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

} // namespace Lumidraft::audio
