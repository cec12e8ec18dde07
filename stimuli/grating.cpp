#include "stimuli/grating.h"

#include "app/exception.h"
#include "canvas/active_canvas.h"
#include "geometry/color.h"
#include "stimuli/shader_context.h"
#include "stimuli/stimulus_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <typeinfo>

namespace Lumidraft {

namespace {

[[noreturn]] void refuse(const char* message)
{
    throw Exception(typeid(Grating), "ARGUMENT ERROR", message);
}

void requireFinite(double v, const char* message)
{
    if (!std::isfinite(v))
        refuse(message);
}

void requireNotNegative(double v, const char* message)
{
    if (!std::isfinite(v) || v < 0.0)
        refuse(message);
}

double clip01(double v)
{
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// Uniforms, in the order the program looks them up.
enum Uniform { uToClip, uCentre, uWave, uMean, uAmplitude, uWindow, uExponent };

const char* const vertexSource = R"(#version 110
uniform vec2 toClip;
void main()
{
    gl_Position = vec4(gl_Vertex.x * toClip.x - 1.0, 1.0 - gl_Vertex.y * toClip.y, 0.0, 1.0);
}
)";

// p is the pixel centre's offset from the patch's centre in window coordinates (y upward), so the
// phase t = p . (f cos, f sin) + offset. The square wave's quarter-cycle shift is folded into the
// offset: bright where fract(t) < 1/2. The cosine of a phase already reduced to one cycle is a
// polynomial in (t - 1/2)^2 (fitted to cos(2 pi x) on [-1/2, 1/2], error below 1e-6): the
// driver's cos would reduce the argument again, which on a software renderer is most of the
// patch's cost. The amplitude is mean x contrast; a grey patch (one mean, one gamma for all
// channels) is computed once, not per channel.
const char* const fragmentBody = R"(
uniform vec2 centre;
uniform vec3 wave;
uniform vec4 mean;
uniform vec3 amplitude;
uniform vec2 window;
uniform vec3 exponent;
void main()
{
    vec2 p = gl_FragCoord.xy - centre;
    float t = fract(dot(p, wave.xy) + wave.z);
#if SQUARE
    float profile = t < 0.5 ? 1.0 : -1.0;
#else
    float x = t - 0.5;
    float u = x * x;
    float profile = -(0.999999228192548 + u * (-19.738983054931204 + u * (64.92873878855777 +
        u * (-85.27250890119156 + u * (58.794488056238116 - u * 21.07743764571741)))));
#endif
#if WINDOW == 1
    float w = exp2(-dot(p, p) * window.x);
#elif WINDOW == 2
    float w = 0.5 + 0.5 * cos(3.141592653589793 * clamp((length(p) - window.x) * window.y, 0.0, 1.0));
#else
    float w = 1.0;
#endif
#if GREY
    float level = clamp(mean.r + amplitude.r * (profile * w), 0.0, 1.0);
#if GAMMA
    level = pow(level, exponent.r);
#endif
    gl_FragColor = vec4(level, level, level, mean.a);
#else
    vec3 level = clamp(mean.rgb + amplitude * (profile * w), 0.0, 1.0);
#if GAMMA
    level = pow(level, exponent);
#endif
    gl_FragColor = vec4(level, mean.a);
#endif
}
)";

struct Variant {
    bool square;
    int window;
    bool gamma;
    bool grey;
};

detail::ShaderSource gratingSource(const Variant& v)
{
    const auto define = [](const char* name, int value) {
        return std::string("#define ") + name + " " + std::to_string(value) + "\n";
    };
    std::string fragment = "#version 110\n" + define("SQUARE", v.square) + define("WINDOW", v.window) +
                           define("GAMMA", v.gamma) + define("GREY", v.grey) + fragmentBody;
    return {vertexSource, std::move(fragment), {"toClip", "centre", "wave", "mean", "amplitude", "window", "exponent"}};
}

// Keys of the programs in the shader context: 0x100 and up are the gratings'.
int programKey(const Variant& v)
{
    return 0x100 + (v.square ? 16 : 0) + v.window * 4 + (v.gamma ? 2 : 0) + (v.grey ? 1 : 0);
}

float toFloat(double v)
{
    // Beyond float's range a window is flat or a point; the largest float keeps the arithmetic
    // finite (0 x it is 0, where infinity would give NaN).
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}

} // namespace

Grating::Grating() = default;

Gabor::Gabor()
{
    setWindow(gaussian);
}

