// Shared by the stimulus tests: an open 640 x 480 canvas on the scripted machine (real Mesa
// pixels), gamma put back to 1 after each test, and comparisons of two read-backs.
#pragma once

#include "canvas/canvas_fixture.h"

#include "geometry/color.h"

#include <cstdlib>
#include <string>

namespace Lumidraft::testing {

class StimulusTest : public CanvasTest {
protected:
    void SetUp() override
    {
        CanvasTest::SetUp();
        machine->setRetraceRate(0.0);
        canvas.open(0);
    }

    void TearDown() override
    {
        Color::setGamma(1.0, 1.0, 1.0);
        canvas.dispose();
        CanvasTest::TearDown();
    }

    Canvas canvas;
};

// The largest difference between two read-backs in any channel over [x0, x1] x [y0, y1], and
// where it is, for the failure message.
struct Difference {
    int largest = 0;
    int x = -1, y = -1;
    std::string where() const
    {
        std::string text = std::to_string(x);
        text += ", ";
        return text += std::to_string(y);
    }
};

inline Difference difference(const Pixels& a, const Pixels& b, int x0, int y0, int x1, int y1)
{
    Difference d;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            for (int k = 0; k < 4; ++k) {
                const int delta = std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k]));
                if (delta > d.largest)
                    d = {delta, x, y};
            }
    return d;
}

} // namespace Lumidraft::testing
