// The run-script parser. Every line is checked before anything runs; the first mistake is
// reported with the script's name and line, in the words a script's author uses.
#include "run/run_script.h"

#include "run/key_names.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace Lumidraft::run {

namespace {

// A word as a message quotes it: whole when short, its start otherwise, so a damaged script (a
// megabyte without a space) gets a message of a line, not the megabyte back.
std::string quote(const std::string& word)
{
    constexpr std::size_t shown = 40;
    if (word.size() <= shown)
        return "\"" + word + "\"";
    return "\"" + word.substr(0, shown) + "...\" (" + std::to_string(word.size()) + " characters)";
}

// A number as a message shows it: as written, or quoted and cut when it is long.
std::string asWritten(const std::string& word)
{
    return word.size() <= 40 ? word : quote(word);
}

class Line {
public:
    Line(const std::string& text, const std::string& name, int number) : name_(name), number_(number)
    {
        std::istringstream words(text.substr(0, text.find('#')));
        std::string word;
        while (words >> word)
            words_.push_back(word);
    }

    bool empty() const { return words_.empty(); }
    bool done() const { return next_ >= words_.size(); }
    const std::string& peek() const { return words_[next_]; }

    // The next word, or a refusal saying what was wanted.
    const std::string& take(const std::string& wanted)
    {
        if (done())
            fail("missing " + wanted);
        return words_[next_++];
    }
    void expect(const std::string& word, const std::string& wanted)
    {
        if (take(wanted) != word)
            fail(wanted + ", not " + quote(words_[next_ - 1]));
    }
    void finish()
    {
        if (!done())
            fail("unexpected " + quote(peek()) + " at the end of the line");
    }

    std::int64_t count(const std::string& wanted, std::int64_t lowest, std::int64_t highest)
    {
        const std::string& word = take(wanted);
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size())
            fail(quote(word) + " is not " + wanted);
        if (value < lowest || value > highest) {
            const std::string noun = wanted.substr(wanted.find(' ') + 1); // without its article
            fail(noun + " " + word + " is out of range (" + std::to_string(lowest) + " to " + std::to_string(highest) +
                 ")");
        }
        return value;
    }
    // A real number of milliseconds followed by "ms", above 0 (or at 0 when zero is allowed) and
    // at most the highest.
    double milliseconds(const std::string& wanted, bool zero, double highest)
    {
        const std::string& word = take(wanted);
        double value = 0.0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value))
            fail(quote(word) + " is not " + wanted);
        if (value < 0.0 || (value == 0.0 && !zero) || value > highest) {
            const std::string noun = wanted.substr(wanted.find(' ') + 1);
            fail(noun + " " + asWritten(word) + " ms is out of range (" + (zero ? "0" : "above 0") + " to " +
                 std::to_string(static_cast<long long>(highest)) + " ms)");
        }
        expect("ms", "\"ms\" after " + wanted);
        return value;
    }
    double seconds()
    {
        const std::string& word = take("a time in seconds");
        double value = 0.0;
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
        if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) || value < 0.0 ||
            value > 1.0e7)
            fail(quote(word) + " is not a time in seconds");
        return value;
    }

    [[noreturn]] void fail(const std::string& what) const
    {
        throw ScriptError(name_ + ":" + std::to_string(number_) + ": " + what);
    }
    int number() const { return number_; }

private:
    std::vector<std::string> words_;
    std::size_t next_ = 0;
    const std::string& name_;
    int number_;
};

constexpr std::int64_t maxFrame = 1'000'000'000'000;
constexpr int maxCoordinate = 1'000'000;
// Refresh rates the canvas keeps: it takes 0 and 1 as "the display's default" (and would run at
// 60 Hz), and truncates a rate it is asked for to whole hertz.
constexpr double lowestRate = 2.0;
constexpr double highestRate = 1000.0;