Grating& Grating::setSizeIn(double width, double height, bool degrees)
{
    requireNotNegative(width, "A grating's size must be a number of 0 or more.");
    requireNotNegative(height, "A grating's size must be a number of 0 or more.");
    width_ = width;
    height_ = height;
    sizeInDegrees_ = degrees;
    return *this;
}

Grating& Grating::setSize(double side) { return setSizeIn(side, side, false); }
Grating& Grating::setSize(double width, double height) { return setSizeIn(width, height, false); }
Grating& Grating::setSize(double side, DegreeUnit) { return setSizeIn(side, side, true); }
Grating& Grating::setSize(double width, double height, DegreeUnit) { return setSizeIn(width, height, true); }

Grating& Grating::setFrequencyIn(double frequency, bool degrees)
{
    requireNotNegative(frequency, "A grating's spatial frequency must be a number of 0 or more.");
    frequency_ = frequency;
    frequencyInDegrees_ = degrees;
    return *this;
}

Grating& Grating::setFrequency(double cyclesPerPixel) { return setFrequencyIn(cyclesPerPixel, false); }
Grating& Grating::setFrequency(double cyclesPerDegree, DegreeUnit) { return setFrequencyIn(cyclesPerDegree, true); }

Grating& Grating::setOrientation(double degrees)
{
    requireFinite(degrees, "A grating's orientation must be a finite number.");
    orientation_ = degrees;
    return *this;
}

Grating& Grating::setPhase(double degrees)
{
    requireFinite(degrees, "A grating's phase must be a finite number.");
    phase_ = degrees;
    return *this;
}

Grating& Grating::setContrast(double contrast)
{
    requireFinite(contrast, "A grating's contrast must be a finite number.");
    contrast_ = contrast;
    return *this;
}

Grating& Grating::setMean(double grey) { return setMean(grey, grey, grey); }

Grating& Grating::setMean(double red, double green, double blue)
{
    for (double v : {red, green, blue})
        requireFinite(v, "A grating's mean must be finite.");
    mean_[0] = clip01(red);
    mean_[1] = clip01(green);
    mean_[2] = clip01(blue);
    return *this;
}

Grating& Grating::setOpacity(double alpha)
{
    requireFinite(alpha, "A grating's opacity must be a finite number.");
    opacity_ = clip01(alpha);
    return *this;
}

Grating& Grating::setProfile(Profile profile)
{
    if (profile != sine && profile != square)
        refuse("A grating's profile is sine or square.");
    profile_ = profile;
    return *this;
}

Grating& Grating::setWindow(Window window)
{
    if (window != none && window != gaussian && window != raisedCosine)
        refuse("A grating's window is none, gaussian or raisedCosine.");
    window_ = window;
    return *this;
}

Grating& Grating::setWindowIn(Window window, double parameter, bool degrees)
{
    if (window != gaussian && window != raisedCosine)
        refuse("Only a Gaussian or raised-cosine window takes a parameter.");
    if (!std::isfinite(parameter) || !(parameter > 0.0))
        refuse("A window's parameter must be a positive number.");
    window_ = window;
    (window == gaussian ? sd_ : edge_) = {parameter, degrees};
    return *this;
}

Grating& Grating::setWindow(Window window, double parameter) { return setWindowIn(window, parameter, false); }
Grating& Grating::setWindow(Window window, double parameter, DegreeUnit)
{
    return setWindowIn(window, parameter, true);
}

double Grating::getWindowParameter() const
{
    return window_ == gaussian ? sd_.value : window_ == raisedCosine ? edge_.value : 0.0;
}

bool Grating::windowParameterInDegrees() const
{
    return window_ == gaussian ? sd_.degrees : window_ == raisedCosine && edge_.degrees;
}

Grating& Grating::centerAt(double x, double y)
{
    requireFinite(x, "A grating's centre must be finite.");
    requireFinite(y, "A grating's centre must be finite.");
    centre_ = Point(x, y);
    placed_ = true;
    return *this;
}

Grating& Grating::centerAt(const Point& centre) { return centerAt(centre.x, centre.y); }

Grating& Grating::centerAt() { return centerAt(ActiveCanvas::getCenterX(), ActiveCanvas::getCenterY()); }

Grating& Grating::shift(double dx, double dy)
{
    requireFinite(dx, "A grating's shift must be finite.");
    requireFinite(dy, "A grating's shift must be finite.");
    const Point from = placed_ ? centre_ : Point(ActiveCanvas::getCenterX(), ActiveCanvas::getCenterY());
    return centerAt(from.x + dx, from.y + dy);
}

