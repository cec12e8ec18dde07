// Audio-visual synchrony: a white disc flashes for three frames and a 1 kHz tone starts with the
// flip that shows it (ActiveCanvas::playOnFlip: the tone is scheduled for that flip's onset, not
// for when the call returns). After each flash, press 1 if flash and tone seemed simultaneous, 2 if
// not. A random wait (seeded) comes before each flash.
//
// One row per trial goes to results/audio-visual.csv: the flash's frame and onset, and the answer.
// The timing log (results/audio-visual-timing.csv) has a "sound: ..." row after each flash's flip
// with the tone's requested, scheduled and output times. Escape ends the session early.
#include "lumidraft.h"

using namespace Lumidraft;

namespace {

void fixation()
{
    ActiveCanvas::clear(Color(0.2));
    ActiveCanvas::drawEllipse(Rectangle(8, 8).centerAt(), Color(0.0));
}

} // namespace

void experimentMain()
{
    const int trials = 4;
    const int flashFrames = 3;
    const int answerFrames = 90; // 1.5 s at 60 Hz

    DataFile data("results/audio-visual.csv");
    ActiveCanvas::logTiming("results/audio-visual-timing.csv");
    // Made once, before the trials: loading and resampling never happen in a trial.
    Sound tone = Sound::tone(1000, 50, 0.5);

    for (int trial = 1; trial <= trials; ++trial) {
        const int wait = 30 + Lumidraft::random(31); // 0.5 to 1 s, fixed by the run's seed
        ActiveCanvas::tag("wait");
        for (int f = 0; f < wait; ++f) {
            fixation();
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
        }

        ActiveCanvas::tag("flash");
        FlipRecord flash;
        for (int f = 0; f < flashFrames; ++f) {
            fixation();
            ActiveCanvas::drawEllipse(Rectangle(200, 200).centerAt(), Color(1.0));
            if (f == 0)
                ActiveCanvas::playOnFlip(tone); // starts with the flip below
            ActiveCanvas::flip();
            if (f == 0)
                flash = ActiveCanvas::lastFlip();
        }

        ActiveCanvas::tag("answer");
        const char* answer = "none";
        for (int f = 0; f < answerFrames && answer[0] == 'n'; ++f) {
            fixation();
            ActiveCanvas::drawText("1 = together, 2 = apart", ActiveCanvas::getCenterX() - 90,
                                   ActiveCanvas::getCenterY() + 60, Color(0.8));
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
            if (queryKey(key1, pushed))
                answer = "together";
            else if (queryKey(key2, pushed))
                answer = "apart";
        }
        data.row({{"trial", trial},
                  {"wait_frames", wait},
                  {"flash_frame", static_cast<long long>(flash.frame)},
                  {"flash_onset_ms", flash.onsetMs},
                  {"answer", answer}});
    }
}
