// Script backend: the virtual sound output. Stands in for a sound device: it consumes frames at its
// rate on the virtual counter, frame p going out at origin + p / rate exactly (no latency, no
// drift), so a scripted run can tell which sample sounded when. Limits: it has no thread; whoever
// runs the output pulls it up to a counter reading with advanceTo, and the renderer is called from
// that caller. Dependencies: the standard library only.
#include "platform/script/script_backend.h"

#include <algorithm>

namespace Lumidraft::platform {

namespace {

class ScriptAudioOutput final : public AudioOutput {
public:
    ScriptAudioOutput(AudioRenderer& renderer, int rate, std::int64_t frequency, std::int64_t origin)
        : renderer_(renderer), frequency_(frequency), origin_(origin)
    {
        format_.rate = rate;
        format_.channels = 2;
        format_.bufferFrames = blockFrames;
        format_.driver = "virtual";
        block_.resize(static_cast<std::size_t>(blockFrames) * 2);
    }

    const AudioFormat& format() const override { return format_; }
    void start() override { running_ = true; }
    void stop() noexcept override { running_ = false; }
    bool virtualTime() const override { return true; }

    void advanceTo(std::int64_t ticks) override
    {
        if (!running_ || ticks <= origin_)
            return;
        // The frames before the one that sounds nearest to `ticks`: a start asked for that time
        // still finds its frame free.
        const std::int64_t span = ticks - origin_;
        const std::int64_t rate = format_.rate;
        const std::int64_t due = (span / frequency_) * rate + ((span % frequency_) * rate * 2 + frequency_) / (2 * frequency_);
        const double ticksPerFrame = static_cast<double>(frequency_) / static_cast<double>(rate);
        while (position_ < due) {
            const int frames = static_cast<int>(std::min<std::int64_t>(blockFrames, due - position_));
            AudioBlock block;
            block.position = position_;
            block.ticksPerFrame = ticksPerFrame;
            block.outputTicks = static_cast<double>(origin_) + static_cast<double>(position_) * ticksPerFrame;
            block.latencyTicks = 0.0;
            renderer_.render(block_.data(), frames, block);
            position_ += frames;
        }
    }

private:
    static constexpr int blockFrames = 1024;
    AudioRenderer& renderer_;
    AudioFormat format_;
    std::int64_t frequency_;
    std::int64_t origin_;
    std::int64_t position_ = 0;
    bool running_ = false;
    std::vector<float> block_;
};

} // namespace

std::unique_ptr<AudioOutput> ScriptBackend::openAudioOutput(AudioRenderer& renderer, const AudioFormat& /*wanted*/,
                                                            std::int64_t originTicks, std::string& reason)
{
    if (!audioDevice_ || audioRate_ <= 0 || frequency_ <= 0) {
        reason = "the machine has no sound device";
        return nullptr;
    }
    ++audioOpens_;
    return std::make_unique<ScriptAudioOutput>(renderer, audioRate_, frequency_, originTicks);
}

} // namespace Lumidraft::platform
