// Sounds from files and from code: the formats read (libsndfile off Windows, the WAV reader
// everywhere), damaged files refused by name, the resampler's pass band and stop band, and the
// generators.
#include "audio/audio_fixture.h"

#include "audio/sound_data.h"
#include "core/exception.h"
#include "support/expect_exception.h"
#include "support/scoped_environment.h"
#include "timing/random.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>

#if defined(LUMIDRAFT_TEST_WITH_SNDFILE)
#include <sndfile.h>
#endif

namespace Lumidraft::testing {
namespace {

// Used for every sine built below: the expected sines, the library-written test files and the
// resampler inputs.
constexpr double pi = 3.14159265358979323846;

// Runs each test below with a freshly reset and installed sound system from the fixture, torn down
// again afterwards.
class SoundFileTest : public AudioTest {};

// A RIFF WAVE file made here, byte for byte, so the reader is held to files whose every field is
// known (and the Windows build, which has no library to make them, tests the same ones).
std::string wavBytes(std::uint16_t tag, int channels, int rate, int bits, const std::string& data,
                     bool extensible = false)
{
    // The file is built up here as raw bytes; `std::string` carries the embedded zero bytes
    // unharmed.
    std::string out;
    // Appends a 32-bit field little-endian, lowest byte first, as RIFF requires; the cast keeps
    // only the low 8 bits of each shift.
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<char>(v >> (8 * i)));
    };
    // Appends a 16-bit field little-endian, the low byte before the high one.
    const auto u16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<char>(v));
        out.push_back(static_cast<char>(v >> 8));
    };
    // A plain fmt chunk is 16 bytes; the extensible form adds a 2-byte extra size, 2 bytes of
    // valid bits, a 4-byte channel mask and a 16-byte GUID, 40 in all.
    const std::uint32_t fmtLength = extensible ? 40 : 16;
    out += "RIFF";
    // The RIFF size counts "WAVE" (4), the fmt header (8), its body, the data header (8) and the
    // samples; e.g. plain with 8 data bytes gives 4+8+16+8+8 = 44.
    u32(static_cast<std::uint32_t>(4 + 8 + fmtLength + 8 + data.size()));
    out += "WAVEfmt ";
    u32(fmtLength);
    // An extensible file carries 0xFFFE here and moves the real format tag into the sub-format
    // GUID below.
    u16(extensible ? 0xFFFE : tag);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    // Byte rate: frames a second times bytes a frame; 44100 Hz stereo 16-bit gives 44100*2*16/8 =
    // 176400.
    u32(static_cast<std::uint32_t>(rate * channels * bits / 8));
    // Block align, the bytes of one frame: 2 channels of 16 bits make 4, the unit the reader must
    // find whole in the data chunk.
    u16(static_cast<std::uint16_t>(channels * bits / 8));
    u16(static_cast<std::uint16_t>(bits));
    if (extensible) {
        // The count of extension bytes that follow, 22 for the extensible layout.
        u16(22);
        // Valid bits equal the container's bits, so the reader needs no narrowing.
        u16(static_cast<std::uint16_t>(bits));
        // The 32-bit channel mask field of the extensible layout.
        u32(3);
        u16(tag); // the sub-format GUID starts with the plain tag
        // The remaining 14 bytes complete the 16-byte sub-format GUID after the 2-byte tag.
        out += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    out += "data";
    // The declared size is the true length of `data`, so a later truncation leaves a chunk that
    // claims more than the file holds.
    u32(static_cast<std::uint32_t>(data.size()));
    out += data;
    return out;
}

