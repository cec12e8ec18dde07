/*
 * Reads every LUMIDRAFT_* variable into one Environment the first time environment() is called and
 * keeps it in a static optional, so later calls see the same values. The participant and session
 * given on the command line are stored separately and take priority in participant() and session()
 * whenever they are non-empty. environmentProblem checks both sources, along with the vsync and
 * audio settings, and reports the first problem in a fixed order. The detail functions replace or
 * clear the stored values for tests.
 */
#include "core/environment.h"

#include "core/participant.h"

#include <cctype>
#include <cstdlib>
#include <optional>

namespace Lumidraft {

namespace {

std::optional<Environment>& slot()
{
    static std::optional<Environment> settings;
    return settings;
}

std::string variable(const char* name)
{
#if defined(_MSC_VER)
    char* value = nullptr;
    std::size_t length = 0;
    std::string result;
    // _dupenv_s allocates a copy that has to be freed; an unset variable leaves value null and the
    // result empty, the same as the getenv branch.
    if (_dupenv_s(&value, &length, name) == 0 && value) {
        result = value;
        std::free(value);
    }
    return result;
#else
    const char* value = std::getenv(name);
    return value ? value : "";
#endif
}

// A value quoted in a message, cut so that a huge one does not flood stderr.
std::string shortened(const std::string& value)
{
    return value.size() <= 40 ? value : value.substr(0, 40) + "...";
}

} // namespace

const Environment& environment()
{
    auto& settings = slot();
    // Guarded by the optional rather than by a flag, so the reset in forgetEnvironment makes the
    // next call read the variables again.
    if (!settings) {
        Environment read;
        read.backend = variable("LUMIDRAFT_BACKEND");
        read.script = variable("LUMIDRAFT_SCRIPT");
        read.record = variable("LUMIDRAFT_RECORD");
        read.timingLog = variable("LUMIDRAFT_TIMING_LOG");
        // Any non-empty value, even "0", turns the message boxes off.
        read.noMessageBox = !variable("LUMIDRAFT_NO_MESSAGE_BOX").empty();
        read.requireVsyncGiven = variable("LUMIDRAFT_REQUIRE_VSYNC");
        // Only the exact text "1" requires vsync; values such as " 1" or "yes" leave it false, and
        // requireVsyncProblem reports them.
        read.requireVsync = read.requireVsyncGiven == "1";
        read.participant = variable("LUMIDRAFT_PARTICIPANT");
        read.session = variable("LUMIDRAFT_SESSION");
        read.audioSetting = variable("LUMIDRAFT_AUDIO");
        read.audioOff = read.audioSetting == "none";
        read.audioOut = variable("LUMIDRAFT_AUDIO_OUT");
        settings = std::move(read);
    }
    return *settings;
}

namespace {

struct CommandLineIdentity {
    std::string participant, session;
};
CommandLineIdentity& commandLine()
{
    static CommandLineIdentity given;
    return given;
}

// A participant or session names files (results/s01.csv): one word of letters, digits, '.', '-'
// and '_', not starting with '.' or '-', so it cannot reach outside a folder or break a name.
std::string identityProblem(const std::string& where, const std::string& value)
{
    const bool tooLong = value.size() > 64;
    // plain starts false for a value that is empty or begins with '.' or '-', and each character
    // must also be an allowed one: "s01" passes, "../x" fails at its first character, and "a/b"
    // fails at the slash.
    bool plain = !value.empty() && value[0] != '.' && value[0] != '-';
    for (const char c : value)
        plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_');
    // Empty is accepted because it means the value was not given; a 65-character word is refused
    // even if every character in it is allowed.
    if (value.empty() || (plain && !tooLong))
        return "";
    const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
    return where + " \"" + shown +
           "\" must be one word of letters, digits, '.', '-' and '_' (at most 64, not starting with '.' or '-'), "
           "since it names files.";
}

// Only "1" requires vsync; "0" and nothing allow a display without it; anything else is a mistake
// that would otherwise pass for "allowed".
std::string requireVsyncProblem(const std::string& value)
{
    if (value.empty() || value == "0" || value == "1")
        return "";
    return "LUMIDRAFT_REQUIRE_VSYNC is \"" + shortened(value) +
           "\"; use 1 to refuse a display without vsync, 0 (or nothing) to allow it.";
}

// Sound is on (unset) or off on purpose ("none"); nothing else, so a typo never silences a run.
std::string audioProblem(const Environment& settings)
{
    if (!settings.audioSetting.empty() && settings.audioSetting != "none")
        return "LUMIDRAFT_AUDIO \"" + shortened(settings.audioSetting) +
               "\" is not understood: set it to none to turn sound off, or leave it unset.";
    const std::string& out = settings.audioOut;
    const auto endsWith = [&out](const char* tail) {
        const std::string t = tail;
        if (out.size() < t.size())
            return false;
        for (std::size_t i = 0; i < t.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(out[out.size() - t.size() + i])) != t[i])
                return false;
        return true;
    };
    // A value of exactly ".wav" is refused because it names no file before the extension.
    if (!out.empty() && (!endsWith(".wav") || out.size() == 4 || out.back() == '/' || out.back() == '\\'))
        return "LUMIDRAFT_AUDIO_OUT \"" + shortened(out) + "\" must name a WAV file (ending in .wav).";
    return "";
}

} // namespace

const std::string& participant()
{
    // A non-empty command-line value wins; otherwise the environment's value is used, which may
    // itself be empty.
    return commandLine().participant.empty() ? environment().participant : commandLine().participant;
}

const std::string& session()
{
    return commandLine().session.empty() ? environment().session : commandLine().session;
}

std::string environmentProblem()
{
    const Environment& settings = environment();
    // All six checks are worked out before the loop, and the first non-empty result in this order
    // is returned, so command-line problems are reported before environment ones.
    for (const std::string& problem :
         {identityProblem("--participant", commandLine().participant), identityProblem("--session", commandLine().session),
          identityProblem("LUMIDRAFT_PARTICIPANT", settings.participant),
          identityProblem("LUMIDRAFT_SESSION", settings.session), requireVsyncProblem(settings.requireVsyncGiven),
          audioProblem(settings)})
        if (!problem.empty())
            return problem;
    return "";
}

namespace detail {
void setEnvironment(const Environment& settings) { slot() = settings; }
void forgetEnvironment() noexcept { slot().reset(); }
void setCommandLineIdentity(const std::string& participant, const std::string& session)
{
    // Replaces both values together; passing "" for one of them clears its command-line value and
    // lets the environment's value show through.
    commandLine() = {participant, session};
}
} // namespace detail

} // namespace Lumidraft
