// win32 backend: the sound output. Stands in for nothing: it is the Windows audio session API
// (WASAPI) itself, in shared mode and event-driven, at the mix format's rate (float or 16-bit, any
// channel count: sounds go to the first two channels). Limits: shared mode adds the audio engine's
// period to the latency (about 10 ms); a device without a position clock (IAudioClock) is timed by
// its events through the same loop as SDL's, plus the stream latency it reports.
// Dependencies: ole32 (COM), the MMDevice and audio client interfaces; one thread of its own, in
// the multithreaded apartment, that owns every COM object of the stream.
#include "platform/audio_clock.h"
#include "platform/win32/win32_backend.h"

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Lumidraft::platform {

namespace {

// Plays sound on the default Windows output device through WASAPI, using a thread that owns every
// COM object of the stream. open starts that thread and blocks until the thread reports either an
// opened stream or a failure reason, both through mutex_ and changed_. The thread then sits in
// serve, waiting until start sets running_. It fills the whole buffer once, starts the client, and
// refills the free part on each device event, stamping every block with the counter time it will
// sound. stop and the destructor use the same mutex and event to make sure the renderer is no
// longer being called before they return.
template <typename T>
void release(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// The text is cut to fit 159 characters, and the code is printed as eight hex digits.
std::string hresultText(const char* what, HRESULT hr)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lX)", what, static_cast<unsigned long>(hr));
    return text;
}

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, compared by value rather than linked from ksuser.
const GUID floatSubtype = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

class Win32AudioOutput final : public AudioOutput {
public:
    explicit Win32AudioOutput(AudioRenderer& renderer) : renderer_(renderer) {}
    // Setting quit_ and signalling the event ends both of the thread's waits at once. The thread
    // must be joined before the event is closed because serve still waits on that handle.
    ~Win32AudioOutput() override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (event_)
            SetEvent(event_);
        if (thread_.joinable())
            thread_.join();
        if (event_)
            CloseHandle(event_);
    }

    // Opens the stream on its thread; false with the reason when there is no device.
    bool open(std::string& reason)
    {
        // An auto-reset event, so each device signal or SetEvent releases a single wait.
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!event_) {
            reason = "CreateEvent failed";
            return false;
        }
        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        // Read before the thread starts, because run converts the stream latency with it.
        counterFrequency_ = static_cast<double>(frequency.QuadPart);
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        // This only returns because fail never leaves failure_ empty; an empty reason would keep
        // the predicate false forever.
        changed_.wait(lock, [this] { return opened_ || !failure_.empty(); });
        if (!opened_) {
            reason = failure_;
            return false;
        }
        return true;
    }

    const AudioFormat& format() const override { return format_; }
    void start() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = true;
        changed_.notify_all();
    }
    void stop() noexcept override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        running_ = false;
        changed_.notify_all();
        // Wakes the thread from its wait on the device event, so stop is answered at once rather
        // than after the 200 ms timeout.
        SetEvent(event_);
        // The renderer is not called once the thread has seen the stop.
        changed_.wait(lock, [this] { return !rendering_ || quit_; });
    }

