#include "app/startup.h"

#include "app/startup_internal.h"
#include "audio/audio_internal.h"
#include "console/variable_registry.h"
#include "core/environment.h"
#include "platform/application_properties.h"
#include "platform/input.h"
#include "records/canvas_records.h"
#include "timing/clock.h"
#include "timing/random.h"

namespace Lumidraft {

namespace {
bool started = false;
}

void initializeFramework()
{
    if (started)
        return; // a second run would reseed and re-read the counter frequency
    environment(); // the LUMIDRAFT_* settings, read once, before anything opens
    seedRandomFromTime();
    applicationProperties().windowClassName = APIApplicationProperties::defaultWindowClassName;
    Clock::initializeFrequency(); // may raise; the flag then stays clear
    // The input tables and the variable registry come last, after the counter is known to work.
    initializeInput();
    clearRegisteredVariables();
    // Every canvas from now on keeps the run's records (the summary line, the timing log).
    detail::installRunRecords();
    // And their sound: the current canvas's opening is where the sound's times count from.
    audio::detail::installAudio();
    started = true;
}

bool frameworkInitialized() noexcept { return started; }

namespace detail {
void forgetFrameworkStartup() noexcept { started = false; }
} // namespace detail

} // namespace Lumidraft
