/*
 * Draws gratings, square-wave or sine, windowed by a Gaussian, a raised cosine or nothing. It
 * draws them one at a time (Grating::draw) or as element arrays (drawGratings). The setters check
 * each value and store it, with a flag for values given in degrees. prepare then turns these
 * values into pixels, reads the gamma and chooses a shader variant. That variant's GLSL 1.10
 * program comes from the shader context under a key from programKey. setUniforms loads the values
 * every patch shares. A single patch sends its centre, wave and amplitude as uniforms and draws
 * one quad. An element array packs these values into the attributes of each element's four corners
 * and draws every quad with one glDrawArrays.
 */
#include "stimuli/grating.h"

#include "canvas/active_canvas.h"
#include "core/exception.h"
#include "geometry/color.h"
#include "stimuli/shader_context.h"
#include "stimuli/stimulus_math.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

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
    // NaN and infinity fail isfinite, so only finite values of 0 or more pass.
    if (!std::isfinite(v) || v < 0.0)
        refuse(message);
}

double clip01(double v)
{
    // Callers reject non-finite values before this, so it only clamps: 1.3 becomes 1 and -0.2
    // becomes 0.
    return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
}

// Uniforms, in the order the program looks them up.
enum Uniform { uToClip, uCentre, uWave, uMean, uAmplitude, uWindow, uExponent };

// An element array carries each element's centre, phase and amplitude as vertex attributes, the
// same at its four corners; a single grating has them as uniforms.
const char* const vertexBody = R"(
uniform vec2 toClip;
#if ARRAY
attribute vec2 elementCentre;
attribute vec3 elementWave;
attribute vec3 elementAmplitude;
varying vec2 centre;
varying vec3 wave;
varying vec3 amplitude;
#endif
void main()
{
#if ARRAY
    centre = elementCentre;
    wave = elementWave;
    amplitude = elementAmplitude;
#endif
    gl_Position = vec4(gl_Vertex.x * toClip.x - 1.0, 1.0 - gl_Vertex.y * toClip.y, 0.0, 1.0);
}
)";

// Generic attribute indices of the element arrays (0 is the position).
enum Attribute : GLuint { aCentre = 1, aWave = 2, aAmplitude = 3 };

// p is the pixel centre's offset from the patch's centre in window coordinates (y upward), so the
// phase t = p . (f cos, f sin) + offset. The square wave's quarter-cycle shift is folded into the
// offset: bright where fract(t) < 1/2. The cosine of a phase already reduced to one cycle is a
// polynomial in (t - 1/2)^2 (fitted to cos(2 pi x) on [-1/2, 1/2], error below 1e-6): the
// driver's cos would reduce the argument again, which on a software renderer is most of the
// patch's cost. The amplitude is mean x contrast; a grey patch (one mean, one gamma for all
// channels) is computed once, not per channel.
const char* const fragmentBody = R"(
#if ARRAY
varying vec2 centre;
varying vec3 wave;
varying vec3 amplitude;
#else
uniform vec2 centre;
uniform vec3 wave;
uniform vec3 amplitude;
#endif
uniform vec4 mean;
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

// Each field becomes one preprocessor define of the shader. window is the Window value, and the
// fragment shader's WINDOW tests it against 1 (Gaussian) and 2 (raised cosine).
struct Variant {
    bool square;
    int window;
    bool gamma;
    bool grey;
    bool array;
};

detail::ShaderSource gratingSource(const Variant& v)
{
    // Bools pass through the int parameter, so they become 0 or 1 in the define.
    const auto define = [](const char* name, int value) {
        return std::string("#define ") + name + " " + std::to_string(value) + "\n";
    };
    const std::string defines = "#version 110\n" + define("SQUARE", v.square) + define("WINDOW", v.window) +
                                define("GAMMA", v.gamma) + define("GREY", v.grey) + define("ARRAY", v.array);
    // The uniform names are listed in the order of the Uniform enum, which the draws use to index
    // program.uniforms. The attribute names are bound to indices 1 to 3, leaving 0 for the
    // position.
    return {defines + vertexBody,
            defines + fragmentBody,
            {"toClip", "centre", "wave", "mean", "amplitude", "window", "exponent"},
            {{aCentre, "elementCentre"}, {aWave, "elementWave"}, {aAmplitude, "elementAmplitude"}}};
}

