// Grating and Gabor: a patch of sinusoidal or square-wave bars, optionally under a Gaussian or
// raised-cosine window, computed per pixel by a shader on the current canvas. Every parameter can
// change from one frame to the next for the cost of a draw: nothing is rebuilt or uploaded.
#pragma once

#include "geometry/point.h"
#include "waves/angle.h"

#include <span>

namespace Lumidraft {

class Grating {
public:
    enum Profile : int { sine, square };
    enum Window : int { none, gaussian, raisedCosine };

    // 256 x 256 pixels, 1/32 cycle a pixel, orientation 0, phase 0, contrast 1, mean grey 0.5,
    // opaque, sine profile, no window, drawn at the canvas's centre until placed elsewhere.
    Grating();

    // Every setter checks its arguments first and raises Exception (Grating, "ARGUMENT ERROR"),
    // changing nothing, for NaN or infinite values and for the negative ones named below.
    //
    // Width and height, in pixels or in degrees of visual angle (`degree`, as in Angle(45,
    // degree)); not negative. Degrees are converted when drawing, with the current canvas's
    // Canvas::pixelsPerDegree (across for the width, down for the height).
    Grating& setSize(double side);
    Grating& setSize(double width, double height);
    Grating& setSize(double side, DegreeUnit);
    Grating& setSize(double width, double height, DegreeUnit);
    // Cycles a pixel, or cycles a degree (converted with the horizontal pixels per degree); not
    // negative.
    Grating& setFrequency(double cyclesPerPixel);
    Grating& setFrequency(double cyclesPerDegree, DegreeUnit);
    // Degrees counter-clockwise as the observer sees it: 0 gives vertical bars, 90 horizontal.
    Grating& setOrientation(double degrees);
    // Degrees of the cycle; increasing it moves the bars along the orientation's direction (to
    // the right at orientation 0). At phase 0 a bright bar's middle lies on the centre.
    Grating& setPhase(double degrees);
    // Michelson contrast around the mean: each channel is mean x (1 + contrast x profile x
    // window), clipped to 0..1. A negative contrast swaps bright and dark.
    Grating& setContrast(double contrast);
    // The mean as intensities before gamma, the numbers one would give Color, and clipped to 0..1
    // as Color clips them.
    Grating& setMean(double grey);
    Grating& setMean(double red, double green, double blue);
    // Alpha, 0 (invisible) to 1 (opaque), clipped as Color clips it.
    Grating& setOpacity(double alpha);
    Grating& setProfile(Profile profile);
    // The window, with the parameter it keeps for that kind: the Gaussian's standard deviation
    // (default 32 pixels), or the width of the raised cosine's edge (default 32 pixels) inside a
    // circle as wide as the smaller side. Positive, in pixels or degrees.
    Grating& setWindow(Window window);
    Grating& setWindow(Window window, double parameter);
    Grating& setWindow(Window window, double parameter, DegreeUnit);

    // The centre, in canvas coordinates where integers name pixel centres (as drawPoint's do).
    Grating& centerAt(double x, double y);
    Grating& centerAt(const Point& centre);
    // The current canvas's centre (Canvas::getCenter) as it is now.
    Grating& centerAt();
    Grating& shift(double dx, double dy);

    // Draws on the current canvas. Pixel (i, j) belongs to the patch when x - width / 2 <= i <
    // x + width / 2 and y - height / 2 <= j < y + height / 2, (x, y) being the centre; its value
    // is computed at its centre, offset u = i - x, v = j - y from the patch's centre:
    //   s = u cos(orientation) - v sin(orientation)          (v grows downward)
    //   t = frequency x s - phase / 360                        (cycles)
    //   profile: sine cos(2 pi t); square +1 where t lies in [-1/4, 1/4) modulo 1, else -1
    //   window:  none 1; Gaussian exp(-(u^2 + v^2) / (2 sd^2)); raised cosine 1 within
    //            R - edge of the centre, 0 from R on, 0.5 + 0.5 cos(pi (r - R + edge) / edge) in
    //            between (r = sqrt(u^2 + v^2), R half the smaller side)
    //   channel = mean x (1 + contrast x profile x window), clipped to 0..1, then raised to
    //            1 / gamma of that channel as Color does (Color::setGamma in force when drawing)
    // The arithmetic is single precision: values agree with the same formula in double precision
    // within one level of 255, and square-wave edges fall on the same pixels except where an edge
    // passes within about 1e-5 cycle of a pixel centre. Translucent patches blend as every
    // drawing does. Raises Exception (Canvas, "API ERROR") when no canvas is open, (Canvas,
    // "ARGUMENT ERROR") for a size in degrees without a viewing geometry, and (Grating, "API
    // ERROR") when the context has no OpenGL 2.0 shaders; nothing is drawn then. The first draw
    // of each kind (profile, window, with or without gamma, grey or coloured) compiles its shader.
    void draw();

    double getWidth() const { return width_; }
    double getHeight() const { return height_; }
    bool sizeInDegrees() const { return sizeInDegrees_; }
    double getFrequency() const { return frequency_; }
    bool frequencyInDegrees() const { return frequencyInDegrees_; }
    double getOrientation() const { return orientation_; }
    double getPhase() const { return phase_; }
    double getContrast() const { return contrast_; }
    double getMeanRed() const { return mean_[0]; }
    double getMeanGreen() const { return mean_[1]; }
    double getMeanBlue() const { return mean_[2]; }
    double getOpacity() const { return opacity_; }
    Profile getProfile() const { return profile_; }
    Window getWindow() const { return window_; }
    // The parameter of the window in force (0 for none).
    double getWindowParameter() const;
    bool windowParameterInDegrees() const;
    // The centre given last; the canvas's centre (at each draw) until one is given.
    bool placed() const { return placed_; }
    Point getCenter() const { return centre_; }

private:
    friend void drawGratings(const Grating& look, std::span<const Point> centres, std::span<const double> orientations,
                             std::span<const double> phases, std::span<const double> contrasts);
    struct Setup;
    Setup prepare(bool array) const;
    void setUniforms(const Setup& setup) const;

    struct Length {
        double value;
        bool degrees;
    };
    Grating& setSizeIn(double width, double height, bool degrees);
    Grating& setFrequencyIn(double frequency, bool degrees);
    Grating& setWindowIn(Window window, double parameter, bool degrees);

    double width_ = 256.0;
    double height_ = 256.0;
    bool sizeInDegrees_ = false;
    double frequency_ = 1.0 / 32.0;
    bool frequencyInDegrees_ = false;
    double orientation_ = 0.0;
    double phase_ = 0.0;
    double contrast_ = 1.0;
    double mean_[3] = {0.5, 0.5, 0.5};
    double opacity_ = 1.0;
    Profile profile_ = sine;
    Window window_ = none;
    Length sd_{32.0, false};
    Length edge_{32.0, false};
    bool placed_ = false;
    Point centre_;
};

// A grating under a Gaussian window: 256 x 256 pixels with a standard deviation of 32 pixels,
// otherwise as Grating.
class Gabor : public Grating {
public:
    Gabor();
};

// An element array: gratings that look like `look` (size, frequency, profile, window, mean,
// opacity) but each with its own centre, orientation, phase and contrast, drawn in one call, later
// elements over earlier ones. Element k is exactly the patch look would draw with those four set.
// The spans must be equally long and their values finite, or Exception (Grating, "ARGUMENT
// ERROR") is raised before anything is drawn; the other errors are those of Grating::draw.
void drawGratings(const Grating& look, std::span<const Point> centres, std::span<const double> orientations,
                  std::span<const double> phases, std::span<const double> contrasts);

} // namespace Lumidraft
