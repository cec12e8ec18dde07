// The run's settings from the environment. Every LUMIDRAFT_* variable is read here, once, on
// first use (the entry point's start-up, or a program that opens a canvas without it), so a
// run's settings cannot change under it and no other file reads the environment.
//   LUMIDRAFT_BACKEND         win32, sdl2 or script ("" for the native one)
//   LUMIDRAFT_SCRIPT          the run script of a scripted run
//   LUMIDRAFT_RECORD          where an observer's session is recorded
//   LUMIDRAFT_TIMING_LOG      path of the per-flip timing CSV (an SVG of the same name beside it)
//   LUMIDRAFT_NO_MESSAGE_BOX  set (non-empty): errors go to stderr only, no box waits for a click
//   LUMIDRAFT_PARTICIPANT     who the run is for (core/participant.h)
//   LUMIDRAFT_SESSION         which of their sessions it is
//   LUMIDRAFT_REQUIRE_VSYNC   1: a canvas whose swaps do not wait for the refresh refuses to open;
//                             0 or unset: it opens and paces its frames by the counter (any other
//                             value is an environmentProblem())
//   LUMIDRAFT_AUDIO           "none": sound turned off on purpose (every play logged as not played)
//   LUMIDRAFT_AUDIO_OUT       the script backend's virtual sound output saved as this WAV file
#pragma once

#include <string>

namespace Lumidraft {

struct Environment {
    std::string backend;
    std::string script;
    std::string record;
    std::string timingLog; // empty: no timing log
    bool noMessageBox = false;
    bool requireVsync = false;
    std::string requireVsyncGiven; // as set, for environmentProblem()
    std::string participant;
    std::string session;
    bool audioOff = false;      // LUMIDRAFT_AUDIO=none
    std::string audioSetting;   // LUMIDRAFT_AUDIO as given, for the check
    std::string audioOut;       // empty: the virtual output is not saved
};

const Environment& environment();

// What is wrong with the settings as read (and the command line's participant and session), in
// one sentence naming the variable or option; "" when nothing is.
std::string environmentProblem();

namespace detail {
// The entry point: --participant and --session given on the command line, which win over the
// environment ("" leaves the environment's value).
void setCommandLineIdentity(const std::string& participant, const std::string& session);
} // namespace detail

namespace detail {
// Tests only: replaces what was read (or will be read).
void setEnvironment(const Environment& settings);
// Tests only: the next environment() reads the variables again.
void forgetEnvironment() noexcept;
} // namespace detail

} // namespace Lumidraft
