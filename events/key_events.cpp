// The public face of the timed input: the platform's queues (virtual-key codes and counter ticks)
// turned into key codes, Clocks and milliseconds since the canvas opened. It sits above the canvas
// because that origin is the canvas's, and below the run room, which reads nothing of it.
#include "events/key_events.h"

#include "canvas/active_canvas.h"
#include "canvas/canvas.h"
#include "core/exception.h"
#include "platform/backend.h"
#include "platform/input.h"
#include "platform/input_queue.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <typeinfo>

namespace Lumidraft {

namespace {

Clock clockOf(std::int64_t ticks)
{
    const auto bits = static_cast<std::uint64_t>(ticks);
    return Clock(static_cast<std::uint32_t>(bits), static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32)));
}

// The origin of every ms: the current canvas's opening, as FlipRecord::onsetMs counts.
std::int64_t origin()
{
    const Canvas* canvas = ActiveCanvas::currentCanvas();
    return canvas ? canvas->openedAt().ticks() : 0;
}

// Ticks to milliseconds the way the flip converts its onsets, so that differences agree.
double toMs(std::int64_t ticks) { return ticksToMilliseconds(ticks); }

// The first KeyCode of each virtual key (two codes share OEM key 1; the first names it).
int codeOfVirtualKey(int vk)
{
    const APIInputProperties& input = inputProperties();
    for (int code = 0; code < APIInputProperties::tableSize; ++code)
        if (input.keyMap[code] == vk && vk != 0)
            return code;
    return -1;
}

KeyEvent keyEventOf(const platform::TimedInput& input, std::int64_t from)
{
    KeyEvent event;
    event.code = codeOfVirtualKey(input.code);
    event.down = input.down;
    event.time = clockOf(input.ticks);
    event.ms = toMs(input.ticks - from);
    return event;
}

[[noreturn]] void refuse(const std::string& message)
{
    throw Exception(typeid(KeyEvent), "ARGUMENT ERROR", message);
}

} // namespace

std::vector<KeyEvent> getKeyEvents()
{
    pumpMessages();
    auto& queue = platform::timedKeys();
    const std::int64_t from = origin();
    std::vector<KeyEvent> events;
    events.reserve(queue.size());
    for (const platform::TimedInput& input : queue) {
        KeyEvent event = keyEventOf(input, from);
        if (event.code >= 0)
            events.push_back(event);
    }
    queue.clear();
    return events;
}

std::vector<ButtonEvent> getButtonEvents()
{
    pumpMessages();
    auto& queue = platform::timedButtons();
    const std::int64_t from = origin();
    std::vector<ButtonEvent> events;
    events.reserve(queue.size());
    for (const platform::TimedInput& input : queue)
        events.push_back({input.code, input.down, clockOf(input.ticks), toMs(input.ticks - from)});
    queue.clear();
    return events;
}

KeyEvent waitForKey(std::initializer_list<int> codes, double timeoutMs)
{
    return waitForKey(std::vector<int>(codes), timeoutMs);
}

KeyEvent waitForKey(const std::vector<int>& codes, double timeoutMs)
{
    if (codes.empty())
        refuse("waitForKey needs at least one key code to wait for.");
    if (std::isnan(timeoutMs) || timeoutMs < 0.0)
        refuse("waitForKey's timeout must be 0 or more milliseconds, not " + std::to_string(timeoutMs) + ".");
    bool wanted[APIInputProperties::tableSize] = {};
    for (const int code : codes) {
        const std::int32_t vk = code >= 0 && code < APIInputProperties::tableSize ? defaultVirtualKey(code) : 0;
        if (vk <= 0 || vk == 0x40 || vk >= APIInputProperties::tableSize)
            refuse("waitForKey: " + std::to_string(code) + " is not a key code.");
        wanted[vk] = true;
    }

    platform::Backend& system = platform::backend();
    if (ticksPerSecond == 0)
        Clock::initializeFrequency();
    const std::int64_t start = system.counterValue();
    const long double span = static_cast<long double>(timeoutMs) * static_cast<long double>(ticksPerSecond) / 1000.0L;
    const std::int64_t deadline = span >= static_cast<long double>(std::numeric_limits<std::int64_t>::max() - start)
                                      ? std::numeric_limits<std::int64_t>::max()
                                      : start + static_cast<std::int64_t>(std::ceil(span));
    auto& queue = platform::timedKeys();
    for (;;) {
        pumpMessages();
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->down && wanted[it->code & 0xFF] && codeOfVirtualKey(it->code) >= 0) {
                const KeyEvent event = keyEventOf(*it, origin());
                queue.erase(it);
                return event;
            }
        }
        const std::int64_t now = system.counterValue();
        if (now >= deadline) {
            KeyEvent none;
            none.timedOut = true;
            none.time = clockOf(now);
            none.ms = toMs(now - origin());
            return none;
        }
        system.waitForInput(deadline);
    }
}

} // namespace Lumidraft
