// Starts placed on the virtual output to the frame: with a flip, at a counter time, at once; mixed,
// stopped, counted in the log and the sidecar; and what happens without a device.
#include "audio/audio_fixture.h"

#include "canvas/active_canvas.h"
#include "core/environment.h"
#include "records/data_file.h"
#include "support/expect_exception.h"
#include "support/scoped_environment.h"

#include <cmath>

namespace Lumidraft::testing {
namespace {

// Whether the text holds the part (shown whole when it does not).
::testing::AssertionResult holds(const std::string& text, const std::string& part)
{
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" not in:\n" << text;
}

class SoundPlaybackTest : public AudioTest {};

// Constant samples: the first frame of the start is unmistakable in the output.
Sound level(float value, int frames, const std::string& name)
{
    std::vector<float> samples(static_cast<std::size_t>(frames), value);
    return Sound(samples, 1, 48000, name);
}

// The first frame whose left sample is not 0, or -1.
std::int64_t firstSounding(const Sound::Data& played, std::int64_t from = 0)
{
    for (std::int64_t f = from; f < played.frames(); ++f)
        if (played.samples[static_cast<std::size_t>(f * played.channels)] != 0.0f)
            return f;
    return -1;
}

TEST_F(SoundPlaybackTest, StartsLandOnTheFrameOfTheirTimeAndTheLogSaysSo)
{
    const std::string wav = folder / "played.wav";
    const std::string log = folder / "timing.csv";
    ScopedEnvironmentVariable out("LUMIDRAFT_AUDIO_OUT", wav);
    ScopedEnvironmentVariable timing("LUMIDRAFT_TIMING_LOG", log);
    Canvas canvas;
    canvas.open(0);
    const std::int64_t opening = canvas.lastFlip().onset.ticks();

    Sound tone = Sound::tone(1000, 20, 0.5);
    Sound click = level(0.25f, 48, "click");
    Sound step = level(0.125f, 48, "step");
    EXPECT_EQ(tone.name(), "tone 1000 Hz 20 ms");
    EXPECT_EQ(tone.frames(), 960);

    for (int i = 0; i < 3; ++i)
        canvas.flip();
    ActiveCanvas::playOnFlip(tone);
    EXPECT_FALSE(tone.isPlaying()) << "started before its flip";
    canvas.flip(); // frame 4
    const FlipRecord withTone = canvas.lastFlip();
    EXPECT_TRUE(tone.isPlaying());
    // Between flips: one at a time 5.3 ms after the onset, one at once 8 ms after it (the counter
    // moves only when read: the experiment's work is 8 ms here).
    const Clock later = millisecondsAfter(withTone.onset, 5.3);
    EXPECT_EQ(later.ticks() - withTone.onset.ticks(), 53'000);
    click.playAt(later);
    machine->setCounter(withTone.onset.ticks() + 80'000);
    const std::int64_t asked = Clock().ticks();
    step.play();
    for (int i = 0; i < 6; ++i)
        canvas.flip();
    EXPECT_FALSE(tone.isPlaying());
    canvas.dispose();

    const Sound::Data played = readPlayed(wav);
    ASSERT_EQ(played.rate, 48000);
    ASSERT_EQ(played.channels, 2);
    const std::int64_t toneAt = frameAt(withTone.onset.ticks(), opening);
    EXPECT_EQ(toneAt, std::llround(withTone.onsetMs * 48.0));
    EXPECT_EQ(firstSounding(played), toneAt);
    // Every frame is the sum of the three starts, each from its own frame: the tone's ramp and
    // cosine, the click's 0.25 and the step's 0.125 (48 frames each), on both channels.
    const std::int64_t clickAt = frameAt(later.ticks(), opening);
    const std::int64_t stepAt = frameAt(asked, opening);
    ASSERT_LT(clickAt, stepAt);
    const auto ramp = [](std::int64_t i) {
        const std::int64_t from = std::min<std::int64_t>(i, 959 - i);
        return from >= 240 ? 1.0 : 0.5 - 0.5 * std::cos(3.14159265358979323846 * (from + 0.5) / 240.0);
    };
    for (std::int64_t f = 0; f < played.frames(); ++f) {
        double expected = 0.0;
        if (f >= toneAt && f < toneAt + 960)
            expected += 0.5 * ramp(f - toneAt) * std::cos(2 * 3.14159265358979323846 * 1000.0 * (f - toneAt) / 48000.0);
        if (f >= clickAt && f < clickAt + 48)
            expected += 0.25;
        if (f >= stepAt && f < stepAt + 48)
            expected += 0.125;
        ASSERT_NEAR(played.samples[static_cast<std::size_t>(f * 2)], expected, 1e-6) << "frame " << f;
        ASSERT_EQ(played.samples[static_cast<std::size_t>(f * 2)], played.samples[static_cast<std::size_t>(f * 2 + 1)]);
    }

    // The log: each start a row after its flip's, with its times.
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const auto rowOf = [&](const std::string& name) -> std::size_t {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find("sound: " + name + " ") != std::string::npos)
                return i;
        ADD_FAILURE() << "no row for " << name;
        return 0;
    };
    const std::size_t toneRow = rowOf("tone 1000 Hz 20 ms");
    ASSERT_GT(toneRow, 0u);
    EXPECT_EQ(lines[toneRow - 1].substr(0, 2), "4,") << "the row of frame 4 comes before it";
    char times[200];
    std::snprintf(times, sizeof times, "requested_ms=%.3f scheduled_ms=%.3f output_ms=%.3f", withTone.onsetMs,
                  withTone.onsetMs, withTone.onsetMs);
    EXPECT_EQ(lines[toneRow], "4,,,,,sound: tone 1000 Hz 20 ms " + std::string(times) + ",,");
    const std::size_t clickRow = rowOf("click");
    EXPECT_EQ(lines[clickRow].substr(0, 2), "4,");
    std::snprintf(times, sizeof times, "output_ms=%.3f", clickAt / 48.0);
    EXPECT_TRUE(holds(lines[clickRow], times));
    EXPECT_TRUE(holds(lines[rowOf("step")], "4,,,,,sound: step requested_ms="));
}

TEST_F(SoundPlaybackTest, StopEndsEveryStartAndALateStartIsMarked)
{
    const std::string wav = folder / "played.wav";
    const std::string log = folder / "timing.csv";
    ScopedEnvironmentVariable out("LUMIDRAFT_AUDIO_OUT", wav);
    ScopedEnvironmentVariable timing("LUMIDRAFT_TIMING_LOG", log);
    Canvas canvas;
    canvas.open(0);
    const std::int64_t opening = canvas.lastFlip().onset.ticks();
    Sound hum = level(0.5f, 48000, "hum");
    Sound copy = hum; // a handle to the same sound
    canvas.flip();
    const FlipRecord first = canvas.lastFlip();
    hum.play();
    hum.playAt(first.onset + Clock(100'000, 0)); // 10 ms on: two starts mixed
    canvas.flip();
    canvas.flip();
    EXPECT_TRUE(copy.isPlaying());
    copy.stop();
    EXPECT_FALSE(hum.isPlaying());
    const FlipRecord stopped = canvas.lastFlip();
    canvas.flip();
    // A time the output has gone past: started at once, marked late.
    Sound lateOne = level(0.25f, 4800, "late one");
    const std::int64_t asked = Clock().ticks();
    lateOne.playAt(first.onset);
    canvas.flip();
    canvas.dispose();

    const Sound::Data played = readPlayed(wav);
    const auto sample = [&](std::int64_t f) { return played.samples[static_cast<std::size_t>(f * 2)]; };
    const std::int64_t second = frameAt(first.onset.ticks() + 100'000, opening);
    EXPECT_FLOAT_EQ(sample(second - 1), 0.5f);
    EXPECT_FLOAT_EQ(sample(second), 1.0f) << "two starts summed";
    // Stopped at the frame the output had reached: nothing of the hum after it.
    const std::int64_t stopAt = frameAt(stopped.onset.ticks(), opening);
    const std::int64_t lateAt = firstSounding(played, stopAt);
    EXPECT_GT(lateAt, stopAt + 700);
    EXPECT_EQ(lateAt, frameAt(asked, opening)) << "the output had reached the frame of the call";
    for (std::int64_t f = stopAt + 1; f < lateAt; ++f)
        ASSERT_EQ(sample(f), 0.0f) << f;
    EXPECT_FLOAT_EQ(sample(lateAt), 0.25f);

    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(holds(text, "sound: late one requested_ms="));
    // The row of a sound, from its tag to the end of its line.
    const auto rowOf = [&](const std::string& tag) {
        const std::size_t at = text.find(tag);
        return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
    };
    const std::string lateRow = rowOf("sound: late one ");
    const std::string humRow = rowOf("sound: hum ");
    ASSERT_FALSE(lateRow.empty());
    ASSERT_FALSE(humRow.empty());
    EXPECT_TRUE(lateRow.ends_with(" late,,")) << lateRow;
    EXPECT_FALSE(humRow.ends_with(" late,,")) << humRow;
}

TEST_F(SoundPlaybackTest, StartsAreCountedInTheSidecar)
{
    ScopedEnvironmentVariable none("LUMIDRAFT_AUDIO");
    Canvas canvas;
    canvas.open(0);
    Sound beep = Sound::tone(440, 10);
    beep.play(); // before the data file: not its start
    canvas.flip();
    {
        DataFile data(folder / "s01.csv");
        beep.play();
        ActiveCanvas::playOnFlip(beep);
        const Clock previous = canvas.lastFlip().onset;
        canvas.flip();
        beep.playAt(previous); // the output is past it: late
        canvas.flip();
        data.row({{"trial", 1}});
    }
    std::ifstream in(folder / "s01.json");
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(holds(json, "\"sounds\": {\"started\": 3, \"late\": 1, \"not_played\": 0}"));
    canvas.dispose();
}

TEST_F(SoundPlaybackTest, WithoutADeviceTheFirstPlayRaisesUnlessSoundIsOff)
{
    machine->setAudioDevice(false);
    const std::string log = folder / "timing.csv";
    ScopedEnvironmentVariable timing("LUMIDRAFT_TIMING_LOG", log);
    {
        Canvas canvas;
        canvas.open(0);
        Sound beep = Sound::tone(440, 10); // made without a device: no error yet
        EXPECT_EQ(beep.sampleRate(), 48000);
        expectError([&] { beep.play(); }, typeid(Sound), "DEVICE ERROR",
                    "No sound device to play \"tone 440 Hz 10 ms\": the machine has no sound device. Set "
                    "LUMIDRAFT_AUDIO=none to run without sound.");
        // With a flip: the flip is counted and recorded, then the error leaves it.
        ActiveCanvas::playOnFlip(beep);
        EXPECT_THROW(canvas.flip(), Exception);
        EXPECT_EQ(canvas.lastFlip().frame, 1);
        canvas.dispose();
    }
    ActiveCanvas::detail::forgetCurrentCanvas();
    audio::detail::resetAudio();
    ScopedEnvironmentVariable off("LUMIDRAFT_AUDIO", "none");
    ScopedEnvironmentVariable timing2("LUMIDRAFT_TIMING_LOG", folder / "off.csv");
    Canvas canvas;
    canvas.open(0);
    Sound beep = Sound::tone(440, 10);
    DataFile data(folder / "off-data.csv");
    canvas.flip();
    ActiveCanvas::playOnFlip(beep);
    canvas.flip();
    const double onset = canvas.lastFlip().onsetMs;
    beep.play();
    EXPECT_FALSE(beep.isPlaying());
    canvas.flip();
    data.close();
    canvas.dispose();
    EXPECT_EQ(machine->audioOpens(), 0);

    std::ifstream in(folder / "off.csv");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char row[160];
    std::snprintf(row, sizeof row, "2,,,,,sound: tone 440 Hz 10 ms not played (LUMIDRAFT_AUDIO=none) requested_ms=%.3f,,\n",
                  onset);
    EXPECT_TRUE(holds(text, row));
    std::ifstream sidecar(folder / "off-data.json");
    const std::string json((std::istreambuf_iterator<char>(sidecar)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(holds(json, "\"sounds\": {\"started\": 0, \"late\": 0, \"not_played\": 2}"));
}

TEST_F(SoundPlaybackTest, TheSoundSettingsAreChecked)
{
    struct Case {
        const char* audio;
        const char* out;
        const char* problem; // "" for none
    };
    const Case cases[] = {
        {"", "", ""},
        {"none", "", ""},
        {"off", "", "LUMIDRAFT_AUDIO \"off\" is not understood: set it to none to turn sound off, or leave it unset."},
        {"", "runs/played.WAV", ""},
        {"", "played.txt", "LUMIDRAFT_AUDIO_OUT \"played.txt\" must name a WAV file (ending in .wav)."},
    };
    for (const Case& c : cases) {
        ScopedEnvironmentVariable audio("LUMIDRAFT_AUDIO", c.audio);
        ScopedEnvironmentVariable out("LUMIDRAFT_AUDIO_OUT", c.out);
        EXPECT_EQ(environmentProblem(), c.problem) << c.audio << " " << c.out;
    }
}

} // namespace
} // namespace Lumidraft::testing