// A refresh rate: digits, with at most three decimals, from lowestRate to highestRate. Three
// decimals keep the counter (100 000 ticks a refresh) on whole ticks per second.
double refreshRate(Line& line)
{
    const std::string& word = line.take("a refresh rate in Hz");
    const std::size_t dot = word.find('.');
    const std::string whole = word.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : word.substr(dot + 1);
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (!digits(whole) || (dot != std::string::npos && !digits(fraction)) || whole.size() > 6)
        line.fail(quote(word) + " is not a refresh rate in Hz");
    if (fraction.size() > 3)
        line.fail("refresh rate " + asWritten(word) + " has more than three decimals");
    double value = 0.0;
    std::from_chars(word.data(), word.data() + word.size(), value);
    if (value < lowestRate || value > highestRate)
        line.fail("refresh rate " + word +
                  " is out of range (2 to 1000 Hz; the canvas takes 0 and 1 as the display's default)");
    return value;
}

unsigned keyOf(Line& line, const std::string& word)
{
    const auto vk = virtualKeyByName(word);
    if (!vk)
        line.fail("unknown key " + quote(word));
    return *vk;
}

// Checks a capture pattern: literal text, "%%", and at most one conversion %[0][width]d.
void checkPattern(Line& line, const std::string& pattern)
{
    int conversions = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        while (j < pattern.size() && j - i <= 3 && pattern[j] >= '0' && pattern[j] <= '9')
            ++j;
        if (j >= pattern.size() || pattern[j] != 'd' || ++conversions > 1)
            line.fail("capture path " + quote(pattern) + " may hold one %d (or %05d) for the frame number and nothing else after %");
        i = j;
    }
}

Action parseAction(Line& line)
{
    Action action;
    const std::string& verb = line.take("an action (press, down, up, move, click, capture or stall)");
    if (verb == "press") {
        action.kind = Action::press;
        action.key = keyOf(line, line.take("a key after \"press\""));
    } else if (verb == "down" || verb == "up") {
        action.kind = verb == "down" ? Action::down : Action::up;
        const std::string& what = line.take("a key or button after " + quote(verb));
        if (const auto button = buttonByName(what))
            action.button = *button;
        else
            action.key = keyOf(line, what);
    } else if (verb == "click") {
        action.kind = Action::click;
        const std::string& what = line.take("a button (left, right or middle) after \"click\"");
        const auto button = buttonByName(what);
        if (!button)
            line.fail("unknown button " + quote(what) + "; use left, right or middle");
        action.button = *button;
    } else if (verb == "move") {
        action.kind = Action::move;
        action.x = static_cast<int>(line.count("an x position in pixels", -maxCoordinate, maxCoordinate));
        action.y = static_cast<int>(line.count("a y position in pixels", -maxCoordinate, maxCoordinate));
    } else if (verb == "capture") {
        action.kind = Action::capture;
        action.path = line.take("a file name after \"capture\"");
        checkPattern(line, action.path);
        // Captures are PNG pictures; any other name would fail only half-way through the run.
        std::string ending = action.path.size() >= 4 ? action.path.substr(action.path.size() - 4) : "";
        for (char& c : ending)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (ending != ".png")
            line.fail("capture path " + quote(action.path) + " must end in .png");
    } else if (verb == "stall") {
        action.kind = Action::stall;
        action.ms = line.milliseconds("a stall in milliseconds", false, 60'000.0);
    } else {
        line.fail("unknown action " + quote(verb) + "; use press, down, up, move, click, capture or stall");
    }
    line.finish();
    return action;
}

// One line, of at most maxLine characters: a longer one is read to its end without being kept, so
// a damaged file cannot take memory in proportion to its size. false at the end of the text.
constexpr std::size_t maxLine = 4096;
bool readLine(std::istream& text, std::string& line, bool& tooLong)
{
    line.clear();
    tooLong = false;
    std::streambuf* in = text.rdbuf();
    bool any = false;
    for (int c = in->sbumpc(); c != std::char_traits<char>::eof(); c = in->sbumpc()) {
        any = true;
        if (c == '\n')
            return true;
        if (line.size() < maxLine)
            line.push_back(static_cast<char>(c));
        else
            tooLong = true;
    }
    return any;
}

} // namespace

