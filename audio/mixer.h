// The mixer: the sounds started and waiting, placed to the frame in the blocks the device asks
// for and summed. The experiment's thread adds and stops starts; the device's thread renders. They
// meet only through two fixed rings and atomics: the device's thread never waits, allocates or
// frees (a finished start goes back to the experiment's thread, which frees it). Internal to audio/.
#pragma once

#include "audio/sound_data.h"
#include "platform/backend.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Lumidraft::audio {

// One start of a sound.
struct Voice {
    enum State { waiting, playing, finished };

    std::shared_ptr<const Sound::Data> data;
    const void* owner = nullptr; // the Sound (and its copies) it belongs to
    float gain = 1.0f;
    // The counter time its first frame is to reach the output.
    double requestedTicks = 0.0;
    // The flip on the screen when it was asked for, and the sound's name (for the timing log).
    std::int64_t frame = 0;
    char name[64] = {};

    // Set by the device's thread when it places the start, read once state is no longer waiting.
    std::int64_t startPosition = -1;
    double scheduledTicks = 0.0; // when the device takes its first frame
    double outputTicks = 0.0;    // when that frame reaches the output
    bool late = false;

    std::atomic<int> state{waiting};
    std::atomic<bool> stopAsked{false};

    // The device's thread only.
    std::int64_t played = 0;
    // The experiment's thread only.
    bool noted = false;
    bool retired = false;
};

// A single-producer, single-consumer ring of voice pointers.
template <std::size_t N>
class VoiceRing {
public:
    bool push(Voice* v) noexcept
    {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == N)
            return false;
        slots_[head % N] = v;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    Voice* pop() noexcept
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire))
            return nullptr;
        Voice* v = slots_[tail % N];
        tail_.store(tail + 1, std::memory_order_release);
        return v;
    }
    Voice* peek() noexcept
    {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        return tail == head_.load(std::memory_order_acquire) ? nullptr : slots_[tail % N];
    }

private:
    std::array<Voice*, N> slots_{};
    std::atomic<std::size_t> head_{0};
    std::atomic<std::size_t> tail_{0};
};

class Mixer {
public:
    static constexpr std::size_t maxVoices = 256;

    Mixer();

    // ---- The experiment's thread ----
    // false when maxVoices starts are waiting or playing already.
    bool add(std::unique_ptr<Voice> voice);
    void stop(const void* owner) noexcept;
    bool playing(const void* owner) const noexcept;
    // Calls fn once for each start placed since the last call (in the order placed), and frees the
    // starts the device's thread is done with.
    template <typename Fn>
    void collect(Fn&& fn)
    {
        while (Voice* v = retiredRing_.pop())
            v->retired = true;
        for (auto& v : owned_)
            if (!v->noted && v->state.load(std::memory_order_acquire) != Voice::waiting && v->startPosition >= 0) {
                v->noted = true;
                fn(*v);
            }
        std::erase_if(owned_, [](const std::unique_ptr<Voice>& v) { return v->retired && (v->noted || v->startPosition < 0); });
    }
    // The output was closed (its thread stopped): every start ends; placed ones are still
    // collected. Then the mixer serves a new stream from position 0.
    void reset() noexcept;
    bool idle() const noexcept { return owned_.empty(); }

    // ---- The device's thread ----
    void render(float* out, int frames, int channels, const platform::AudioBlock& block) noexcept;

private:
    VoiceRing<maxVoices> addRing_;
    VoiceRing<maxVoices> retiredRing_;
    std::vector<Voice*> active_;                // the device's thread
    std::vector<std::unique_ptr<Voice>> owned_; // the experiment's thread
};

} // namespace Lumidraft::audio