// Keys of the programs in the shader context: 0x100 and up are the gratings'.
int programKey(const Variant& v)
{
    // The fields fill separate bit ranges: window*4 is at most 8, so window plus gamma plus grey
    // stay below 16. An array, sine, Gaussian, no-gamma, grey variant gets 0x100+32+4+1 = 0x125.
    // The largest key is 0x13B, below the dots' 0x200.
    return 0x100 + (v.array ? 32 : 0) + (v.square ? 16 : 0) + v.window * 4 + (v.gamma ? 2 : 0) + (v.grey ? 1 : 0);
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

// A Gabor is a Grating whose window starts out Gaussian.
Gabor::Gabor()
{
    setWindow(gaussian);
}

// Both sizes are checked before either is stored, so a refusal leaves the grating unchanged.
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
    // A frequency of 0 makes the wave's x and y zero, so the phase is the same at every pixel and
    // the patch has one level.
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
    // All three components are checked before any is stored. Each is then clamped into [0, 1].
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
    // This rejects values cast into Profile from outside its two named cases.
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
    // The negated comparison rejects 0 as well as negatives.
    if (!std::isfinite(parameter) || !(parameter > 0.0))
        refuse("A window's parameter must be a positive number.");
    // sd_ and edge_ are kept apart, so switching between the two windows keeps each one's own
    // parameter.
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
    // Returns the parameter of the current window, or 0 when there is none.
    return window_ == gaussian ? sd_.value : window_ == raisedCosine ? edge_.value : 0.0;
}

bool Grating::windowParameterInDegrees() const
{
    // Returns false for no window, since the && then fails.
    return window_ == gaussian ? sd_.degrees : window_ == raisedCosine && edge_.degrees;
}

Grating& Grating::centerAt(double x, double y)
{
    requireFinite(x, "A grating's centre must be finite.");
    requireFinite(y, "A grating's centre must be finite.");
    centre_ = Point(x, y);
    // Until a centre is set, draws use the canvas centre as it is when they run.
    placed_ = true;
    return *this;
}

Grating& Grating::centerAt(const Point& centre) { return centerAt(centre.x, centre.y); }

Grating& Grating::centerAt() { return centerAt(ActiveCanvas::getCenterX(), ActiveCanvas::getCenterY()); }

Grating& Grating::shift(double dx, double dy)
{
    requireFinite(dx, "A grating's shift must be finite.");
    requireFinite(dy, "A grating's shift must be finite.");
    // Shifting an unplaced grating starts from the canvas centre. After that the centre is fixed,
    // because centerAt sets placed_.
    const Point from = placed_ ? centre_ : Point(ActiveCanvas::getCenterX(), ActiveCanvas::getCenterY());
    return centerAt(from.x + dx, from.y + dy);
}

// Everything a draw needs, in pixels, with the program for it made.
struct Grating::Setup {
    int canvasWidth = 0, canvasHeight = 0;
    double width = 0, height = 0, frequency = 0;
    bool square = false;
    // The meaning depends on the window. For Gaussian, windowA is log2(e)/(2 sd²). For raised
    // cosine, windowA is the radius where the taper starts and windowB is 1/edge.
    double windowA = 0, windowB = 0;
    double exponents[3] = {1, 1, 1};
    detail::ShaderContext* context = nullptr;
    const detail::ShaderProgram* program = nullptr;

    // The pixels a patch centred at `at` covers, kept within a pixel of the canvas so that the
    // corners stay small numbers; false when there are none.
    bool block(const Point& at, double& left, double& top, double& right, double& bottom) const
    {
        const detail::PixelSpan across = detail::pixelSpan(at.x, width);
        const detail::PixelSpan down = detail::pixelSpan(at.y, height);
        // Clamping to one pixel beyond the canvas edges changes no covered canvas pixel. A patch
        // wholly off the canvas gives left >= right or top >= bottom.
        left = std::max(across.first, -1.0), right = std::min(across.end, canvasWidth + 1.0);
        top = std::max(down.first, -1.0), bottom = std::min(down.end, canvasHeight + 1.0);
        return left < right && top < bottom;
    }
    // The phase t = p . (wave x, wave y) + wave z of an orientation and phase.
    void wave(double orientation, double phase, double out[3]) const
    {
        double c = 0.0, s = 0.0;
        detail::cosSinDegrees(orientation, c, s);
        // Orientation 0 gives (f, 0): the phase changes only along x, so the bars are vertical.
        out[0] = frequency * c;
        out[1] = frequency * s;
        // The phase in degrees becomes a fraction of a cycle, negated. For a square profile the
        // quarter cycle is added here, so the shader's t < 0.5 test gives the bright half.
        out[2] = detail::fractionOf(-phase / 360.0 + (square ? 0.25 : 0.0));
    }
};