void Grating::draw()
{
    const int canvasWidth = ActiveCanvas::getWidth(); // raises when no canvas is open
    const int canvasHeight = ActiveCanvas::getHeight();
    const Canvas& canvas = *ActiveCanvas::currentCanvas();

    // Everything in pixels.
    PixelsPerDegree scale{1.0, 1.0};
    if (sizeInDegrees_ || frequencyInDegrees_ || (window_ == gaussian && sd_.degrees) ||
        (window_ == raisedCosine && edge_.degrees))
        scale = canvas.pixelsPerDegree();
    const double width = sizeInDegrees_ ? width_ * scale.horizontal : width_;
    const double height = sizeInDegrees_ ? height_ * scale.vertical : height_;
    const double frequency = frequencyInDegrees_ ? frequency_ / scale.horizontal : frequency_;
    const double sd = sd_.degrees ? sd_.value * scale.horizontal : sd_.value;
    const double edge = edge_.degrees ? edge_.value * scale.horizontal : edge_.value;
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(frequency) || !std::isfinite(sd) ||
        !std::isfinite(edge))
        refuse("A grating in degrees is too large for this viewing geometry.");
    const Point at = placed_ ? centre_ : Point(canvas.getCenterX(), canvas.getCenterY());

    const bool isSquare = profile_ == square;
    double gammas[3];
    Color::getGamma(gammas[0], gammas[1], gammas[2]);
    // The exponents exactly as Color computes them.
    const double exponents[3] = {1.0 / gammas[0], 1.0 / gammas[1], 1.0 / gammas[2]};
    const bool gamma = exponents[0] != 1.0 || exponents[1] != 1.0 || exponents[2] != 1.0;

    const bool grey = mean_[0] == mean_[1] && mean_[1] == mean_[2] && exponents[0] == exponents[1] &&
                      exponents[1] == exponents[2];
    const Variant variant{isSquare, window_, gamma, grey};

    detail::ShaderContext& context = detail::ShaderContext::current(typeid(Grating));
    const detail::ShaderProgram& program =
        context.program(programKey(variant), [&] { return gratingSource(variant); }, typeid(Grating));

    // The pixels covered, kept within a pixel of the canvas so that the corners stay small numbers.
    const detail::PixelSpan across = detail::pixelSpan(at.x, width);
    const detail::PixelSpan down = detail::pixelSpan(at.y, height);
    const double left = std::max(across.first, -1.0), right = std::min(across.end, canvasWidth + 1.0);
    const double top = std::max(down.first, -1.0), bottom = std::min(down.end, canvasHeight + 1.0);
    if (!(left < right) || !(top < bottom))
        return;

    double c = 0.0, s = 0.0;
    detail::cosSinDegrees(orientation_, c, s);
    const double offset = detail::fractionOf(-phase_ / 360.0 + (isSquare ? 0.25 : 0.0));
    double windowA = 0.0, windowB = 0.0;
    if (window_ == gaussian) {
        windowA = 1.4426950408889634 / (2.0 * sd * sd); // log2(e) / (2 sd^2), for exp2
    } else if (window_ == raisedCosine) {
        windowA = std::min(width, height) / 2.0 - edge;
        windowB = 1.0 / edge;
    }

    const detail::ShaderFunctions& gl = context.gl();
    const auto& u = program.uniforms;
    detail::StimulusDrawState state(context, program, opacity_ < 1.0);
    gl.uniform2f(u[uToClip], static_cast<GLfloat>(2.0 / canvasWidth), static_cast<GLfloat>(2.0 / canvasHeight));
    gl.uniform2f(u[uCentre], toFloat(at.x + 0.5), toFloat(canvasHeight - (at.y + 0.5)));
    gl.uniform3f(u[uWave], toFloat(frequency * c), toFloat(frequency * s), toFloat(offset));
    gl.uniform4f(u[uMean], toFloat(mean_[0]), toFloat(mean_[1]), toFloat(mean_[2]), toFloat(opacity_));
    gl.uniform3f(u[uAmplitude], toFloat(mean_[0] * contrast_), toFloat(mean_[1] * contrast_),
                 toFloat(mean_[2] * contrast_));
    gl.uniform2f(u[uWindow], toFloat(windowA), toFloat(windowB));
    gl.uniform3f(u[uExponent], toFloat(exponents[0]), toFloat(exponents[1]), toFloat(exponents[2]));
    // Corners on pixel edges, so no pixel centre lies on the outline.
    glBegin(GL_QUADS);
    glVertex2d(left, top);
    glVertex2d(right, top);
    glVertex2d(right, bottom);
    glVertex2d(left, bottom);
    glEnd();
}

} // namespace Lumidraft
