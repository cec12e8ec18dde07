// OpenGL 1.1 for the core, without pulling a windowing header into it, and the two things needed to
// reach later entry points at run time (the Windows headers declare 1.1 only).
#pragma once

#include <cstdint>

#if defined(_WIN32)
#ifndef APIENTRY
#define APIENTRY __stdcall
#endif
#ifndef WINGDIAPI
#define WINGDIAPI __declspec(dllimport)
#endif
#endif

#include <GL/gl.h>

namespace Lumidraft::platform {

// The active backend's lookup of an OpenGL entry point in the current context; null when the
// context does not offer it.
void* glProcAddress(const char* name);
// Changes each time a canvas makes a new OpenGL context current, so that entry points and objects
// kept for one context are never used in another.
std::uint64_t glContextSerial();

} // namespace Lumidraft::platform