Grating::Setup Grating::prepare(bool array) const
{
    Setup setup;
    setup.canvasWidth = ActiveCanvas::getWidth(); // raises when no canvas is open
    setup.canvasHeight = ActiveCanvas::getHeight();
    const Canvas& canvas = *ActiveCanvas::currentCanvas();

    PixelsPerDegree scale{1.0, 1.0};
    // pixelsPerDegree is called only when some value is given in degrees. Otherwise scale stays 1
    // and is never used.
    if (sizeInDegrees_ || frequencyInDegrees_ || (window_ == gaussian && sd_.degrees) ||
        (window_ == raisedCosine && edge_.degrees))
        scale = canvas.pixelsPerDegree();
    setup.width = sizeInDegrees_ ? width_ * scale.horizontal : width_;
    setup.height = sizeInDegrees_ ? height_ * scale.vertical : height_;
    setup.frequency = frequencyInDegrees_ ? frequency_ / scale.horizontal : frequency_;
    // Both window parameters are converted with the horizontal scale only.
    const double sd = sd_.degrees ? sd_.value * scale.horizontal : sd_.value;
    const double edge = edge_.degrees ? edge_.value * scale.horizontal : edge_.value;
    // A huge value in degrees times the scale can overflow to infinity, so this check comes after
    // the conversion.
    if (!std::isfinite(setup.width) || !std::isfinite(setup.height) || !std::isfinite(setup.frequency) ||
        !std::isfinite(sd) || !std::isfinite(edge))
        refuse("A grating in degrees is too large for this viewing geometry.");
    setup.square = profile_ == square;
    if (window_ == gaussian) {
        // With sd = 2 px, windowA = 1.4427/8 ≈ 0.180. At radius 2 the shader gives exp2(-4 ×
        // 0.180) ≈ 0.607, which is e^(-1/2).
        setup.windowA = 1.4426950408889634 / (2.0 * sd * sd); // log2(e) / (2 sd^2), for exp2
    } else if (window_ == raisedCosine) {
        // For a 100 × 60 patch with edge 10, windowA = 30 - 10 = 20 and windowB = 0.1. w is 1 out
        // to radius 20 and falls to 0 at radius 30. An edge wider than half the smaller side makes
        // windowA negative, and then even the centre is dimmed.
        setup.windowA = std::min(setup.width, setup.height) / 2.0 - edge;
        setup.windowB = 1.0 / edge;
    }

    double gammas[3];
    Color::getGamma(gammas[0], gammas[1], gammas[2]);
    for (int k = 0; k < 3; ++k)
        setup.exponents[k] = 1.0 / gammas[k]; // exactly as Color computes them
    const double* e = setup.exponents;
    // The pow variant is chosen only when some channel's exponent differs from 1.
    const bool gamma = e[0] != 1.0 || e[1] != 1.0 || e[2] != 1.0;
    // The grey variant computes only the red channel. It therefore needs equal means and equal
    // exponents in all three channels.
    const bool grey = mean_[0] == mean_[1] && mean_[1] == mean_[2] && e[0] == e[1] && e[1] == e[2];
    const Variant variant{setup.square, window_, gamma, grey, array};

    setup.context = &detail::ShaderContext::current(typeid(Grating));
    setup.program =
        &setup.context->program(programKey(variant), [&] { return gratingSource(variant); }, typeid(Grating));
    return setup;
}

// Loads the uniforms shared by draw and drawGratings. Callers set the centre, wave and amplitude
// themselves.
void Grating::setUniforms(const Setup& setup) const
{
    const detail::ShaderFunctions& gl = setup.context->gl();
    const auto& u = setup.program->uniforms;
    gl.uniform2f(u[uToClip], static_cast<GLfloat>(2.0 / setup.canvasWidth),
                 static_cast<GLfloat>(2.0 / setup.canvasHeight));
    // The mean's fourth component is the opacity, and the shader writes it as the alpha of every
    // fragment.
    gl.uniform4f(u[uMean], toFloat(mean_[0]), toFloat(mean_[1]), toFloat(mean_[2]), toFloat(opacity_));
    gl.uniform2f(u[uWindow], toFloat(setup.windowA), toFloat(setup.windowB));
    gl.uniform3f(u[uExponent], toFloat(setup.exponents[0]), toFloat(setup.exponents[1]),
                 toFloat(setup.exponents[2]));
}

void Grating::draw()
{
    // prepare comes first, so a draw with no canvas open raises before the centre is read from the
    // canvas.
    const Setup setup = prepare(false);
    const Point at = placed_ ? centre_ : Point(ActiveCanvas::getCenterX(), ActiveCanvas::getCenterY());
    double left, top, right, bottom;
    if (!setup.block(at, left, top, right, bottom))
        return;
    double wave[3];
    setup.wave(orientation_, phase_, wave);

    const detail::ShaderFunctions& gl = setup.context->gl();
    const auto& u = setup.program->uniforms;
    // The draw state is asked to blend only when the opacity is below 1.
    detail::StimulusDrawState state(*setup.context, *setup.program, opacity_ < 1.0);
    setUniforms(setup);
    // The centre is moved to window coordinates with y upward and pixel centres at .5, as in
    // gl_FragCoord. With canvas height 600 and at.y = 100, y becomes 600 - 100.5 = 499.5.
    gl.uniform2f(u[uCentre], toFloat(at.x + 0.5), toFloat(setup.canvasHeight - (at.y + 0.5)));
    gl.uniform3f(u[uWave], toFloat(wave[0]), toFloat(wave[1]), toFloat(wave[2]));
    // The amplitude is mean × contrast per channel. A negative contrast is finite, so it is
    // accepted, and it flips the profile's sign.
    gl.uniform3f(u[uAmplitude], toFloat(mean_[0] * contrast_), toFloat(mean_[1] * contrast_),
                 toFloat(mean_[2] * contrast_));
    // Corners on pixel edges, so no pixel centre lies on the outline.
    glBegin(GL_QUADS);
    glVertex2d(left, top);
    glVertex2d(right, top);
    glVertex2d(right, bottom);
    glVertex2d(left, bottom);
    glEnd();
}

