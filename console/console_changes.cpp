/*
 * Keeps the console's record of value changes in two stages. noteChange copies each change into a
 * fixed array of pending slots without allocating, and stampPendingChanges later gives the pending
 * changes a frame and time and appends them to the history vector. The stamp remembers where its
 * batch began, so changesAt can hand back just the latest frame's changes. readVariable and
 * variableLabel tell the two kinds of bound variable apart by dynamic_cast, and describeChange
 * formats one change into a caller's buffer.
 */
#include "console/console_changes.h"

#include "console/variable_registry.h"

#include <array>
#include <charconv>
#include <cstring>

namespace Lumidraft::console {

namespace {

// A frame can change the selected entry twice (Right and Left both pushed); a few more slots
// cover handleConsoleKeys called outside a flip.
std::array<ConsoleChange, 8> pending;
std::size_t pendingCount = 0;
std::vector<ConsoleChange> changes;
// Where the latest stamp began in the history, and the frame it stamped.
std::int64_t lastStampFrame = -1;
// Before the first stamp, and after forgetHistory, the history is empty, so changesAt finds
// nothing whatever frame it is asked about.
std::size_t lastStampStart = 0;

void appendNumber(char*& at, char* end, double value, bool integer)
{
    // When the text does not fit, to_chars reports an error and nothing is appended, so a number
    // appears either whole or not at all.
    const auto result = integer ? std::to_chars(at, end, static_cast<long long>(value)) : std::to_chars(at, end, value);
    if (result.ec == std::errc())
        at = result.ptr;
}

void appendText(char*& at, char* end, const char* text, std::size_t length)
{
    // At most the room left is copied, so a long label is cut at the buffer's end; with no room
    // left, n is 0 and nothing is written.
    const std::size_t room = static_cast<std::size_t>(end - at);
    const std::size_t n = length < room ? length : room;
    std::memcpy(at, text, n);
    at += n;
}

} // namespace

bool readVariable(AdjustableVariable& entry, double& value, bool& integer)
{
    // Only Adjustable<int> and Adjustable<double> are recognised; any other entry leaves value and
    // integer untouched and returns false.
    if (auto* i = dynamic_cast<Adjustable<int>*>(&entry)) {
        value = *i->value;
        integer = true;
        return true;
    }
    if (auto* d = dynamic_cast<Adjustable<double>*>(&entry)) {
        value = *d->value;
        integer = false;
        return true;
    }
    return false;
}

const std::string* variableLabel(std::size_t variable)
{
    const auto& entries = registeredVariables();
    if (variable >= entries.size())
        return nullptr;
    AdjustableVariable* entry = entries[variable].get();
    if (auto* i = dynamic_cast<Adjustable<int>*>(entry))
        return &i->label;
    if (auto* d = dynamic_cast<Adjustable<double>*>(entry))
        return &d->label;
    return nullptr;
}

void noteChange(std::size_t variable, double before, double after, bool integer) noexcept
{
    // Once all eight slots are full, further changes are dropped rather than overwriting earlier
    // ones.
    if (pendingCount == pending.size())
        return; // only when nothing stamps them: no flip is running
    ConsoleChange& c = pending[pendingCount++];
    // Resets frame and timeMs to zero, so a slot reused after a stamp carries nothing from its
    // earlier change.
    c = ConsoleChange{};
    c.variable = variable;
    c.before = before;
    c.after = after;
    c.integer = integer;
}

std::size_t pendingChanges(const ConsoleChange*& first) noexcept
{
    first = pending.data();
    return pendingCount;
}

void stampPendingChanges(std::int64_t frame, double timeMs)
{
    lastStampFrame = frame;
    // The start is taken before appending, so the range from lastStampStart to the end is exactly
    // this batch; an empty batch leaves the start equal to the size, which changesAt reads as
    // none.
    lastStampStart = changes.size();
    for (std::size_t i = 0; i < pendingCount; ++i) {
        pending[i].frame = frame;
        pending[i].timeMs = timeMs;
        changes.push_back(pending[i]); // reserved up front; grows only after thousands of presses
    }
    pendingCount = 0;
}

void reserveHistory()
{
    if (changes.capacity() < 4096)
        changes.reserve(4096);
}

const std::vector<ConsoleChange>& history() { return changes; }

std::size_t changesAt(std::int64_t frame, const ConsoleChange*& first) noexcept
{
    // Only the most recent stamp can be looked up: asking for an earlier frame returns 0 even
    // though its changes are still in the history.
    if (frame != lastStampFrame || lastStampStart >= changes.size()) {
        first = nullptr;
        return 0;
    }
    first = changes.data() + lastStampStart;
    return changes.size() - lastStampStart;
}

std::size_t describeChange(const ConsoleChange& change, char* out, std::size_t capacity) noexcept
{
    char* at = out;
    char* end = out + capacity;
    // A position with no entry writes no label, so the text then begins with the space.
    if (const std::string* label = variableLabel(change.variable))
        appendText(at, end, label->data(), label->size());
    appendText(at, end, " ", 1);
    appendNumber(at, end, change.before, change.integer);
    appendText(at, end, " -> ", 4);
    appendNumber(at, end, change.after, change.integer);
    return static_cast<std::size_t>(at - out);
}

namespace detail {
void forgetHistory() noexcept
{
    // clear keeps the vector's capacity, so the reserved room is still there for the next run.
    changes.clear();
    pendingCount = 0;
    lastStampFrame = -1;
    lastStampStart = 0;
}
} // namespace detail

} // namespace Lumidraft::console
