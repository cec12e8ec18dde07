// Each dot is one wide point covering whole pixels, its edges on pixel boundaries, as wide as the
// dot can cover; the fragment shader keeps exactly the pixels the coverage rule names (no test at
// all where the point is the dot). Dots too wide for the context's points, or whose point centre
// is off the canvas (a point whose centre is clipped vanishes whole), are drawn as quads instead,
// in runs that keep the drawing order.
#include "stimuli/dots.h"

#include "canvas/active_canvas.h"
#include "core/exception.h"
#include "stimuli/shader_context.h"
#include "stimuli/stimulus_math.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

namespace Lumidraft {

namespace {

[[noreturn]] void refuse(const std::string& message)
{
    throw Exception(typeid(Canvas), "ARGUMENT ERROR", message);
}

enum Uniform { uToClip, uCanvasHeight, uHalfSize, uRadiusSquared, uColor };

// Fragment tests: none (the point is the dot), the square's, the circle's.
enum Test { exactSprite = 0, squareTest = 1, roundTest = 2 };

// The colour comes from a uniform when all dots share it: one varying less for the renderer to
// carry to every fragment.
const char* const vertexBody = R"(
uniform vec2 toClip;
varying vec2 centre;
void main()
{
    centre = gl_MultiTexCoord0.xy;
#if EACH_OWN
    gl_FrontColor = gl_Color;
#endif
    gl_Position = vec4(gl_Vertex.x * toClip.x - 1.0, 1.0 - gl_Vertex.y * toClip.y, 0.0, 1.0);
}
)";

// `centre` is the dot's centre in canvas coordinates of pixel edges (x + 0.5, y + 0.5); the pixel
// centre is brought to the same coordinates (y downward) before the offset is taken.
const char* const fragmentBody = R"(
uniform float canvasHeight;
uniform float halfSize;
uniform float radiusSquared;
uniform vec4 color;
varying vec2 centre;
void main()
{
#if TEST != 0
    vec2 d = vec2(gl_FragCoord.x, canvasHeight - gl_FragCoord.y) - centre;
#if TEST == 1
    if (d.x < -halfSize || d.x >= halfSize || d.y < -halfSize || d.y >= halfSize)
        discard;
#else
    if (dot(d, d) >= radiusSquared)
        discard;
#endif
#endif
#if EACH_OWN
    gl_FragColor = gl_Color;
#else
    gl_FragColor = color;
#endif
}
)";

detail::ShaderSource dotSource(Test test, bool eachOwn)
{
    const std::string defines = "#version 110\n#define TEST " + std::to_string(int(test)) + "\n#define EACH_OWN " +
                                std::to_string(eachOwn ? 1 : 0) + "\n";
    return {defines + vertexBody, defines + fragmentBody,
            {"toClip", "canvasHeight", "halfSize", "radiusSquared", "color"}};
}

// Keys of the programs in the shader context: 0x200 and up are the dots'.
int programKey(Test test, bool eachOwn) { return 0x200 + int(test) * 2 + (eachOwn ? 1 : 0); }

struct Run {
    GLenum mode;
    GLint first;
    GLsizei count;
};

// Kept between draws, so a dot field drawn every frame allocates nothing once it has been drawn.
// Room is made for the worst case (every dot a quad) before the dots are written.
struct Batch {
    std::vector<float> vertices; // x, y of a point centre or quad corner; then the dot's centre
    std::vector<float> colors;   // r, g, b, a per vertex, when each dot has its own colour
    std::vector<Run> runs;
    std::size_t used = 0; // vertices written
    std::size_t stride = 4; // floats a vertex: 2 when the fragments need not know the centre

    void start(std::size_t dots, bool eachOwn, bool centres)
    {
        stride = centres ? 4 : 2;
        if (vertices.size() < dots * 16)
            vertices.resize(dots * 16);
        if (eachOwn && colors.size() < dots * 16)
            colors.resize(dots * 16);
        runs.clear();
        used = 0;
    }
    void vertex(float x, float y, float cx, float cy, const Color* c)
    {
        float* v = vertices.data() + used * stride;
        v[0] = x, v[1] = y;
        if (stride == 4)
            v[2] = cx, v[3] = cy;
        if (c) {
            float* k = colors.data() + used * 4;
            k[0] = static_cast<float>(c->r), k[1] = static_cast<float>(c->g), k[2] = static_cast<float>(c->b),
            k[3] = static_cast<float>(c->a);
        }
        ++used;
    }
    void add(GLenum mode, GLsizei vertexCount)
    {
        const GLint first = static_cast<GLint>(used) - vertexCount;
        if (!runs.empty() && runs.back().mode == mode)
            runs.back().count += vertexCount;
        else
            runs.push_back({mode, first, vertexCount});
    }
};

