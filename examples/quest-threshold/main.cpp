// Contrast threshold with Quest, two-alternative forced choice. A faint grey square appears left
// or right of the fixation point; press Left or Right for the side it was on. Quest puts each
// trial's contrast at the mean of its posterior over the log10 threshold and is told the contrast
// actually shown (capped at 1). The sides come from a trial list: each block of two trials holds
// one left and one right, in shuffled order.
//
// One row per trial goes to results/quest-threshold.csv: the side and answer, the contrast, and
// Quest's estimate after the trial. Escape ends the session early.
#include "lumidraft.h"

#include <algorithm>
#include <cmath>

using namespace Lumidraft;

namespace {

const Color background(0.5);

// Frames of each phase at 60 Hz.
const int fixationFrames = 30;
const int targetFrames = 12;

const double patchSize = 80;    // pixels
const double patchOffset = 150; // the patch's centre left or right of the fixation point

// Shows `frames` frames of the background and the fixation point, with the patch when one is
// given. False when Escape was pressed.
bool showPhase(int frames, const Rectangle* patch, double contrast)
{
    for (int f = 0; f < frames; ++f) {
        ActiveCanvas::clear(background);
        if (patch)
            ActiveCanvas::drawRect(*patch, Color(0.5 + contrast / 2));
        ActiveCanvas::drawEllipse(Rectangle(6, 6).centerAt(), Color(0.0));
        ActiveCanvas::flip();
        if (queryKey(escape, pushed))
            return false;
    }
    return true;
}

} // namespace

void experimentMain()
{
    // Five blocks of {left, right}, each shuffled on its own.
    const TrialList trials(crossFactors({{"side", {"left", "right"}}}),
                           {.repeats = 5, .order = TrialList::Order::blockedShuffled});
    // A guess of 10 % contrast, give or take a factor of 10; the other settings are the usual
    // two-alternative ones (82 % correct at threshold, slope 3.5, half the guesses right).
    Quest quest({.priorMean = std::log10(0.1), .priorSd = 1});

    DataFile data("results/quest-threshold.csv");
    ActiveCanvas::logTiming("results/quest-threshold-timing.csv");

    for (const Trial& trial : trials) {
        const bool left = trial.text("side") == "left";
        const double contrast = std::min(1.0, std::pow(10.0, quest.next()));
        Rectangle patch(patchSize, patchSize);
        patch.centerAt(ActiveCanvas::getCenterX() + (left ? -patchOffset : patchOffset), ActiveCanvas::getCenterY());

        ActiveCanvas::tag("fixation");
        if (!showPhase(fixationFrames, nullptr, 0))
            return;
        ActiveCanvas::tag("target");
        if (!showPhase(targetFrames, &patch, contrast))
            return;

        ActiveCanvas::tag("response");
        bool answeredLeft = false;
        for (bool answered = false; !answered;) {
            ActiveCanvas::clear(background);
            ActiveCanvas::drawText("Left or right?", ActiveCanvas::getCenterX() - 56, ActiveCanvas::getCenterY() + 30,
                                   Color(0.0));
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
            if (queryKey(leftArrow, pushed))
                answered = answeredLeft = true;
            else if (queryKey(rightArrow, pushed))
                answered = true;
        }
        const bool correct = answeredLeft == left;

        quest.update(std::log10(contrast), correct);
        data.row(trial.with({{"trial", static_cast<int>(trial.index()) + 1},
                             {"answer", answeredLeft ? "left" : "right"},
                             {"correct", correct},
                             {"contrast", contrast},
                             {"estimate_log10", quest.mean()},
                             {"sd_log10", quest.sd()}}));
    }
}