// Writes the bytes to a file for the tests that load through `Sound`'s path constructor.
void write(const std::string& path, const std::string& bytes)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next line opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST_F(SoundFileTest, TheWavReaderTakesEveryPlainSampleFormat)
{
    // One row per sample format, all written as 44100 Hz stereo.
    struct Case {
        const char* what;
        std::uint16_t tag;
        int bits;
        bool extensible;
        std::string data; // two stereo frames
        float expected[4];
    };
    // The float case holds the four values' bytes as the host stores them, copied in below.
    float half = 0.5f, quarter = -0.25f;
    std::string floats(16, '\0');
    const float values[4] = {half, quarter, 1.0f, -1.0f};
    std::memcpy(floats.data(), values, 16);
    // For the integer formats the largest positive code reads one step below 1 (127/128,
    // 32767/32768); at 32 bits that step is lost in float rounding, so 1.0f is expected.
    const Case cases[] = {
        {"8-bit", 1, 8, false, std::string("\xC0\x60\xFF\x00", 4), {0.5f, -0.25f, 127 / 128.0f, -1.0f}},
        {"16-bit", 1, 16, false, std::string("\x00\x40\x00\xE0\xFF\x7F\x00\x80", 8), {0.5f, -0.25f, 32767 / 32768.0f, -1.0f}},
        {"24-bit", 1, 24, false, std::string("\x00\x00\x40\x00\x00\xE0\xFF\xFF\x7F\x00\x00\x80", 12),
         {0.5f, -0.25f, static_cast<float>(8388607 / 8388608.0), -1.0f}},
        {"32-bit", 1, 32, false, std::string("\x00\x00\x00\x40\x00\x00\x00\xE0\xFF\xFF\xFF\x7F\x00\x00\x00\x80", 16),
         {0.5f, -0.25f, 1.0f, -1.0f}},
        {"float", 3, 32, false, floats, {0.5f, -0.25f, 1.0f, -1.0f}},
        {"extensible 16-bit", 1, 16, true, std::string("\x00\x40\x00\xE0\xFF\x7F\x00\x80", 8),
         {0.5f, -0.25f, 32767 / 32768.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        Sound::Data data;
        std::string reason;
        // Goes straight to the WAV reader on bytes, so this runs on every platform, library or
        // not.
        ASSERT_TRUE(audio::readWav(wavBytes(c.tag, 2, 44100, c.bits, c.data, c.extensible), data, reason))
            << c.what << ": " << reason;
        EXPECT_EQ(data.rate, 44100) << c.what;
        EXPECT_EQ(data.channels, 2) << c.what;
        // An assertion rather than an expectation, so a short result never lets the loop index
        // past the end.
        ASSERT_EQ(data.samples.size(), 4u) << c.what;
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(data.samples[static_cast<std::size_t>(i)], c.expected[i]) << c.what << " sample " << i;
    }
}

TEST_F(SoundFileTest, DamagedOrUnplayableFilesAreRefusedWithThePathAndTheReason)
{
    // 96 bytes are 48 mono 16-bit frames.
    const std::string pcm(96, '\x10');
    std::string cut = wavBytes(1, 1, 48000, 16, pcm);
    // 44 header bytes plus 96 make 140; cutting 40 leaves 56 sample bytes under a data chunk that
    // still declares 96.
    cut.resize(cut.size() - 40);
    // With a 4-byte block align, 6 bytes are one and a half stereo frames.
    std::string odd = wavBytes(1, 2, 48000, 16, std::string(6, '\x01')); // 1.5 frames
    struct Case {
        const char* file;
        std::string bytes;
        const char* reason; // what the WAV reader says; libsndfile words its own
    };
    // A null reason, as for the 4-bit tag-2 file, means only the refusal is checked, not its
    // wording.
    const Case cases[] = {
        {"cut.wav", cut, "the file is cut short (a chunk runs past its end)"},
        {"three.wav", wavBytes(1, 3, 48000, 16, std::string(12, '\0')), "it has 3 channels; a sound has 1 or 2"},
        {"odd.wav", odd, "its data do not hold whole frames (the file is damaged)"},
        {"adpcm.wav", wavBytes(2, 1, 48000, 4, std::string(8, '\0')), nullptr},
        {"text.wav", "these are not samples, only words about them", "not a WAV file (no RIFF WAVE header)"},
        {"empty.wav", "", "not a WAV file (no RIFF WAVE header)"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / c.file;
        write(path, c.bytes);
        Sound::Data data;
        std::string reason;
        // First the reader on the bytes, where its own exact reason can be compared.
        EXPECT_FALSE(audio::readWav(c.bytes, data, reason)) << c.file;
        if (c.reason) {
            EXPECT_EQ(reason, c.reason) << c.file;
        }
        // Then the same bytes through a file, where another decoder may word the reason, so only
        // the exception's class, kind and path prefix are checked.
        try {
            Sound sound(path);
            ADD_FAILURE() << c.file << " loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.raisingClass(), typeid(Sound));
            EXPECT_EQ(e.kind(), "FILE ERROR");
            // `rfind(x, 0)` is 0 only when the message begins with the path and ": ".
            EXPECT_EQ(e.message().rfind(path + ": ", 0), 0u) << e.message();
            // At least ten characters past the path: the ": " plus some reason, not an empty one.
            EXPECT_GT(e.message().size(), path.size() + 10) << e.message();
        }
    }
    // A path with no file behind it must fail the same way, path first.
    try {
        Sound sound(folder / "missing.wav");
        ADD_FAILURE() << "a missing file loaded";
    } catch (const Exception& e) {
        EXPECT_EQ(e.kind(), "FILE ERROR");
        EXPECT_EQ(e.message().rfind(folder / "missing.wav: ", 0), 0u) << e.message();
    }
}

#if defined(LUMIDRAFT_TEST_WITH_SNDFILE)

// A 440 Hz sine at half scale (the right channel its negative), written with libsndfile.
std::vector<float> sine(int rate, int channels, int frames)
{
    // Interleaved: frame f of channel c sits at f * channels + c.
    std::vector<float> s(static_cast<std::size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(f * channels + c)] =
                static_cast<float>((c ? -0.5 : 0.5) * std::sin(2 * pi * 440.0 * f / rate));
    return s;
}

// Writes interleaved floats through libsndfile in the given container and encoding, so the loader
// meets files made by another writer.
void writeWithLibrary(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // `sf_strerror(nullptr)` reports the library's last error from opening.
    ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    // libsndfile counts frames, so the sample count is divided by the channels.
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / static_cast<std::size_t>(channels)));
    sf_close(file);
}

TEST_F(SoundFileTest, FilesOfEachFormatLoadAtTheDevicesRate)
{
    struct Case {
        const char* file;
        int format;
        int rate;
        int channels;
        double tolerance; // largest difference from the ideal sine at 48 kHz
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 1.0 / 32768},
        {"pcm24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 2, 1e-3},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 1e-7},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 2, 1.0 / 32768},
        {"resampled.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 1, 1e-3},
        {"lossy.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 0.05},
    };
    for (const Case& c : cases) {
        const std::string path = folder / c.file;
        // A quarter second at each rate: 44100/4 = 11025 or 96000/4 = 24000 frames, each 12000 at
        // 48 kHz, as checked below.
        const int frames = c.rate / 4;
        writeWithLibrary(path, c.format, c.rate, c.channels, sine(c.rate, c.channels, frames));
        Sound sound(path);
        EXPECT_EQ(sound.name(), c.file);
        EXPECT_EQ(sound.sampleRate(), 48000) << c.file;
        EXPECT_EQ(sound.channels(), c.channels) << c.file;
        EXPECT_EQ(sound.frames(), 12000) << c.file;
        // Against the sine itself at 48 kHz, away from the ends (where a resampler sees the
        // silence around the file).
        Sound::Data data;
        std::string reason;
        // Decodes at the file's own rate and resamples here, so the comparison sees the same
        // samples the sound was built from.
        ASSERT_TRUE(audio::decodeSoundFile(path, data, reason)) << reason;
        const std::vector<float> at48 = audio::resample(data.samples, data.channels, data.rate, 48000);
        const std::vector<float> ideal = sine(48000, c.channels, 12000);
        double worst = 0.0;
        // `i` counts samples, not frames, so the 1000 frames skipped at each end are multiplied by
        // the channel count.
        for (std::size_t i = static_cast<std::size_t>(1000 * c.channels); i < ideal.size() - 1000u * c.channels; ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(at48[i]) - ideal[i]));
        EXPECT_LT(worst, c.tolerance) << c.file;
    }
}

TEST_F(SoundFileTest, DamagedFilesTheLibraryReadsAreRefused)
{
    const std::string flac = folder / "whole.flac";
    // One second of FLAC, long enough that cutting or scrambling lands inside encoded audio rather
    // than the header.
    writeWithLibrary(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 48000, 1, sine(48000, 1, 48000));
    std::ifstream in(flac, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wav = folder / "whole.wav";
    writeWithLibrary(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, sine(48000, 1, 4800));
    std::ifstream inWav(wav, std::ios::binary);
    std::string wavText((std::istreambuf_iterator<char>(inWav)), std::istreambuf_iterator<char>());
    std::string scrambled = bytes;
    // XORs 400 bytes starting a third of the way in, leaving the file's start intact so the damage
    // shows only when decoding.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 400; ++i)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    // Each name pairs with the bytes written under it; the two halves keep a valid header over
    // missing audio.
    const std::pair<const char*, std::string> cases[] = {
        {"half.flac", bytes.substr(0, bytes.size() / 2)},
        {"scrambled.flac", scrambled},
        {"half.wav", wavText.substr(0, wavText.size() / 2)},
    };
    for (const auto& [name, content] : cases) {
        const std::string path = folder / name;
        write(path, content);
        try {
            Sound sound(path);
            ADD_FAILURE() << name << " loaded";
        } catch (const Exception& e) {
            EXPECT_EQ(e.kind(), "FILE ERROR") << name;
            EXPECT_EQ(e.message().rfind(path + ": ", 0), 0u) << e.message();
        }
    }
}

#endif

TEST_F(SoundFileTest, TheResamplerKeepsThePassBandAndDropsWhatTheNewRateCannotHold)
{
    // Up: a 1 kHz sine from 44.1 kHz is the same sine at 48 kHz.
    std::vector<float> in(44100);
    // One second at 44.1 kHz, 44100 samples, which must become exactly 48000.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(0.8 * std::sin(2 * pi * 1000.0 * static_cast<double>(i) / 44100.0));
    const std::vector<float> up = audio::resample(in, 1, 44100, 48000);
    ASSERT_EQ(up.size(), 48000u);
    double worst = 0.0;
    // 2000 samples at each end are skipped, where the filter meets the silence around the input.
    for (std::size_t i = 2000; i < up.size() - 2000; ++i)
        worst = std::max(worst, std::fabs(up[i] - 0.8 * std::sin(2 * pi * 1000.0 * static_cast<double>(i) / 48000.0)));
    EXPECT_LT(worst, 2e-4);

    // Down: 30 kHz cannot exist at 48 kHz; it must not come back as a 18 kHz alias, while 5 kHz passes.
    std::vector<float> high(96000), low(96000);
    for (std::size_t i = 0; i < high.size(); ++i) {
        high[i] = static_cast<float>(0.8 * std::sin(2 * pi * 30000.0 * static_cast<double>(i) / 96000.0));
        low[i] = static_cast<float>(0.8 * std::sin(2 * pi * 5000.0 * static_cast<double>(i) / 96000.0));
    }
    // RMS over the interior only; the divisor is the count actually summed, size minus 4000.
    const auto rms = [](const std::vector<float>& s) {
        double sum = 0.0;
        for (std::size_t i = 2000; i < s.size() - 2000; ++i)
            sum += static_cast<double>(s[i]) * s[i];
        return std::sqrt(sum / static_cast<double>(s.size() - 4000));
    };
    EXPECT_LT(rms(audio::resample(high, 1, 96000, 48000)), 1e-4);
    // The RMS of a sine of amplitude 0.8 is 0.8/√2 ≈ 0.566, so the 5 kHz tone must pass at full
    // level.
    EXPECT_NEAR(rms(audio::resample(low, 1, 96000, 48000)), 0.8 / std::sqrt(2.0), 1e-3);
    // The same rate: the samples themselves.
    EXPECT_EQ(audio::resample(low, 1, 96000, 96000), low);
}

TEST_F(SoundFileTest, GeneratedSoundsHaveTheirLengthRampsAndSeed)
{
    // The assertions below treat the last argument as the ramp: 10 ms, 480 frames at 48 kHz; 100
    // ms is 4800 frames.
    const Sound tone = Sound::tone(500, 100, 0.8, 10);
    ASSERT_EQ(tone.frames(), 4800);
    EXPECT_DOUBLE_EQ(tone.durationMs(), 100.0);
    EXPECT_EQ(tone.channels(), 1);

    // Reseeding with 7 before `a` and `b` must give both the same samples; 8 gives `c` others.
    seedRandom(7);
    const Sound a = Sound::noise(50, 0.3, 0);
    seedRandom(7);
    const Sound b = Sound::noise(50, 0.3, 0);
    seedRandom(8);
    const Sound c = Sound::noise(50, 0.3, 0);
    EXPECT_EQ(a.name(), "noise 50 ms");
    // 20 ms at 48 kHz is 960 frames.
    EXPECT_EQ(Sound::silence(20).frames(), 960);

    // Their samples, through the virtual output: play each alone and read what was played.
    const std::string wav = folder / "played.wav";
    // Sends the virtual output to this WAV, which is read back once the canvas is disposed.
    ScopedEnvironmentVariable out("LUMIDRAFT_AUDIO_OUT", wav);
    Canvas canvas;
    canvas.open(0);
    const std::int64_t opening = canvas.lastFlip().onset.ticks();
    std::vector<std::int64_t> at;
    // Each start is placed at a flip's onset and its output frame noted, with seven more flips
    // before the next.
    for (Sound s : {tone, a, b, c}) {
        canvas.flip();
        at.push_back(frameAt(canvas.lastFlip().onset.ticks(), opening));
        s.playAt(canvas.lastFlip().onset);
        for (int i = 0; i < 7; ++i)
            canvas.flip();
    }
    canvas.dispose();
    const Sound::Data played = readPlayed(wav);
    // The output is stereo interleaved, so frame f's left sample is at index 2f.
    const auto left = [&](std::int64_t f) { return static_cast<double>(played.samples[static_cast<std::size_t>(f * 2)]); };
    // The tone: peak 0.8 in the middle, ramps rising and falling symmetrically over 480 frames.
    double peak = 0.0;
    // Between the two ramps, frames 480 to 4319, the tone is at full volume.
    for (std::int64_t i = 480; i < 4320; ++i)
        peak = std::max(peak, std::fabs(left(at[0] + i)));
    EXPECT_NEAR(peak, 0.8, 1e-6);
    for (std::int64_t i = 0; i < 480; ++i) {
        const double gain = audio::rampGain(i, 480);
        EXPECT_NEAR(left(at[0] + i), 0.8 * gain * std::cos(2 * pi * 500.0 * i / 48000.0), 1e-6) << i;
        EXPECT_NEAR(left(at[0] + 4799 - i), 0.8 * gain * std::cos(2 * pi * 500.0 * (4799 - i) / 48000.0), 1e-6) << i;
    }
    // Frame 4800 is the first after the tone, where the output must be exactly silent.
    EXPECT_EQ(left(at[0] + 4800), 0.0);
    // The noise: the same seed the same samples, another seed others, all within the volume.
    int same = 0, differ = 0;
    double loudest = 0.0;
    // 2400 frames are the 50 ms of each noise.
    for (std::int64_t i = 0; i < 2400; ++i) {
        same += left(at[1] + i) == left(at[2] + i);
        differ += left(at[1] + i) != left(at[3] + i);
        loudest = std::max(loudest, std::fabs(left(at[1] + i)));
    }
    EXPECT_EQ(same, 2400);
    // Up to ten frames may match between seeds by chance; more means the seed was ignored.
    EXPECT_GT(differ, 2390);
    EXPECT_LE(loudest, 0.3);
    EXPECT_GT(loudest, 0.29);
}

TEST_F(SoundFileTest, ArgumentsThatMakeNoSoundAreRefused)
{
    const auto refused = [](const std::function<void()>& make, const std::string& message) {
        expectError(make, typeid(Sound), "ARGUMENT ERROR", message);
    };
    // Both 0 Hz and exactly half the rate, 24000 Hz, are refused, so the range is open at both
    // ends.
    refused([] { Sound::tone(0, 100); }, "Sound::tone: 0 Hz is not between 0 and half the device's rate (48000 frames a second).");
    refused([] { Sound::tone(24000, 100); },
            "Sound::tone: 24000 Hz is not between 0 and half the device's rate (48000 frames a second).");
    refused([] { Sound::tone(440, -1); }, "Sound::tone: a duration must be 0 or more milliseconds (and less than a day).");
    refused([] { Sound::tone(440, 100, 1.5); }, "Sound::tone: the volume must lie between 0 and 1.");
    // A NaN duration is refused with the duration's message, like a negative one.
    refused([] { Sound::noise(NAN); }, "Sound::noise: a duration must be 0 or more milliseconds (and less than a day).");
    const std::vector<float> five(5, 0.1f);
    // Five samples over two channels are two and a half frames.
    refused([&] { Sound(five, 2, 48000); }, "5 samples are not whole frames of 2 channels.");
    refused([&] { Sound(five, 3, 48000); }, "A sound has 1 or 2 channels, not 3.");
    refused([&] { Sound(five, 1, 0); }, "A sound's rate must be a positive number of frames a second.");
    // A default-made sound still checks its volume's range.
    refused([] { Sound().setVolume(-0.1); }, "Sound::setVolume: the volume must lie between 0 and 1.");
}

} // namespace
} // namespace Lumidraft::testing