Batch& batch()
{
    static Batch instance;
    return instance;
}

bool finite(const Color& c)
{
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

// Positions come from `at(k)`, giving the x and y of dot k.
template <typename At>
void drawBatch(std::size_t count, At at, double size, const Color* colors, bool eachOwn, DotShape shape)
{
    const int canvasWidth = ActiveCanvas::getWidth(); // raises when no canvas is open
    const int canvasHeight = ActiveCanvas::getHeight();
    if (!std::isfinite(size) || size < 0.0)
        refuse("A dot's size must be a number of 0 or more.");
    if (shape != DotShape::square && shape != DotShape::round)
        refuse("A dot is square or round.");
    bool opaque = true;
    for (std::size_t k = 0; k < count; ++k) {
        const auto [x, y] = at(k);
        if (!std::isfinite(x) || !std::isfinite(y))
            refuse("Dot " + std::to_string(k) + " has a position that is not a finite number.");
    }
    for (std::size_t k = 0; k < (eachOwn ? count : 1); ++k) {
        if (!finite(colors[k]))
            refuse("Dot colours must have finite components.");
        opaque = opaque && colors[k].a >= 1.0;
    }

    // Every dot's pixels lie in the S x S block from its first column and row: a half-open
    // interval of length `size` holds at most ceil(size) integers.
    const double side = std::ceil(size);
    // The point is the dot itself, with no test per pixel, for a square of a whole size, and for
    // round dots that all fill their blocks (the four corner pixels' centres inside the circle:
    // 3-pixel dots on pixel centres, say). Otherwise every fragment is tested.
    Test test = shape == DotShape::square ? (side == size ? exactSprite : squareTest) : roundTest;
    if (test == roundTest && count > 0) {
        const double radiusSquared = size * size / 4.0;
        bool allFill = true;
        for (std::size_t k = 0; k < count && allFill; ++k) {
            const auto [x, y] = at(k);
            const double left = detail::pixelSpan(x, size).first, top = detail::pixelSpan(y, size).first;
            const double u = std::max(std::fabs(left - x), std::fabs(left + side - 1.0 - x));
            const double v = std::max(std::fabs(top - y), std::fabs(top + side - 1.0 - y));
            allFill = u * u + v * v < radiusSquared;
        }
        if (allFill)
            test = exactSprite;
    }
    detail::ShaderContext& context = detail::ShaderContext::current(typeid(Canvas));
    const detail::ShaderProgram& program = context.program(
        programKey(test, eachOwn), [&] { return dotSource(test, eachOwn); }, typeid(Canvas));
    if (count == 0 || size == 0.0)
        return;

    const bool pointsFit = side <= context.maxPointSize();
    Batch& b = batch();
    b.start(count, eachOwn, test != exactSprite);
    for (std::size_t k = 0; k < count; ++k) {
        const auto [x, y] = at(k);
        const double left = detail::pixelSpan(x, size).first, top = detail::pixelSpan(y, size).first;
        if (left >= canvasWidth || left + side <= 0.0 || top >= canvasHeight || top + side <= 0.0)
            continue;
        const float cx = static_cast<float>(x + 0.5), cy = static_cast<float>(y + 0.5);
        const Color* c = eachOwn ? colors + k : nullptr;
        const double pointX = left + side / 2.0, pointY = top + side / 2.0;
        if (pointsFit && pointX > 0.0 && pointX < canvasWidth && pointY > 0.0 && pointY < canvasHeight) {
            b.vertex(static_cast<float>(pointX), static_cast<float>(pointY), cx, cy, c);
            b.add(GL_POINTS, 1);
        } else {
            // Corners kept within a pixel of the canvas, so they stay small numbers.
            const auto l = static_cast<float>(std::max(left, -1.0)), t = static_cast<float>(std::max(top, -1.0));
            const auto r = static_cast<float>(std::min(left + side, canvasWidth + 1.0));
            const auto bottom = static_cast<float>(std::min(top + side, canvasHeight + 1.0));
            b.vertex(l, t, cx, cy, c);
            b.vertex(r, t, cx, cy, c);
            b.vertex(r, bottom, cx, cy, c);
            b.vertex(l, bottom, cx, cy, c);
            b.add(GL_QUADS, 4);
        }
    }
    if (b.runs.empty())
        return;

    const detail::ShaderFunctions& gl = context.gl();
    const auto& u = program.uniforms;
    detail::StimulusDrawState state(context, program, !opaque);
    gl.uniform2f(u[uToClip], static_cast<GLfloat>(2.0 / canvasWidth), static_cast<GLfloat>(2.0 / canvasHeight));
    gl.uniform1f(u[uCanvasHeight], static_cast<GLfloat>(canvasHeight));
    gl.uniform1f(u[uHalfSize], static_cast<GLfloat>(size / 2.0));
    gl.uniform1f(u[uRadiusSquared], static_cast<GLfloat>(size * size / 4.0));

    // Plain wide points: the rule for them (odd sizes centred on a pixel centre, even ones on a
    // pixel corner) and a sprite's square cover the same pixels here, since every point's centre is
    // placed on that grid; a software renderer draws plain points at about half a sprite's cost.
    GLfloat pointSize = 1.0f;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    const GLboolean sprites = glIsEnabled(detail::glsl::pointSprite), smooth = glIsEnabled(GL_POINT_SMOOTH);
    glDisable(detail::glsl::pointSprite);
    glDisable(GL_POINT_SMOOTH);
    glPointSize(static_cast<GLfloat>(side));
    const std::size_t vertexBytes = b.used * b.stride * sizeof(float), colorBytes = b.used * 4 * sizeof(float);
    context.bindVertices(vertexBytes + (eachOwn ? colorBytes : 0));
    context.writeVertices(0, b.vertices.data(), vertexBytes);
    const auto strideBytes = static_cast<GLsizei>(b.stride * sizeof(float));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(2, GL_FLOAT, strideBytes, nullptr);
    if (b.stride == 4) {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, strideBytes, reinterpret_cast<const void*>(2 * sizeof(float)));
    }
    if (eachOwn) {
        context.writeVertices(vertexBytes, b.colors.data(), colorBytes);
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, reinterpret_cast<const void*>(vertexBytes));
    } else {
        gl.uniform4f(u[uColor], static_cast<GLfloat>(colors[0].r), static_cast<GLfloat>(colors[0].g),
                     static_cast<GLfloat>(colors[0].b), static_cast<GLfloat>(colors[0].a));
    }
    for (const Run& run : b.runs)
        glDrawArrays(run.mode, run.first, run.count);
    if (eachOwn)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    context.unbindVertices();
    glPointSize(pointSize);
    if (sprites)
        glEnable(detail::glsl::pointSprite);
    if (smooth)
        glEnable(GL_POINT_SMOOTH);
}

