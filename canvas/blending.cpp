/*
 * Sets the blend factors for translucent drawing, using glBlendFuncSeparate when the context is
 * OpenGL 1.4 or later and the entry point resolves, and glBlendFunc otherwise. The entry point is
 * cached against the platform's context serial and looked up again when the serial changes.
 */
#include "canvas/blending.h"

#include "platform/gl.h"

#include <cstdint>
#include <cstdlib>

namespace Lumidraft::detail {

namespace {

using BlendFuncSeparate = void(APIENTRY*)(GLenum, GLenum, GLenum, GLenum);

// OpenGL 1.4 or later, read from the version string ("4.5 (Compatibility Profile) Mesa ...").
bool atLeast14()
{
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version)
        return false;
    char* end = nullptr;
    const long major = std::strtol(version, &end, 10);
    // A version such as "1.3" parses to major 1 and minor 3, so it fails the test; "4.5 ..." gives
    // 4.
    const long minor = end && *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return major > 1 || (major == 1 && minor >= 4);
}

// Looked up once per context: entry points may differ between contexts.
BlendFuncSeparate separateFactors()
{
    static std::uint64_t serial = 0;
    static BlendFuncSeparate function = nullptr;
    // A serial of 0 is never treated as cached, so the lookup repeats on every call while it
    // holds.
    if (serial != platform::glContextSerial() || serial == 0) {
        serial = platform::glContextSerial();
        function = atLeast14() ? reinterpret_cast<BlendFuncSeparate>(platform::glProcAddress("glBlendFuncSeparate"))
                               : nullptr;
    }
    return function;
}

} // namespace

void setAlphaBlendFactors()
{
    // A null entry point, from an old context or a failed lookup, falls back to glBlendFunc.
    if (BlendFuncSeparate function = separateFactors())
        function(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

} // namespace Lumidraft::detail