RunScript parseRunScript(std::istream& text, const std::string& name)
{
    RunScript script;
    script.name = name;
    int displayLine = 0, endLine = 0, seedLine = 0, novsyncLine = 0;
    std::string raw;
    bool tooLong = false;
    for (int number = 1; readLine(text, raw, tooLong); ++number) {
        if (tooLong)
            throw ScriptError(name + ":" + std::to_string(number) + ": the line is longer than " +
                              std::to_string(maxLine) + " characters");
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        Line line(raw, name, number);
        if (line.empty())
            continue;
        const std::string word = line.take("an instruction");
        auto once = [&](int& seen, const char* what) {
            if (seen)
                line.fail(std::string(what) + " is given twice (first on line " + std::to_string(seen) + ")");
            seen = number;
        };
        if (word == "display") {
            once(displayLine, "display");
            script.display.width = static_cast<int>(line.count("a width in pixels", 1, 16384));
            script.display.height = static_cast<int>(line.count("a height in pixels", 1, 16384));
            script.display.refreshHz = refreshRate(line);
            if (!line.done()) {
                line.expect("jitter", "\"jitter X ms\" after the refresh rate");
                script.jitterMs = line.milliseconds("a jitter in milliseconds", true, 1000.0);
            }
            line.finish();
        } else if (word == "novsync") {
            once(novsyncLine, "novsync");
            script.novsync = true;
            line.finish();
        } else if (word == "seed") {
            once(seedLine, "seed");
            script.seed = static_cast<std::uint32_t>(line.count("a seed", 0, 4294967295));
            line.finish();
        } else if (word == "end") {
            once(endLine, "end");
            line.expect("at", "\"at frame N\" after \"end\"");
            line.expect("frame", "\"frame N\" after \"end at\"");
            script.endFrame = line.count("a frame number", 1, maxFrame);
            line.finish();
        } else if (word == "at") {
            Instruction instruction;
            instruction.line = number;
            if (!line.done() && line.peek() == "frame") {
                line.take("frame");
                instruction.when = Instruction::atFrame;
                instruction.frame = line.count("a frame number", 0, maxFrame);
                if (!line.done() && line.peek() == "pump") {
                    line.take("pump");
                    instruction.pump = line.count("a pump number", 1, maxPump);
                }
            } else {
                instruction.when = Instruction::atTime;
                instruction.seconds = line.seconds();
                line.expect("s", "\"s\" after the time");
            }
            instruction.action = parseAction(line);
            if (instruction.when == Instruction::atFrame && instruction.frame == 0 &&
                instruction.action.kind == Action::capture)
                line.fail("nothing is presented at frame 0; the first frame to capture is 1");
            if (instruction.action.kind == Action::stall) {
                // A stall lengthens the drawing before its frame's flip; frame 0 is the opening.
                if (instruction.when != Instruction::atFrame)
                    line.fail("a stall is given at a frame (\"at frame N stall X ms\"), not at a time");
                if (instruction.frame == 0)
                    line.fail("nothing is drawn for frame 0; the first frame to stall is 1");
                if (instruction.pump != 1)
                    line.fail("a stall takes no pump number");
            }
            script.instructions.push_back(instruction);
        } else if (word == "every") {
            Instruction instruction;
            instruction.line = number;
            instruction.when = Instruction::everyFrames;
            instruction.frame = line.count("a frame count", 1, maxFrame);
            line.expect("frames", "\"frames\" after the count");
            instruction.action = parseAction(line);
            script.instructions.push_back(instruction);
        } else {
            line.fail("unknown instruction " + quote(word) + "; use display, novsync, seed, at, every or end");
        }
    }
    return script;
}

RunScript loadRunScript(const std::string& path)
{
    // A folder opens as a stream on some systems and reads as empty: it would run as an empty script.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ScriptError(path + ": is a folder, not a run script");
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw ScriptError(path + ": the run script cannot be read");
    RunScript script = parseRunScript(file, path);
    if (file.bad())
        throw ScriptError(path + ": the run script cannot be read");
    return script;
}

std::string capturePath(const std::string& pattern, std::int64_t frame)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        const bool zeros = j < pattern.size() && pattern[j] == '0';
        std::size_t width = 0;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9')
            width = width * 10 + static_cast<std::size_t>(pattern[j++] - '0');
        std::string digits = std::to_string(frame);
        if (digits.size() < width)
            digits.insert(0, width - digits.size(), zeros ? '0' : ' ');
        out += digits;
        i = j; // the 'd'
    }
    return out;
}

} // namespace Lumidraft::run
