// Each dot is one point sprite covering whole pixels, its edges on pixel boundaries, as wide as
// the dot can cover; the fragment shader keeps exactly the pixels the coverage rule names. Dots
// too wide for the context's points, or whose sprite centre is off the canvas (a point whose
// centre is clipped vanishes whole), are drawn as quads instead, in runs that keep the order.
#include "stimuli/dots.h"

#include "app/exception.h"
#include "canvas/active_canvas.h"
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

enum Uniform { uToClip, uCanvasHeight, uHalfSize, uRadiusSquared };

// Fragment tests: none (a square dot of a whole size is its sprite), the square's, the circle's.
enum Test { exactSprite = 0, squareTest = 1, roundTest = 2 };

const char* const vertexSource = R"(#version 110
uniform vec2 toClip;
varying vec2 centre;
void main()
{
    centre = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = vec4(gl_Vertex.x * toClip.x - 1.0, 1.0 - gl_Vertex.y * toClip.y, 0.0, 1.0);
}
)";

// `centre` is the dot's centre in canvas coordinates of pixel edges (x + 0.5, y + 0.5); the pixel
// centre is brought to the same coordinates (y downward) before the offset is taken.
const char* const fragmentBody = R"(
uniform float canvasHeight;
uniform float halfSize;
uniform float radiusSquared;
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
    gl_FragColor = gl_Color;
}
)";

detail::ShaderSource dotSource(Test test)
{
    return {vertexSource, "#version 110\n#define TEST " + std::to_string(int(test)) + "\n" + fragmentBody,
            {"toClip", "canvasHeight", "halfSize", "radiusSquared"}};
}

// Keys of the programs in the shader context: 0x200 and up are the dots'.
int programKey(Test test) { return 0x200 + int(test); }

struct Run {
    GLenum mode;
    GLint first;
    GLsizei count;
};

// Kept between draws, so a dot field drawn every frame allocates nothing once it has been drawn.
struct Batch {
    std::vector<float> vertices; // x, y of a sprite centre or quad corner; the dot's centre
    std::vector<float> colors;   // r, g, b, a per vertex, when each dot has its own colour
    std::vector<Run> runs;

    void clear()
    {
        vertices.clear();
        colors.clear();
        runs.clear();
    }
    void add(GLenum mode, GLsizei vertexCount)
    {
        const GLint first = static_cast<GLint>(vertices.size() / 4) - vertexCount;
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

    const Test test = shape == DotShape::round ? roundTest : std::floor(size) == size ? exactSprite : squareTest;
    detail::ShaderContext& context = detail::ShaderContext::current(typeid(Canvas));
    const detail::ShaderProgram& program = context.program(programKey(test), [&] { return dotSource(test); },
                                                           typeid(Canvas));
    if (count == 0 || size == 0.0)
        return;

    // Every dot's pixels lie in the S x S block from its first column and row: a half-open
    // interval of length `size` holds at most ceil(size) integers.
    const double side = std::ceil(size);
    const bool pointsFit = side <= context.maxPointSize();
    Batch& b = batch();
    b.clear();
    const auto push = [&](double vx, double vy, float cx, float cy, const Color& c) {
        b.vertices.insert(b.vertices.end(), {static_cast<float>(vx), static_cast<float>(vy), cx, cy});
        if (eachOwn)
            b.colors.insert(b.colors.end(), {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                             static_cast<float>(c.a)});
    };
    for (std::size_t k = 0; k < count; ++k) {
        const auto [x, y] = at(k);
        const double left = detail::pixelSpan(x, size).first, top = detail::pixelSpan(y, size).first;
        if (left >= canvasWidth || left + side <= 0.0 || top >= canvasHeight || top + side <= 0.0)
            continue;
        const float cx = static_cast<float>(x + 0.5), cy = static_cast<float>(y + 0.5);
        const Color& c = colors[eachOwn ? k : 0];
        const double spriteX = left + side / 2.0, spriteY = top + side / 2.0;
        if (pointsFit && spriteX > 0.0 && spriteX < canvasWidth && spriteY > 0.0 && spriteY < canvasHeight) {
            push(spriteX, spriteY, cx, cy, c);
            b.add(GL_POINTS, 1);
        } else {
            // Corners kept within a pixel of the canvas, so they stay small numbers.
            const double l = std::max(left, -1.0), t = std::max(top, -1.0);
            const double r = std::min(left + side, canvasWidth + 1.0), bottom = std::min(top + side, canvasHeight + 1.0);
            push(l, t, cx, cy, c);
            push(r, t, cx, cy, c);
            push(r, bottom, cx, cy, c);
            push(l, bottom, cx, cy, c);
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

    GLfloat pointSize = 1.0f;
    glGetFloatv(GL_POINT_SIZE, &pointSize);
    const GLboolean sprites = glIsEnabled(detail::glsl::pointSprite);
    // As a sprite a point covers the pixels whose centres lie in its square; without, some
    // drivers snap wide points to whole pixels differently.
    glEnable(detail::glsl::pointSprite);
    glPointSize(static_cast<GLfloat>(side));
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(2, GL_FLOAT, 4 * sizeof(float), b.vertices.data());
    glTexCoordPointer(2, GL_FLOAT, 4 * sizeof(float), b.vertices.data() + 2);
    if (eachOwn) {
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_FLOAT, 0, b.colors.data());
    } else {
        glColor4f(static_cast<GLfloat>(colors[0].r), static_cast<GLfloat>(colors[0].g),
                  static_cast<GLfloat>(colors[0].b), static_cast<GLfloat>(colors[0].a));
    }
    for (const Run& run : b.runs)
        glDrawArrays(run.mode, run.first, run.count);
    if (eachOwn)
        glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPointSize(pointSize);
    if (!sprites)
        glDisable(detail::glsl::pointSprite);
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
