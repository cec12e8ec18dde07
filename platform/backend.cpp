// Chooses the active backend from LUMIDRAFT_BACKEND and lets tests swap it.
#include "platform/backend.h"

#include "core/environment.h"
#include "core/exception.h"
#include "platform/gl.h"
#include "platform/script/script_backend.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace Lumidraft::platform {

#if defined(LUMIDRAFT_HAVE_SDL2)
std::unique_ptr<Backend> makeSdl2Backend();
#endif
#if defined(LUMIDRAFT_HAVE_WIN32)
std::unique_ptr<Backend> makeWin32Backend();
#endif

namespace {

// Function-local static that owns the active backend; it starts empty, backend() fills it on
// demand and useBackend swaps it.
std::unique_ptr<Backend>& activeSlot()
{
    static std::unique_ptr<Backend> active;
    return active;
}

// The native backend: win32 on Windows, sdl2 elsewhere; a Windows build without the win32
// backend uses sdl2 when it has it.
const char* nativeName()
{
#if defined(LUMIDRAFT_HAVE_WIN32)
    return "win32";
#elif defined(LUMIDRAFT_HAVE_SDL2) || !defined(_WIN32)
    return "sdl2";
#else
    // A Windows build with neither backend still names win32 here, which make then refuses.
    return "win32";
#endif
}

// Writes the reason to stderr before throwing, so it is shown even if nothing catches the
// exception.
[[noreturn]] void refuse(const std::string& reason)
{
    std::cerr << "Lumidraft: " << reason << '\n';
    throw Exception(typeid(Backend), "CONFIGURATION ERROR", reason);
}

std::unique_ptr<Backend> make(const std::string& name)
{
    if (name == "script")
        return std::make_unique<ScriptBackend>();
    if (name == "sdl2") {
#if defined(LUMIDRAFT_HAVE_SDL2)
        return makeSdl2Backend();
#else
        refuse("LUMIDRAFT_BACKEND names \"sdl2\", which this program was built without.");
#endif
    }
    if (name == "win32") {
#if defined(LUMIDRAFT_HAVE_WIN32)
        return makeWin32Backend();
#else
        refuse("LUMIDRAFT_BACKEND names \"win32\", which this program was built without.");
#endif
    }
    refuse("LUMIDRAFT_BACKEND names an unknown backend \"" + name + "\"; use win32, sdl2 or script.");
}

} // namespace

std::unique_ptr<Backend> makeBackend(const std::string& name)
{
    // An empty name takes the native one, e.g. "sdl2" on a non-Windows build without the win32
    // backend.
    return make(name.empty() ? nativeName() : name);
}

Backend& backend()
{
    auto& active = activeSlot();
    // A refused makeBackend throws before the assignment, so the slot stays empty and the next
    // call tries again.
    if (!active)
        active = makeBackend(environment().backend);
    return *active;
}

std::unique_ptr<Backend> useBackend(std::unique_ptr<Backend> next)
{
    // The returned backend is null if backend() was never called; a null next makes the following
    // backend() choose from the environment again.
    auto previous = std::move(activeSlot());
    activeSlot() = std::move(next);
    return previous;
}

void* glProcAddress(const char* name)
{
    return backend().glProcAddress(name);
}

} // namespace Lumidraft::platform
