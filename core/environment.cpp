#include "core/environment.h"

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
        settings = std::move(read);
    }
    return *settings;
}

namespace detail {
void setEnvironment(const Environment& settings) { slot() = settings; }
void forgetEnvironment() noexcept { slot().reset(); }
} // namespace detail

} // namespace Lumidraft
