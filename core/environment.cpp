#include "core/environment.h"

#include "core/exception.h"

#include <cstdlib>
#include <optional>
#include <typeinfo>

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
    if (!settings) {
        Environment read;
        read.backend = variable("LUMIDRAFT_BACKEND");
        read.script = variable("LUMIDRAFT_SCRIPT");
        read.record = variable("LUMIDRAFT_RECORD");
        read.timingLog = variable("LUMIDRAFT_TIMING_LOG");
        read.noMessageBox = !variable("LUMIDRAFT_NO_MESSAGE_BOX").empty();
        const std::string requireVsync = variable("LUMIDRAFT_REQUIRE_VSYNC");
        if (requireVsync != "" && requireVsync != "0" && requireVsync != "1")
            throw Exception(typeid(Environment), "CONFIGURATION ERROR",
                            "LUMIDRAFT_REQUIRE_VSYNC is \"" + shortened(requireVsync) +
                                "\"; use 1 to refuse a display without vsync, 0 (or nothing) to allow it.");
        read.requireVsync = requireVsync == "1";
        settings = std::move(read);
    }
    return *settings;
}

namespace detail {
void setEnvironment(const Environment& settings) { slot() = settings; }
void forgetEnvironment() noexcept { slot().reset(); }
} // namespace detail

} // namespace Lumidraft
