// Random-dot motion: 200 white dots in a circular aperture. In each frame a fraction of them (the
// coherence) steps 3 pixels left or right; the others jump to random places. Watch the dots for
// 45 frames, then press Left or Right for the direction you saw. Coherence falls from easy to
// hard over the trials. All the dots of a frame are drawn by one drawDots call.
//
// One row per trial goes to results/random-dots.csv; the timing log tags every flip with its
// trial phase. Escape ends the session early.
#include "lumidraft.h"

#include <cmath>
#include <vector>

using namespace Lumidraft;

namespace {

const int dotCount = 200;
const double dotSize = 5.0;  // pixels across (round dots)
const double radius = 150.0; // of the aperture, in pixels
const double step = 3.0;     // pixels a frame for the coherent dots
const int fixationFrames = 30;
const int motionFrames = 45;

struct Field {
    double cx, cy;
    std::vector<double> x, y;

    // A place drawn uniformly over the aperture.
    void place(int k)
    {
        const double r = radius * std::sqrt(Lumidraft::random()), angle = 2.0 * 3.141592653589793 * Lumidraft::random();
        x[k] = cx + r * std::cos(angle);
        y[k] = cy + r * std::sin(angle);
    }

    Field() : cx(ActiveCanvas::getCenterX()), cy(ActiveCanvas::getCenterY()), x(dotCount), y(dotCount)
    {
        for (int k = 0; k < dotCount; ++k)
            place(k);
    }

    // One frame of motion: a coherent dot that leaves the aperture comes back in across it, on the
    // same row, so the dots stay evenly spread.
    void move(double coherence, int direction)
    {
        for (int k = 0; k < dotCount; ++k) {
            if (Lumidraft::random() >= coherence) {
                place(k);
                continue;
            }
            x[k] += direction * step;
            const double dx = x[k] - cx, dy = y[k] - cy;
            if (dx * dx + dy * dy > radius * radius)
                x[k] -= direction * 2.0 * std::sqrt(radius * radius - dy * dy);
        }
    }

    void draw() const
    {
        ActiveCanvas::clear(Color(0.0));
        drawDots(x, y, dotSize, Color(1.0), DotShape::round);
        ActiveCanvas::drawRect(Rectangle(4, 4).centerAt(), Color(1.0, 0.0, 0.0));
    }
};

} // namespace

void experimentMain()
{
    const double coherences[] = {0.9, 0.6, 0.3, 0.9, 0.6, 0.3};

    DataFile data("results/random-dots.csv");
    ActiveCanvas::logTiming("results/random-dots-timing.csv");
    Field field;

    int trial = 0;
    for (double coherence : coherences) {
        ++trial;
        const int direction = Lumidraft::random(2) == 0 ? -1 : 1;

        ActiveCanvas::tag("fixation");
        for (int f = 0; f < fixationFrames; ++f) {
            ActiveCanvas::clear(Color(0.0));
            ActiveCanvas::drawRect(Rectangle(4, 4).centerAt(), Color(1.0, 0.0, 0.0));
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
        }
        ActiveCanvas::tag("motion");
        for (int f = 0; f < motionFrames; ++f) {
            field.move(coherence, direction);
            field.draw();
            ActiveCanvas::flip();
            if (queryKey(escape, pushed))
                return;
        }

        // The answer, timed from the flip that showed the question.
        ActiveCanvas::tag("response");
        Clock asked;
        int answer = 0;
        for (int f = 0; answer == 0; ++f) {
            ActiveCanvas::clear(Color(0.0));
            ActiveCanvas::drawText("Left or right?", ActiveCanvas::getCenterX() - 56, ActiveCanvas::getCenterY(),
                                   Color(1.0));
            ActiveCanvas::flip();
            if (f == 0)
                asked.update();
            if (queryKey(escape, pushed))
                return;
            if (queryKey(leftArrow, pushed))
                answer = -1;
            else if (queryKey(rightArrow, pushed))
                answer = 1;
        }
        data.row({{"trial", trial}, {"coherence", coherence}, {"direction", direction < 0 ? "left" : "right"},
                  {"answer", answer < 0 ? "left" : "right"}, {"correct", answer == direction},
                  {"rt_ms", millisecondsSince(asked)}});
    }
}