void requireData(const void* data, std::size_t size, const char* what)
{
    if (size > 0 && !data)
        refuse(std::string("The ") + what + " array has no data.");
}

} // namespace

void drawDots(std::span<const double> x, std::span<const double> y, double size, const Color& color, DotShape shape)
{
    requireData(x.data(), x.size(), "x");
    requireData(y.data(), y.size(), "y");
    if (x.size() != y.size())
        refuse("Dot arrays differ in length: " + std::to_string(x.size()) + " x and " + std::to_string(y.size()) +
               " y positions.");
    drawBatch(x.size(), [&](std::size_t k) { return std::pair{x[k], y[k]}; }, size, &color, false, shape);
}

void drawDots(std::span<const double> x, std::span<const double> y, double size, std::span<const Color> colors,
              DotShape shape)
{
    requireData(x.data(), x.size(), "x");
    requireData(y.data(), y.size(), "y");
    requireData(colors.data(), colors.size(), "colour");
    if (x.size() != y.size() || colors.size() != x.size())
        refuse("Dot arrays differ in length: " + std::to_string(x.size()) + " x and " + std::to_string(y.size()) +
               " y positions, " + std::to_string(colors.size()) + " colours.");
    drawBatch(x.size(), [&](std::size_t k) { return std::pair{x[k], y[k]}; }, size, colors.data(), true, shape);
}

void drawDots(std::span<const Point> centres, double size, const Color& color, DotShape shape)
{
    requireData(centres.data(), centres.size(), "centre");
    drawBatch(centres.size(), [&](std::size_t k) { return std::pair{centres[k].x, centres[k].y}; }, size, &color,
              false, shape);
}

void drawDots(std::span<const Point> centres, double size, std::span<const Color> colors, DotShape shape)
{
    requireData(centres.data(), centres.size(), "centre");
    requireData(colors.data(), colors.size(), "colour");
    if (colors.size() != centres.size())
        refuse("Dot arrays differ in length: " + std::to_string(centres.size()) + " centres, " +
               std::to_string(colors.size()) + " colours.");
    drawBatch(centres.size(), [&](std::size_t k) { return std::pair{centres[k].x, centres[k].y}; }, size,
              colors.data(), true, shape);
}

} // namespace Lumidraft