private:
    void fail(const std::string& reason)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ = reason.empty() ? "no sound device" : reason;
        changed_.notify_all();
    }

    void run()
    {
        // The result is kept so that CoUninitialize only balances an initialisation that
        // succeeded; S_FALSE counts as success.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        IAudioClient* client = nullptr;
        IAudioRenderClient* render = nullptr;
        IAudioClock* clock = nullptr;
        WAVEFORMATEX* mix = nullptr;
        // Each step runs only if every earlier one succeeded. The first failure is the one
        // reported, and the releases below run whichever step stopped the chain.
        HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                      reinterpret_cast<void**>(&enumerator));
        if (FAILED(hr)) {
            fail(hresultText("creating the device enumerator", hr));
        } else if (FAILED(hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) {
            fail(hresultText("finding the default output device", hr));
        } else if (FAILED(hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                                reinterpret_cast<void**>(&client)))) {
            fail(hresultText("activating the audio client", hr));
        } else if (FAILED(hr = client->GetMixFormat(&mix))) {
            fail(hresultText("reading the mix format", hr));
        } else if (!readFormat(*mix)) {
            fail("the device's mix format is neither 32-bit float nor 16-bit PCM");
        } else if (FAILED(hr = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                  100000 /* 10 ms, in 100 ns */, 0, mix, nullptr))) {
            fail(hresultText("starting the audio stream", hr));
        } else if (FAILED(hr = client->SetEventHandle(event_)) ||
                   FAILED(hr = client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&render)))) {
            fail(hresultText("reaching the stream's buffer", hr));
        } else {
            UINT32 frames = 0;
            client->GetBufferSize(&frames);
            REFERENCE_TIME latency = 0;
            client->GetStreamLatency(&latency);
            format_.bufferFrames = static_cast<int>(frames);
            // The latency comes in 100 ns units. For example, 100000 units (10 ms) with a 10 MHz
            // counter gives 100000 ticks.
            latencyTicks_ = static_cast<double>(latency) * counterFrequency_ / 1e7;
            // The position clock is optional. If it cannot be reached or reports a zero frequency,
            // it is released to null so that fill uses the fallback instead, and never divides by
            // that frequency.
            if (FAILED(client->GetService(__uuidof(IAudioClock), reinterpret_cast<void**>(&clock))) ||
                FAILED(clock->GetFrequency(&clockFrequency_)) || clockFrequency_ == 0)
                release(clock);
            fallback_ = std::make_unique<AudioClock>(counterFrequency_, static_cast<double>(format_.rate));
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // format_ and the timing fields are written before this, so open's caller reads
                // them complete.
                opened_ = true;
                changed_.notify_all();
            }
            serve(*client, *render, clock, frames);
            // Reached only when serve returns on quit_.
            client->Stop();
        }
        if (mix)
            CoTaskMemFree(mix);
        release(clock);
        release(render);
        release(client);
        release(device);
        release(enumerator);
        if (SUCCEEDED(com))
            CoUninitialize();
    }

    bool readFormat(const WAVEFORMATEX& mix)
    {
        format_.rate = static_cast<int>(mix.nSamplesPerSec);
        format_.channels = mix.nChannels;
        format_.driver = "wasapi";
        bool isFloat = mix.wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
        bool isPcm = mix.wFormatTag == WAVE_FORMAT_PCM;
        // An extensible format names its sample type in SubFormat. The PCM GUID is built from the
        // float one by changing Data1 to 1.
        if (mix.wFormatTag == WAVE_FORMAT_EXTENSIBLE && mix.cbSize >= 22) {
            const auto& ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(mix);
            isFloat = std::memcmp(&ext.SubFormat, &floatSubtype, sizeof(GUID)) == 0;
            GUID pcm = floatSubtype;
            pcm.Data1 = 0x00000001;
            isPcm = std::memcmp(&ext.SubFormat, &pcm, sizeof(GUID)) == 0;
        }
        floatSamples_ = isFloat && mix.wBitsPerSample == 32;
        const bool pcm16 = isPcm && mix.wBitsPerSample == 16;
        // Float needs 32 bits and PCM needs 16; any other width is refused.
        return format_.channels > 0 && format_.rate > 0 && (floatSamples_ || pcm16);
    }

    void serve(IAudioClient& client, IAudioRenderClient& render, IAudioClock* clock, UINT32 bufferFrames)
    {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
        // Sized for a whole buffer. It is used only when the device takes 16-bit samples.
        std::vector<float> block(static_cast<std::size_t>(bufferFrames) * static_cast<std::size_t>(format_.channels));
        bool started = false;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // rendering_ marks that the renderer may be called, and stop waits until it is
                // cleared.
                changed_.wait(lock, [this] { return running_ || quit_; });
                if (quit_)
                    return;
                rendering_ = true;
            }
            // The buffer is filled once before Start, only on the first start.
            if (!started) {
                fill(render, clock, bufferFrames, block, client); // silence ahead of the start
                client.Start();
                started = true;
            }
            // The timeout means a stop or quit is still seen when the device sends no events.
            WaitForSingleObject(event_, 200);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Running is checked again after the wait; clearing rendering_ here is what
                // releases a waiting stop.
                if (!running_ || quit_) {
                    rendering_ = false;
                    changed_.notify_all();
                    if (quit_)
                        return;
                    continue;
                }
            }
            fill(render, clock, bufferFrames, block, client);
            std::lock_guard<std::mutex> lock(mutex_);
            rendering_ = false;
            changed_.notify_all();
        }
    }

    void fill(IAudioRenderClient& render, IAudioClock* clock, UINT32 bufferFrames, std::vector<float>& block,
              IAudioClient& client)
    {
        UINT32 padding = 0;
        // Padding is the number of frames still queued. With a 480-frame buffer and 300 queued,
        // 180 frames are written; a full buffer gets nothing this round.
        if (FAILED(client.GetCurrentPadding(&padding)) || padding >= bufferFrames)
            return;
        const UINT32 frames = bufferFrames - padding;
        BYTE* data = nullptr;
        if (FAILED(render.GetBuffer(frames, &data)))
            return;
        LARGE_INTEGER now{};
        QueryPerformanceCounter(&now);
        AudioBlock timing;
        timing.position = written_;
        // Counter ticks per frame, for example 10,000,000 / 48000 ≈ 208.3.
        const double tpf = counterFrequency_ / format_.rate;
        UINT64 played = 0, qpc100ns = 0;
        if (clock && SUCCEEDED(clock->GetPosition(&played, &qpc100ns)) && qpc100ns > 0) {
            // The device's own account: the frame sounding at a counter time, from which this
            // block's first frame (written_ frames into the stream) follows at the device's rate.
            const double playedFrames = static_cast<double>(played) * format_.rate / static_cast<double>(clockFrequency_);
            const double at = static_cast<double>(qpc100ns) * counterFrequency_ / 1e7;
            timing.ticksPerFrame = tpf;
            timing.outputTicks = at + (static_cast<double>(written_) - playedFrames) * tpf;
        } else {
            // Events only: the block is taken now and sounds after the padding ahead of it and the
            // stream's latency.
            const double taken = fallback_->observe(written_, static_cast<double>(now.QuadPart));
            timing.ticksPerFrame = fallback_->ticksPerFrame();
            timing.outputTicks = taken + padding * timing.ticksPerFrame + latencyTicks_;
        }
        // Never negative, even if the estimated output time is already past.
        timing.latencyTicks = std::max(0.0, timing.outputTicks - static_cast<double>(now.QuadPart));
        // Float samples are rendered straight into the device's buffer; 16-bit output is rendered
        // into block first and converted below.
        float* out = floatSamples_ ? reinterpret_cast<float*>(data) : block.data();
        renderer_.render(out, static_cast<int>(frames), timing);
        if (!floatSamples_) {
            auto* pcm = reinterpret_cast<std::int16_t*>(data);
            for (std::size_t i = 0, n = static_cast<std::size_t>(frames) * format_.channels; i < n; ++i)
                pcm[i] = static_cast<std::int16_t>(std::lround(std::clamp(block[i], -1.0f, 1.0f) * 32767.0f));
        }
        render.ReleaseBuffer(frames, 0);
        // written_ is the stream position of the next block's first frame.
        written_ += frames;
    }

    AudioRenderer& renderer_;
    AudioFormat format_;
    HANDLE event_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // These four flags and failure_ are read and written only under mutex_.
    bool opened_ = false;
    bool running_ = false;
    bool rendering_ = false;
    bool quit_ = false;
    std::string failure_;
    double counterFrequency_ = 0.0;
    UINT64 clockFrequency_ = 0;
    double latencyTicks_ = 0.0;
    bool floatSamples_ = true;
    std::unique_ptr<AudioClock> fallback_;
    std::int64_t written_ = 0;
};

} // namespace

// The stream takes the device's mix format whatever is asked. It returns null, with the reason
// filled in, when open fails.
std::unique_ptr<AudioOutput> Win32Backend::openAudioOutput(AudioRenderer& renderer, const AudioFormat& /*wanted*/,
                                                           std::int64_t /*originTicks*/, std::string& reason)
{
    auto output = std::make_unique<Win32AudioOutput>(renderer);
    if (!output->open(reason))
        return nullptr;
    return output;
}

} // namespace Lumidraft::platform
