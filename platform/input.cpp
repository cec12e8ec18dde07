// The portable input layer: the pump's message table, the keyboard snapshots with their event
// accumulation, the button tables and the cursor. The backend supplies the queue, the key-state
// table and the cursor calls; everything here is the same on every backend.
#include "platform/input.h"

#include "core/numeric.h"
#include "platform/backend.h"
#include "platform/input_internal.h"
#include "platform/input_queue.h"

#include <cstring>
#include <iostream>

namespace Lumidraft {

namespace {

// constinit makes the record zero-filled before any dynamic initialisation, so queries made before
// initializeInput read empty tables.
constinit APIInputProperties properties{};
// Run by handleMessage just before the process exits on a destroy, close or quit message; null
// means exit without a hook.
void (*beforeProcessExit)() = nullptr;

// The timed queues and what they know of each key and button, to leave auto-repeat out.
std::deque<platform::TimedInput> keyQueue;
std::deque<platform::TimedInput> buttonQueue;
// Indexed by the low byte of a virtual-key code; it lets takeTimedInput skip a down for a key
// already down.
bool keyIsDown[APIInputProperties::tableSize] = {};
// Never reset, not even by initializeInput, so the dropped-events warning appears at most once per
// process.
bool droppedReported = false;

constexpr std::uint8_t downBit = 0x80;

bool inTable(int index, int size) { return index >= 0 && index < size; }

void setButton(int button, bool down)
{
    // A press sets pushed and held, a release sets released and clears held. pushed and released
    // stay set until a query or clearButtonEvents zeroes them, so a press and a release in one
    // pump both stay visible.
    if (down) {
        properties.buttons[pushed][button] = 1;
        properties.buttons[held][button] = 1;
    } else {
        properties.buttons[released][button] = 1;
        properties.buttons[held][button] = 0;
    }
}

void handleMessage(const platform::Message& message)
{
    namespace msg = platform::msg;
    switch (message.id) {
    case msg::lButtonDown: setButton(leftButton, true); break;
    case msg::lButtonUp: setButton(leftButton, false); break;
    case msg::rButtonDown: setButton(rightButton, true); break;
    case msg::rButtonUp: setButton(rightButton, false); break;
    case msg::mButtonDown: setButton(middleButton, true); break;
    case msg::mButtonUp: setButton(middleButton, false); break;
    // Key messages are dropped untranslated, so no character messages are ever generated.
    case msg::keyDown:
    case msg::keyUp: break;
    case msg::sysKeyDown:
        // Alt+F4 ends the program, but only on a later pump, when the quit message is removed.
        if (message.wParam == platform::vkF4)
            platform::backend().postQuitMessage(0);
        break;
    case msg::destroy:
    case msg::close:
    case msg::quit:
        if (beforeProcessExit)
            beforeProcessExit();
        // The hook runs first; the exit code is 1 for all three messages, including a quit posted
        // with code 0.
        platform::backend().exitProcess(1);
        break;
    // Every other message goes to the backend's dispatch, which reaches the registered window
    // procedure.
    default: platform::backend().dispatchMessage(message); break;
    }
}

void enqueue(std::deque<platform::TimedInput>& queue, const platform::TimedInput& event)
{
    // Example: with maxQueued events waiting, the oldest is popped before the new one is pushed,
    // so the queue never grows past maxQueued.
    if (queue.size() >= platform::maxQueued) {
        queue.pop_front();
        if (!droppedReported) {
            droppedReported = true;
            std::cerr << "Lumidraft: more than " << platform::maxQueued
                      << " key or button events waiting unread; the oldest are dropped\n";
        }
    }
    queue.push_back(event);
}

// Everything the backend took in, all at once: the timed queues never wait for a pump per event.
void takeTimedInput(platform::Backend& system)
{
    namespace msg = platform::msg;
    platform::Message event;
    while (system.nextInputEvent(event)) {
        switch (event.id) {
        case msg::keyDown:
        case msg::sysKeyDown:
        case msg::keyUp:
        case msg::sysKeyUp: {
            // Masked to the low byte, so vk always indexes keyIsDown within its 256 entries.
            const int vk = static_cast<int>(event.wParam & 0xFF);
            const bool down = event.id == msg::keyDown || event.id == msg::sysKeyDown;
            // An up always clears the flag while a repeated down is skipped, so down, down, up
            // queues two events.
            if (down && keyIsDown[vk])
                break; // auto-repeat
            keyIsDown[vk] = down;
            enqueue(keyQueue, {event.time, vk, down});
            break;
        }
        case msg::lButtonDown: enqueue(buttonQueue, {event.time, leftButton, true}); break;
        case msg::lButtonUp: enqueue(buttonQueue, {event.time, leftButton, false}); break;
        case msg::rButtonDown: enqueue(buttonQueue, {event.time, rightButton, true}); break;
        case msg::rButtonUp: enqueue(buttonQueue, {event.time, rightButton, false}); break;
        case msg::mButtonDown: enqueue(buttonQueue, {event.time, middleButton, true}); break;
        case msg::mButtonUp: enqueue(buttonQueue, {event.time, middleButton, false}); break;
        default: break;
        }
    }
}

void takeKeyboardSnapshot()
{
    auto& k = properties.keys;
    // held is copied to previous before the backend refreshes held, so the XOR compares this
    // snapshot with the last.
    std::memcpy(k[previous], k[held], APIInputProperties::tableSize);
    platform::backend().keyboardState(k[held]);
    for (int vk = 0; vk < APIInputProperties::tableSize; ++vk) {
        const auto changed = static_cast<std::uint8_t>(k[held][vk] ^ k[previous][vk]);
        // Example: 0x80 now and 0x00 before gives changed 0x80; pushed gains 0x80, released
        // nothing. The bits are ORed in, so they build up until a query or clearKeyEvents zeroes
        // them.
        k[pushed][vk] |= static_cast<std::uint8_t>(changed & k[held][vk]);
        k[released][vk] |= static_cast<std::uint8_t>(changed & k[previous][vk]);
    }
}

void fillKeyMap(std::int32_t (&map)[APIInputProperties::tableSize])
{
    // Codes not assigned below keep 0.
    std::memset(map, 0, sizeof map);
    // Example: key5 is code 4 and maps to 0x35.
    for (int i = 0; i < 9; ++i)
        map[key1 + i] = 0x31 + i;
    map[key0] = 0x30;
    for (int i = 0; i < 26; ++i)
        map[keyA + i] = 0x41 + i;
    map[comma] = 0xBC;
    map[period] = 0xBE;
    map[slash] = 0xBF;
    for (int i = 0; i < 10; ++i)
        map[numpad0 + i] = 0x60 + i;
    map[returnKey] = 0x0D;
    map[space] = 0x20;
    map[escape] = 0x1B;
    map[upArrow] = 0x26;
    map[downArrow] = 0x28;
    map[leftArrow] = 0x25;
    map[rightArrow] = 0x27;
    map[shift] = 0x10;
    map[control] = 0x11;
    map[alt] = 0x12;
    map[minus] = 0xBD;
    map[oem5] = 0xDC;
    map[leftMouseKey] = 0x01;
    map[63] = 0x40; // no key has this code
    map[oem1] = 0xBA;
    map[oem1Second] = 0xBA;
    map[oem4] = 0xDB;
    map[oem6] = 0xDD;
    // queryKey's range check on the mapped value rejects 0x100, so code 68 reads false in every
    // state.
    map[68] = APIInputProperties::outsideTables;
    map[keypadPlus] = 0x6B;
    map[keypadMinus] = 0x6D;
    map[keypadTimes] = 0x6A;
    map[keypadDivide] = 0x6F;
}

} // namespace

constinit MouseCoordinate mouseX;
constinit MouseCoordinate mouseY;

APIInputProperties& inputProperties() { return properties; }

namespace platform {
std::deque<TimedInput>& timedKeys() { return keyQueue; }
std::deque<TimedInput>& timedButtons() { return buttonQueue; }
} // namespace platform

int MouseCoordinate::operator=(int value)
{
    value_ = value;
    // Moves the cursor to both stored coordinates, so assigning mouseX alone keeps the last
    // recorded y.
    platform::backend().setCursorPosition(mouseX.value_, mouseY.value_);
    return value_;
}

void initializeInput()
{
    std::memset(properties.keys, 0, sizeof properties.keys);
    fillKeyMap(properties.keyMap);
    std::memset(properties.buttons, 0, sizeof properties.buttons);
    properties.drawnCursor = false;
    keyQueue.clear();
    buttonQueue.clear();
    std::memset(keyIsDown, 0, sizeof keyIsDown);
}

std::int32_t defaultVirtualKey(int code)
{
    // Built once, on the first call, by the same fillKeyMap as initializeInput but apart from
    // properties.keyMap. The struct lets the lambda return the array by value.
    static const auto map = [] {
        struct Table {
            std::int32_t entries[APIInputProperties::tableSize];
        } table{};
        fillKeyMap(table.entries);
        return table;
    }();
    // Example: defaultVirtualKey(keyA) gives 0x41; -1 or 256 gives 0.
    return inTable(code, APIInputProperties::tableSize) ? map.entries[code] : 0;
}

void setBeforeProcessExit(void (*hook)()) noexcept
{
    beforeProcessExit = hook;
}

void pumpMessages()
{
    auto& system = platform::backend();
    platform::Message message;
    // At most one queued message is handled per pump; the timed input, snapshot and cursor read
    // follow either way.
    if (system.peekMessage(message))
        handleMessage(message);
    takeTimedInput(system);
    takeKeyboardSnapshot();
    // The read starts from the last one, so a failed read keeps that position instead of (0, 0).
    int x = properties.cursorX;
    int y = properties.cursorY;
    system.cursorPosition(x, y);
    properties.cursorX = x;
    properties.cursorY = y;
    // value_ is written directly, past MouseCoordinate's assignment, so recording the position
    // never moves the cursor.
    mouseX.value_ = x;
    mouseY.value_ = y;
}

bool queryKey(int code, int state)
{
    pumpMessages();
    if (!inTable(code, APIInputProperties::tableSize) || !inTable(state, APIInputProperties::stateCount))
        return false;
    // The key code goes through keyMap, so keys is indexed by the virtual-key code and not by the
    // framework code.
    const std::int32_t vk = properties.keyMap[code];
    if (!inTable(vk, APIInputProperties::tableSize))
        return false;
    std::uint8_t& entry = properties.keys[state][vk];
    const bool down = (entry & downBit) != 0;
    // Every state but held is zeroed on read, previous included, until the next snapshot copies
    // held over it.
    if (state != held)
        entry = 0;
    return down;
}

bool queryButton(int button, int state)
{
    pumpMessages();
    if (!inTable(button, APIInputProperties::buttonCount) || !inTable(state, APIInputProperties::stateCount))
        return false;
    std::uint8_t& entry = properties.buttons[state][button];
    const bool down = entry != 0;
    // Reading held or previous leaves the entry; previous is never written, so it always reads
    // false.
    if (state == pushed || state == released)
        entry = 0;
    return down;
}

void clearKeyEvents()
{
    // held and previous stay, so a key still down still reads as held; only the gathered edges and
    // the queue go.
    std::memset(properties.keys[pushed], 0, APIInputProperties::tableSize);
    std::memset(properties.keys[released], 0, APIInputProperties::tableSize);
    keyQueue.clear();
}

void clearButtonEvents()
{
    // All four rows are zeroed, held included, so a button still pressed reads up until its next
    // down message is handled.
    std::memset(properties.buttons, 0, sizeof properties.buttons);
    buttonQueue.clear();
}

Point getMousePosition() { return Point(static_cast<int>(mouseX), static_cast<int>(mouseY)); }

Point setMousePosition(Point position)
{
    // Both coordinates first, then one cursor move, so the cursor never visits a mixed position.
    mouseX.value_ = detail::truncateToInt(position.x);
    mouseY.value_ = detail::truncateToInt(position.y);
    platform::backend().setCursorPosition(mouseX.value_, mouseY.value_);
    // Returns the stored integers rather than the argument, so the caller sees the truncated
    // position.
    return Point(mouseX.value_, mouseY.value_);
}

// Only sets the flag; the overlay reads drawnCursor when it draws.
void showDrawnCursor() { properties.drawnCursor = true; }
void hideDrawnCursor() { properties.drawnCursor = false; }

} // namespace Lumidraft
