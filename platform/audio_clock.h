// AudioClock: where a sound device's stream stands on the high-resolution counter. A device takes
// blocks of frames at its own pace (its crystal, or a driver's sleeps, not the counter's); the
// times at which it asks for them jitter with the scheduler. A second-order delay-locked loop
// follows the pace and smooths the jitter, so that frame p of the stream has one counter time that
// moves smoothly from block to block. Internal to the backends that need it.
#pragma once

#include <cmath>
#include <cstdint>

namespace Lumidraft::platform {

class AudioClock {
public:
    // bandwidthHz: how fast the loop follows the device (lower: smoother, slower to settle).
    // A device that plays a block the moment it asks for it (a driver that writes the block and
    // then sleeps) has no jitter to smooth, only a pace: `immediate` takes each block's time as
    // it is asked for and keeps the loop for the pace alone.
    AudioClock(double ticksPerSecond, double nominalRate, double bandwidthHz = 1.0, bool immediate = false)
        : ticksPerSecond_(ticksPerSecond), nominalTicksPerFrame_(ticksPerSecond / nominalRate), bandwidth_(bandwidthHz),
          immediate_(immediate)
    {
    }

    // The device asks for the block starting at stream position `position`, at counter time
    // `now`. Returns the counter time the loop gives that position; ticksPerFrame() is its pace.
    double observe(std::int64_t position, double now)
    {
        if (!started_) {
            restart(position, now);
            return time_;
        }
        const double frames = static_cast<double>(position - position_);
        if (frames <= 0.0)
            return time_;
        const double predicted = time_ + frames * ticksPerFrame_;
        const double error = now - predicted;
        // A stall (the device or the process held up for far longer than jitter) starts afresh
        // rather than bending the pace for seconds afterwards.
        if (std::fabs(error) > 0.05 * ticksPerSecond_) {
            restart(position, now);
            return time_;
        }
        // The loop's gains for this step: omega = 2 pi B T with T the block's duration.
        const double omega = 2.0 * 3.14159265358979323846 * bandwidth_ * frames * ticksPerFrame_ / ticksPerSecond_;
        const double b = std::sqrt(2.0) * omega;
        const double c = omega * omega;
        time_ = immediate_ ? now : predicted + b * error;
        ticksPerFrame_ += c * error / frames;
        // The pace never wanders off by more than a few percent from the nominal rate.
        const double low = 0.9 * nominalTicksPerFrame_, high = 1.1 * nominalTicksPerFrame_;
        ticksPerFrame_ = ticksPerFrame_ < low ? low : (ticksPerFrame_ > high ? high : ticksPerFrame_);
        position_ = position;
        return time_;
    }

    double ticksPerFrame() const { return ticksPerFrame_; }

private:
    void restart(std::int64_t position, double now)
    {
        started_ = true;
        position_ = position;
        time_ = now;
        ticksPerFrame_ = nominalTicksPerFrame_;
    }

    double ticksPerSecond_;
    double nominalTicksPerFrame_;
    double bandwidth_;
    bool immediate_;
    bool started_ = false;
    std::int64_t position_ = 0;
    double time_ = 0.0;
    double ticksPerFrame_ = 0.0;
};

} // namespace Lumidraft::platform
