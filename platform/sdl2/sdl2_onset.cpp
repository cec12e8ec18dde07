// SDL2 backend: swap onsets from GLX_OML_sync_control.
// Stands in for the timestamps a Windows compositor gives. Limits: X11 with GLX only; the UST is
// taken to count microseconds on CLOCK_MONOTONIC (as Mesa's DRI2 and DRI3 drivers do), which every
// swap checks: an onset after the swap returned, or long before it, is refused and the caller
// falls back to the swap's return. Dependencies: SDL2, the X11 and GLX entry points SDL loaded.
#include "platform/sdl2/sdl2_onset.h"

#include <SDL_syswm.h>

#include <cstring>
#include <ctime>
#include <iostream>

namespace Lumidraft::platform {

namespace {

bool hasExtension(const char* list, const char* name)
{
    if (!list)
        return false;
    const std::size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name))
        if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0'))
            return true;
    return false;
}

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

std::unique_ptr<GlxSwapTimes> GlxSwapTimes::forCurrentContext(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    // SDL may draw through EGL on X11; then no GLX context is current.
    using CurrentContext = void* (*)();
    using QueryExtensions = const char* (*)(Display*, int);
    const auto currentContext = reinterpret_cast<CurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    const auto queryExtensions = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    if (!currentContext || !currentContext() || !queryExtensions)
        return nullptr;
    Display* display = info.info.x11.display;
    if (!hasExtension(queryExtensions(display, DefaultScreen(display)), "GLX_OML_sync_control"))
        return nullptr;
    const auto wait = reinterpret_cast<WaitForSbc>(SDL_GL_GetProcAddress("glXWaitForSbcOML"));
    if (!wait)
        return nullptr;
    return std::unique_ptr<GlxSwapTimes>(new GlxSwapTimes(display, info.info.x11.window, wait));
#else
    (void)window;
    return nullptr;
#endif
}

bool GlxSwapTimes::afterSwap(std::int64_t& onsetTicks)
{
    std::int64_t ust = 0, msc = 0, sbc = 0;
    // Target 0: the last swap asked for; returns once it is done, with the time it was.
    if (!wait_(display_, drawable_, 0, &ust, &msc, &sbc))
        return false;
    ClockPair pair;
    pair.counterBefore = static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    pair.other = monotonicNanoseconds();
    pair.counterAfter = static_cast<std::int64_t>(SDL_GetPerformanceCounter());
    pairs_[nextPair_] = pair;
    nextPair_ = (nextPair_ + 1) % pairs_.size();
    if (pairCount_ < pairs_.size())
        ++pairCount_;

    const auto frequency = static_cast<std::int64_t>(SDL_GetPerformanceFrequency());
    std::int64_t onset = 0;
    if (!otherClockToCounter(ust * 1000, 1'000'000'000, std::span<const ClockPair>(pairs_.data(), pairCount_),
                             frequency, onset))
        return false;
    // The swap is done by the time the pair was read; its UST cannot be later, nor 100 ms earlier.
    if (!plausibleOnset(onset, pair.counterAfter, frequency / 10)) {
        if (!warned_)
            std::cerr << "Lumidraft sdl2 backend: GLX_OML_sync_control's swap times do not fit the system clock; "
                         "onsets are taken when the swap returns\n";
        warned_ = true;
        return false;
    }
    onsetTicks = onset;
    return true;
}

} // namespace Lumidraft::platform
