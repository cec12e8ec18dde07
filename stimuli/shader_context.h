// What the shader-drawn stimuli need from OpenGL 2.0: the entry points, looked up at run time in
// the context current now (the Windows headers declare OpenGL 1.1 only), and the programs compiled
// in that context. Internal to stimuli/.
#pragma once

#include "platform/gl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace Lumidraft::detail {

// OpenGL 2.0 enumerants, under names of their own: the system headers define some as macros.
namespace glsl {
inline constexpr GLenum fragmentShader = 0x8B30;
inline constexpr GLenum vertexShader = 0x8B31;
inline constexpr GLenum compileStatus = 0x8B81;
inline constexpr GLenum linkStatus = 0x8B82;
inline constexpr GLenum infoLogLength = 0x8B84;
inline constexpr GLenum pointSprite = 0x8861;
inline constexpr GLenum vertexProgramPointSize = 0x8642;
inline constexpr GLenum aliasedPointSizeRange = 0x846D;
inline constexpr GLenum arrayBuffer = 0x8892;
inline constexpr GLenum streamDraw = 0x88E0;
} // namespace glsl

struct ShaderFunctions {
    GLuint(APIENTRY* createShader)(GLenum type) = nullptr;
    void(APIENTRY* shaderSource)(GLuint shader, GLsizei count, const char* const* text, const GLint* lengths) = nullptr;
    void(APIENTRY* compileShader)(GLuint shader) = nullptr;
    void(APIENTRY* getShaderiv)(GLuint shader, GLenum name, GLint* value) = nullptr;
    void(APIENTRY* getShaderInfoLog)(GLuint shader, GLsizei size, GLsizei* length, char* log) = nullptr;
    void(APIENTRY* deleteShader)(GLuint shader) = nullptr;
    GLuint(APIENTRY* createProgram)() = nullptr;
    void(APIENTRY* attachShader)(GLuint program, GLuint shader) = nullptr;
    void(APIENTRY* bindAttribLocation)(GLuint program, GLuint index, const char* name) = nullptr;
    void(APIENTRY* linkProgram)(GLuint program) = nullptr;
    void(APIENTRY* getProgramiv)(GLuint program, GLenum name, GLint* value) = nullptr;
    void(APIENTRY* getProgramInfoLog)(GLuint program, GLsizei size, GLsizei* length, char* log) = nullptr;
    void(APIENTRY* deleteProgram)(GLuint program) = nullptr;
    void(APIENTRY* useProgram)(GLuint program) = nullptr;
    GLint(APIENTRY* getUniformLocation)(GLuint program, const char* name) = nullptr;
    void(APIENTRY* uniform1f)(GLint location, GLfloat v0) = nullptr;
    void(APIENTRY* uniform2f)(GLint location, GLfloat v0, GLfloat v1) = nullptr;
    void(APIENTRY* uniform3f)(GLint location, GLfloat v0, GLfloat v1, GLfloat v2) = nullptr;
    void(APIENTRY* uniform4f)(GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3) = nullptr;
    void(APIENTRY* enableVertexAttribArray)(GLuint index) = nullptr;
    void(APIENTRY* disableVertexAttribArray)(GLuint index) = nullptr;
    void(APIENTRY* vertexAttribPointer)(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                        const void* pointer) = nullptr;
    void(APIENTRY* genBuffers)(GLsizei n, GLuint* buffers) = nullptr;
    void(APIENTRY* deleteBuffers)(GLsizei n, const GLuint* buffers) = nullptr;
    void(APIENTRY* bindBuffer)(GLenum target, GLuint buffer) = nullptr;
    void(APIENTRY* bufferData)(GLenum target, std::ptrdiff_t size, const void* data, GLenum usage) = nullptr;
    void(APIENTRY* bufferSubData)(GLenum target, std::ptrdiff_t offset, std::ptrdiff_t size, const void* data) = nullptr;
};

// A linked program and the locations of its uniforms, in the order they were named.
struct ShaderProgram {
    GLuint id = 0;
    std::array<GLint, 16> uniforms{};
};

// The source of one program: the two shaders, the uniforms to look up, and generic vertex
// attributes bound to fixed indices before linking.
struct ShaderSource {
    std::string vertex;
    std::string fragment;
    std::vector<const char*> uniforms;
    std::vector<std::pair<GLuint, const char*>> attributes = {};
};

class ShaderContext {
public:
    // The stimuli's state in the context current now: the entry points are looked up the first
    // time a context is used, and programs made in an earlier context are forgotten (they went
    // with it). Raises Exception (raiser, "API ERROR") when the context has no OpenGL 2.0 shaders;
    // the text names the version and renderer it has.
    static ShaderContext& current(const std::type_info& raiser);

    const ShaderFunctions& gl() const { return gl_; }
    // The program made under this key in the current context, compiled and linked on first use
    // from the source make() returns (tens of milliseconds on a software renderer; after that a
    // look-up). Raises Exception (raiser, "API ERROR") with the driver's log if it does not build.
    template <typename Make>
    const ShaderProgram& program(int key, Make make, const std::type_info& raiser)
    {
        const auto found = programs_.find(key);
        return found != programs_.end() ? found->second : build(key, make(), raiser);
    }
    // The largest point size the context rasterises.
    float maxPointSize() const { return maxPointSize_; }
    // Binds the context's vertex buffer to GL_ARRAY_BUFFER with room for at least `bytes`, for
    // writeVertices and vertex pointers given as offsets into it; unbindVertices puts 0 back. The
    // buffer is kept and only ever grows: a batch drawn every frame allocates nothing (client
    // arrays of this size would be copied into fresh memory by the driver at every draw).
    void bindVertices(std::size_t bytes);
    void writeVertices(std::size_t offset, const void* data, std::size_t bytes);
    void unbindVertices();

private:
    ShaderContext() = default;
    void load(const std::type_info& raiser);
    const ShaderProgram& build(int key, const ShaderSource& source, const std::type_info& raiser);

    std::uint64_t serial_ = 0;
    bool loaded_ = false;
    ShaderFunctions gl_;
    float maxPointSize_ = 1.0f;
    GLuint vertexBuffer_ = 0;
    std::size_t vertexCapacity_ = 0;
    std::map<int, ShaderProgram> programs_;
};

// The drawing state a stimulus changes, put back as it was when the draw ends, however it ends.
// Blending is switched off for opaque drawing (an opaque pixel blended by its alpha is the pixel
// itself, so nothing changes but the speed) and on, with the canvas's factors, for translucent.
class StimulusDrawState {
public:
    StimulusDrawState(const ShaderContext& context, const ShaderProgram& program, bool translucent);
    ~StimulusDrawState();
    StimulusDrawState(const StimulusDrawState&) = delete;
    StimulusDrawState& operator=(const StimulusDrawState&) = delete;

private:
    const ShaderFunctions& gl_;
    bool translucent_;
    GLboolean blend_ = GL_FALSE;
};

} // namespace Lumidraft::detail