void drawGratings(const Grating& look, std::span<const Point> centres, std::span<const double> orientations,
                  std::span<const double> phases, std::span<const double> contrasts)
{
    const std::size_t count = centres.size();
    // The data pointers are tested only when count > 0, so empty spans with no data are accepted.
    if ((count > 0 && (!centres.data() || !orientations.data() || !phases.data() || !contrasts.data())) ||
        orientations.size() != count || phases.size() != count || contrasts.size() != count)
        refuse("An element array needs as many orientations, phases and contrasts as centres.");
    for (std::size_t k = 0; k < count; ++k)
        if (!std::isfinite(centres[k].x) || !std::isfinite(centres[k].y) || !std::isfinite(orientations[k]) ||
            !std::isfinite(phases[k]) || !std::isfinite(contrasts[k]))
            refuse("An element array's centres, orientations, phases and contrasts must be finite.");
    // prepare runs only after every element has been checked, so a refused array never reaches the
    // shader context.
    const Grating::Setup setup = look.prepare(true);

    // Four corners an element, each: corner x, y; centre x, y; wave x, y, z; amplitude r, g, b.
    constexpr std::size_t floats = 10;
    // This static buffer only grows and is reused between calls, so repeated arrays of the same
    // size allocate nothing.
    static std::vector<float> vertices;
    if (vertices.size() < count * 4 * floats)
        vertices.resize(count * 4 * floats);
    std::size_t used = 0;
    for (std::size_t k = 0; k < count; ++k) {
        double left, top, right, bottom;
        // Elements with no pixels on the canvas write no vertices, so used counts only the kept
        // corners.
        if (!setup.block(centres[k], left, top, right, bottom))
            continue;
        double wave[3];
        setup.wave(orientations[k], phases[k], wave);
        // The eight values fill floats 2 to 9 of each corner, matching the attribute offsets 2, 4
        // and 7 used below.
        const float shared[8] = {toFloat(centres[k].x + 0.5), toFloat(setup.canvasHeight - (centres[k].y + 0.5)),
                                 toFloat(wave[0]), toFloat(wave[1]), toFloat(wave[2]),
                                 toFloat(look.mean_[0] * contrasts[k]), toFloat(look.mean_[1] * contrasts[k]),
                                 toFloat(look.mean_[2] * contrasts[k])};
        const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
        for (const auto& corner : corners) {
            float* v = vertices.data() + used++ * floats;
            v[0] = static_cast<float>(corner[0]);
            v[1] = static_cast<float>(corner[1]);
            std::copy(shared, shared + 8, v + 2);
        }
    }
    if (used == 0)
        return;

    detail::ShaderContext& context = *setup.context;
    const detail::ShaderFunctions& gl = context.gl();
    detail::StimulusDrawState state(context, *setup.program, look.opacity_ < 1.0);
    look.setUniforms(setup);
    context.bindVertices(used * floats * sizeof(float));
    context.writeVertices(0, vertices.data(), used * floats * sizeof(float));
    const auto stride = static_cast<GLsizei>(floats * sizeof(float));
    // Turns a float offset within a vertex into a byte offset into the bound vertex buffer.
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset * sizeof(float)); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, stride, nullptr);
    gl.vertexAttribPointer(aCentre, 2, GL_FLOAT, GL_FALSE, stride, at(2));
    gl.vertexAttribPointer(aWave, 3, GL_FLOAT, GL_FALSE, stride, at(4));
    gl.vertexAttribPointer(aAmplitude, 3, GL_FLOAT, GL_FALSE, stride, at(7));
    for (GLuint index : {aCentre, aWave, aAmplitude})
        gl.enableVertexAttribArray(index);
    // used counts vertices, four per kept element, so GL_QUADS draws one quad per element.
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(used));
    for (GLuint index : {aCentre, aWave, aAmplitude})
        gl.disableVertexAttribArray(index);
    glDisableClientState(GL_VERTEX_ARRAY);
    context.unbindVertices();
}

} // namespace Lumidraft
