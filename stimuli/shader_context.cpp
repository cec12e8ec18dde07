/*
 * Finds the OpenGL 2.0 shader entry points in the current context, compiles and links stimulus
 * programs on demand, and keeps one growable vertex buffer, all held in a single process-wide
 * ShaderContext that current() resets whenever the platform reports a different context serial. A
 * stimulus calls current(), then program(), which falls back to build() on a cache miss, and then
 * constructs a StimulusDrawState that switches blending and the program on for the draw and off
 * again when it leaves scope. Compile and link failures delete the objects made so far before
 * throwing.
 */
#include "stimuli/shader_context.h"

#include "canvas/blending.h"
#include "core/exception.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace Lumidraft::detail {

namespace {

// glGetString may return null, and "(none)" keeps the error text readable in that case.
std::string glText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "(none)";
}

int majorVersion()
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // strtol reads only the leading integer, so "2.1 ..." gives 2; a null string gives 0, which
    // fails the version check in load.
    return version ? static_cast<int>(std::strtol(version, nullptr, 10)) : 0;
}

// Casts the looked-up address to the slot's pointer type and reports whether it was found, so load
// can chain lookups with && and stop at the first missing one.
template <typename Function>
bool find(Function& slot, const char* name)
{
    slot = reinterpret_cast<Function>(platform::glProcAddress(name));
    return slot != nullptr;
}

std::string infoLog(const ShaderFunctions& gl, GLuint object, bool isProgram)
{
    GLint length = 0;
    (isProgram ? gl.getProgramiv : gl.getShaderiv)(object, glsl::infoLogLength, &length);
    // The reported length counts the terminating null, so 0 or 1 means an empty log.
    if (length <= 1)
        return "no log";
    std::vector<char> text(static_cast<std::size_t>(length));
    (isProgram ? gl.getProgramInfoLog : gl.getShaderInfoLog)(object, length, nullptr, text.data());
    return std::string(text.data());
}

// Returns the compiled shader's id; on failure it deletes the shader and throws with the raiser's
// type and the driver's log.
GLuint compile(const ShaderFunctions& gl, GLenum type, const std::string& source, const std::type_info& raiser)
{
    const GLuint shader = gl.createShader(type);
    const char* text = source.c_str();
    gl.shaderSource(shader, 1, &text, nullptr);
    gl.compileShader(shader);
    GLint ok = GL_FALSE;
    gl.getShaderiv(shader, glsl::compileStatus, &ok);
    if (ok != GL_TRUE) {
        const std::string log = infoLog(gl, shader, false);
        gl.deleteShader(shader);
        throw Exception(raiser, "API ERROR", "The driver did not compile a stimulus shader: " + log);
    }
    return shader;
}

} // namespace

ShaderContext& ShaderContext::current(const std::type_info& raiser)
{
    // One context object for the whole process; the serial tells whether the GL context it was
    // filled in is still the current one.
    static ShaderContext context;
    const std::uint64_t serial = platform::glContextSerial();
    // If load throws, loaded_ stays false while serial_ is already updated, so the next call
    // retries the lookup. Programs and the buffer id are forgotten without any GL call, and
    // bindVertices makes a new buffer on next use.
    if (!context.loaded_ || context.serial_ != serial) {
        // Whatever was made before belongs to a context that is gone or no longer drawn into.
        context.loaded_ = false;
        context.programs_.clear();
        context.vertexBuffer_ = 0;
        context.vertexCapacity_ = 0;
        context.serial_ = serial;
        context.load(raiser);
    }
    return context;
}

void ShaderContext::load(const std::type_info& raiser)
{
    // Lookups fill a local copy, so gl_ is replaced only when every entry point was found.
    ShaderFunctions f;
    // Bindings hand out entry points for any name, so the version decides; the lookups then
    // catch a binding that lacks one after all.
    const bool found = majorVersion() >= 2 && find(f.createShader, "glCreateShader") &&
                       find(f.shaderSource, "glShaderSource") && find(f.compileShader, "glCompileShader") &&
                       find(f.getShaderiv, "glGetShaderiv") && find(f.getShaderInfoLog, "glGetShaderInfoLog") &&
                       find(f.deleteShader, "glDeleteShader") && find(f.createProgram, "glCreateProgram") &&
                       find(f.attachShader, "glAttachShader") && find(f.bindAttribLocation, "glBindAttribLocation") &&
                       find(f.linkProgram, "glLinkProgram") && find(f.getProgramiv, "glGetProgramiv") &&
                       find(f.getProgramInfoLog, "glGetProgramInfoLog") && find(f.deleteProgram, "glDeleteProgram") &&
                       find(f.useProgram, "glUseProgram") && find(f.getUniformLocation, "glGetUniformLocation") &&
                       find(f.uniform1f, "glUniform1f") && find(f.uniform2f, "glUniform2f") &&
                       find(f.uniform3f, "glUniform3f") && find(f.uniform4f, "glUniform4f") &&
                       find(f.enableVertexAttribArray, "glEnableVertexAttribArray") &&
                       find(f.disableVertexAttribArray, "glDisableVertexAttribArray") &&
                       find(f.vertexAttribPointer, "glVertexAttribPointer") && find(f.genBuffers, "glGenBuffers") &&
                       find(f.deleteBuffers, "glDeleteBuffers") && find(f.bindBuffer, "glBindBuffer") &&
                       find(f.bufferData, "glBufferData") && find(f.bufferSubData, "glBufferSubData");
    if (!found)
        throw Exception(raiser, "API ERROR",
                        "Shader-drawn stimuli need OpenGL 2.0; this context has OpenGL " + glText(GL_VERSION) + " (" +
                            glText(GL_RENDERER) + ").");
    gl_ = f;
    // The range starts at 1..1 in case the query writes nothing; a maximum below 1 is raised to 1.
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(glsl::aliasedPointSizeRange, range);
    maxPointSize_ = range[1] >= 1.0f ? range[1] : 1.0f;
    loaded_ = true;
}

