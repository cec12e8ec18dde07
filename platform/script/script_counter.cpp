// Script backend: the virtual high-resolution counter and the buffer-swap clock.
// Stands in for QueryPerformanceCounter/Frequency and for the wait a real swap makes for the
// display's retrace, so flip timing is deterministic. Limits: time moves only when the code reads
// the counter or swaps, or when the test advances it. Dependencies: the standard library only.
#include "platform/script/script_backend.h"

#include <algorithm>
#include <cmath>

namespace Lumidraft::platform {

bool ScriptBackend::counterFrequency(std::int64_t& ticksPerSecond)
{
    if (frequency_ <= 0)
        return false;
    ticksPerSecond = frequency_;
    return true;
}

std::int64_t ScriptBackend::counterValue()
{
    ++counterReads_;
    const std::int64_t now = counter_;
    counter_ += readQuantum_;
    return now;
}

void ScriptBackend::setCounterFrequency(std::int64_t ticksPerSecond) { frequency_ = ticksPerSecond; }

namespace {

// splitmix64: a small generator whose sequence is the same with every compiler and library.
std::uint64_t nextRandom(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

void ScriptBackend::setSwapJitter(std::int64_t maxTicks, std::uint64_t seed)
{
    jitterTicks_ = std::max<std::int64_t>(maxTicks, 0);
    jitterState_ = seed;
}

void ScriptBackend::simulateSwap()
{
    std::int64_t shown = counter_;
    std::int64_t done = counter_;
    if (!swapScript_.empty()) {
        shown = done = std::max(counter_, lastSwap_ + swapScript_.front());
        swapScript_.pop_front();
    } else {
        if (retraceHz_ > 0.0 && frequency_ > 0) {
            const long double period = static_cast<long double>(frequency_) / retraceHz_;
            auto k = static_cast<std::int64_t>(std::floor(static_cast<long double>(counter_) / period)) + 1;
            shown = std::llround(k * period);
            while (shown <= counter_)
                shown = std::llround(++k * period);
        }
        done = shown + swapExtraDelay_;
        if (jitterTicks_ > 0)
            done += static_cast<std::int64_t>(nextRandom(jitterState_) % static_cast<std::uint64_t>(jitterTicks_ + 1));
    }
    counter_ = done;
    lastSwap_ = done;
    lastShown_ = shown;
    ++swapCount_;
}

} // namespace Lumidraft::platform
