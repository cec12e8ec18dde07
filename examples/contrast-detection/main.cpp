// Contrast detection, two-interval forced choice. Each trial shows two intervals; a Gabor patch
// (a grating under a Gaussian window) appears in one of them. Press 1 or 2 for the interval you
// think held it. The contrast follows a 1-up-2-down staircase: two correct answers in a row lower
// it, one wrong answer raises it, so it settles where about 71% of answers are correct.
//
// One row per trial goes to results/contrast-detection.csv, and the timing log tags every flip
// with the trial phase it belongs to. Escape ends the session early.
#include "lumidraft.h"

#include <algorithm>

using namespace Lumidraft;

namespace {

const Color background(0.5);

// Frames of each phase at 60 Hz.
const int fixationFrames = 30;
const int intervalFrames = 20;
const int gapFrames = 30;

// The patch: a cosine grating (16 pixels a cycle, peak at the centre) under a Gaussian window
// (sigma 20 pixels), 129 x 129 pixels on grey 0.5, drawn on the screen's centre by the GPU; each
// trial sets its contrast.
Gabor makeGabor()
{
    Gabor gabor;
    gabor.setSize(129).setFrequency(1.0 / 16).setWindow(Grating::gaussian, 20.0);
    return gabor;
}

void drawFixation()
{
    ActiveCanvas::drawEllipse(Rectangle(6, 6).centerAt(), Color(0.0));
}

// Shows `frames` frames of the background and the fixation point, with the patch when one is
// given. False when Escape was pressed.
bool showPhase(int frames, Grating* patch)
{
    for (int f = 0; f < frames; ++f) {
        ActiveCanvas::clear(background);
        if (patch)
            patch->draw();
        drawFixation();
        ActiveCanvas::flip();
        if (queryKey(escape, pushed))
            return false;
    }
    return true;
}

} // namespace

void experimentMain()
{
    const int trials = 8;

    Gabor patch = makeGabor();

    DataFile data("results/contrast-detection.csv");
    ActiveCanvas::logTiming("results/contrast-detection-timing.csv");

    // One step: 0.15 log10 units, contrast x 0.71 down, / 0.71 up, never above 1.
    Staircase stairs({.start = 0.5, .up = 1, .down = 2, .scale = Staircase::Scale::log, .steps = {0.15},
                      .maximum = 1, .stopAfterTrials = trials});
    for (int trial = 1; !stairs.finished(); ++trial) {
        const double contrast = stairs.intensity();
        patch.setContrast(contrast);
        const int target = 1 + Lumidraft::random(2); // the interval that holds the patch

        ActiveCanvas::tag("fixation");
        if (!showPhase(fixationFrames, nullptr))
            return;
        ActiveCanvas::tag("interval 1");
        if (!showPhase(intervalFrames, target == 1 ? &patch : nullptr))
            return;
        ActiveCanvas::tag("gap");
        if (!showPhase(gapFrames, nullptr))
            return;
        ActiveCanvas::tag("interval 2");
        if (!showPhase(intervalFrames, target == 2 ? &patch : nullptr))
            return;

        // The answer: 1 or 2, timed from the flip that showed the response screen.
        ActiveCanvas::tag("response");
        Clock asked;
        int answer = 0;
        for (int f = 0; answer == 0; ++f) {
            ActiveCanvas::clear(background);
            ActiveCanvas::drawText("1 or 2?", ActiveCanvas::getCenterX() - 28, ActiveCanvas::getCenterY() + 30,
                                   Color(0.0));
            ActiveCanvas::flip();
            if (f == 0)
                asked.update();
            if (queryKey(escape, pushed))
                return;
            if (queryKey(key1, pushed))
                answer = 1;
            else if (queryKey(key2, pushed))
                answer = 2;
        }
        const double rt = millisecondsSince(asked);
        const bool correct = answer == target;

        data.row({{"trial", trial}, {"contrast", contrast}, {"interval", target}, {"answer", answer},
                  {"correct", correct}, {"rt_ms", rt}});
        stairs.update(correct);
    }
}