// Only called by program() on a cache miss; emplace keeps an entry already stored under the key.
const ShaderProgram& ShaderContext::build(int key, const ShaderSource& source, const std::type_info& raiser)
{
    const ShaderFunctions& gl = gl_;
    const GLuint vertex = compile(gl, glsl::vertexShader, source.vertex, raiser);
    GLuint fragment = 0;
    try {
        fragment = compile(gl, glsl::fragmentShader, source.fragment, raiser);
    } catch (...) {
        gl.deleteShader(vertex);
        throw;
    }
    ShaderProgram made;
    made.id = gl.createProgram();
    gl.attachShader(made.id, vertex);
    gl.attachShader(made.id, fragment);
    // Attribute bindings take effect at link time, so they must come before linkProgram.
    for (const auto& [index, name] : source.attributes)
        gl.bindAttribLocation(made.id, index, name);
    gl.linkProgram(made.id);
    // The program keeps its shaders' code; the shader objects themselves are not needed.
    gl.deleteShader(vertex);
    gl.deleteShader(fragment);
    GLint ok = GL_FALSE;
    gl.getProgramiv(made.id, glsl::linkStatus, &ok);
    if (ok != GL_TRUE) {
        const std::string log = infoLog(gl, made.id, true);
        gl.deleteProgram(made.id);
        throw Exception(raiser, "API ERROR", "The driver did not link a stimulus shader: " + log);
    }
    // At most 16 locations are stored, in the order of source.uniforms, so callers index them by
    // position; names past the sixteenth are ignored.
    std::size_t i = 0;
    for (const char* name : source.uniforms)
        if (i < made.uniforms.size())
            made.uniforms[i++] = gl.getUniformLocation(made.id, name);
    return programs_.emplace(key, made).first->second;
}

void ShaderContext::bindVertices(std::size_t bytes)
{
    // The buffer is created lazily, once per context.
    if (vertexBuffer_ == 0)
        gl_.genBuffers(1, &vertexBuffer_);
    gl_.bindBuffer(glsl::arrayBuffer, vertexBuffer_);
    // Growth at least doubles: with capacity 1000, a request for 1500 allocates max(1500, 2000) =
    // 2000, and a request for 5000 allocates 5000. bufferData with null data discards the old
    // contents.
    if (bytes > vertexCapacity_) {
        const std::size_t capacity = std::max(bytes, 2 * vertexCapacity_);
        gl_.bufferData(glsl::arrayBuffer, static_cast<std::ptrdiff_t>(capacity), nullptr, glsl::streamDraw);
        vertexCapacity_ = capacity;
    }
}

void ShaderContext::writeVertices(std::size_t offset, const void* data, std::size_t bytes)
{
    // Writes into whatever buffer is bound; the caller must first have called bindVertices with at
    // least offset + bytes.
    gl_.bufferSubData(glsl::arrayBuffer, static_cast<std::ptrdiff_t>(offset), static_cast<std::ptrdiff_t>(bytes), data);
}

void ShaderContext::unbindVertices()
{
    gl_.bindBuffer(glsl::arrayBuffer, 0);
}

StimulusDrawState::StimulusDrawState(const ShaderContext& context, const ShaderProgram& program, bool translucent)
    : gl_(context.gl()), translucent_(translucent)
{
    // Translucent drawing saves the whole colour-buffer state to restore it by popping; opaque
    // drawing only records whether blending was on.
    if (translucent_) {
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        setAlphaBlendFactors();
    } else {
        blend_ = glIsEnabled(GL_BLEND);
        glDisable(GL_BLEND);
    }
    gl_.useProgram(program.id);
}

StimulusDrawState::~StimulusDrawState()
{
    // The destructor undoes the constructor's changes in reverse order.
    gl_.useProgram(0);
    if (translucent_)
        glPopAttrib();
    else if (blend_)
        glEnable(GL_BLEND);
}

} // namespace Lumidraft::detail
