// The run-script parser: what a well-formed script means, and the exact refusal for each kind
// of mistake, with the script's name and line.
#include "run/key_names.h"
#include "run/run_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace {

using namespace Lumidraft::run;

// Parses the text from memory under the name "run.txt", so every refusal checked below begins with
// "run.txt:" and the line number the parser counted.
RunScript parse(const std::string& text)
{
    std::istringstream in(text);
    return parseRunScript(in, "run.txt");
}

// Returns the ScriptError's message, or "(accepted)" when the text parses. Only ScriptError is
// caught, so any other exception fails the test instead of passing as a refusal.
std::string refusal(const std::string& text)
{
    try {
        parse(text);
    } catch (const ScriptError& error) {
        return error.what();
    }
    return "(accepted)";
}

TEST(RunScript, ReadsEveryInstruction)
{
    // The script mixes a trailing # comment, a blank line, an indented comment line and a CRLF
    // ending on the sixth line; none of these may reach an instruction or a key name.
    const RunScript script = parse("display 800 600 75   # the lab's monitor\n"
                                   "\n"
                                   "   # a comment line\n"
                                   "seed 42\n"
                                   "at frame 30 press rightArrow\n"
                                   "at frame 40 pump 3 down shift\r\n"
                                   "at frame 50 move 100 -20\n"
                                   "at frame 51 click middle\n"
                                   "at 2.5 s up left\n"
                                   "every 30 frames capture shots/frame-%05d.png\n"
                                   "at frame 0 down vk70\n"
                                   "end at frame 1000\n");
    EXPECT_EQ(script.display.width, 800);
    EXPECT_EQ(script.display.height, 600);
    EXPECT_EQ(script.display.refreshHz, 75);
    EXPECT_EQ(script.seed, 42u);
    ASSERT_TRUE(script.endFrame);
    EXPECT_EQ(*script.endFrame, 1000);
    // Seven, not eleven: display, seed and end fill fields of the script rather than adding
    // instructions, and blank and comment lines add nothing.
    ASSERT_EQ(script.instructions.size(), 7u);

    const auto& press = script.instructions[0];
    EXPECT_EQ(press.when, Instruction::atFrame);
    EXPECT_EQ(press.frame, 30);
    EXPECT_EQ(press.pump, 1);
    EXPECT_EQ(press.line, 5);
    EXPECT_EQ(press.action.kind, Action::press);
    EXPECT_EQ(press.action.key, 0x27u);

    const auto& shift = script.instructions[1];
    EXPECT_EQ(shift.pump, 3);
    EXPECT_EQ(shift.action.kind, Action::down);
    EXPECT_EQ(shift.action.key, 0x10u);
    // A key action leaves button at -1; the button actions below set it to 0 for left and 2 for
    // middle.
    EXPECT_EQ(shift.action.button, -1);

    EXPECT_EQ(script.instructions[2].action.kind, Action::move);
    EXPECT_EQ(script.instructions[2].action.x, 100);
    EXPECT_EQ(script.instructions[2].action.y, -20);
    EXPECT_EQ(script.instructions[3].action.kind, Action::click);
    EXPECT_EQ(script.instructions[3].action.button, 2);

    const auto& timed = script.instructions[4];
    EXPECT_EQ(timed.when, Instruction::atTime);
    EXPECT_DOUBLE_EQ(timed.seconds, 2.5);
    EXPECT_EQ(timed.action.kind, Action::up);
    // The same word "up" takes a button here ("left") where elsewhere it takes a key, so the
    // argument decides whether key or button is filled.
    EXPECT_EQ(timed.action.button, 0);

    const auto& every = script.instructions[5];
    EXPECT_EQ(every.when, Instruction::everyFrames);
    EXPECT_EQ(every.frame, 30);
    // The path keeps its %05d unfilled; capturePath fills in the frame number for each capture.
    EXPECT_EQ(every.action.path, "shots/frame-%05d.png");
    // "vk70" is read as a hexadecimal code, 0x70, and frame 0 is allowed for a key action, unlike
    // capture and stall, which the refusals refuse at frame 0.
    EXPECT_EQ(script.instructions[6].action.key, 0x70u);
}

TEST(RunScript, TheSimulatedDisplayItsRateJitterVsyncAndStalls)
{
    const RunScript script = parse("display 800 600 59.94 jitter 1.5 ms\n"
                                   "novsync\n"
                                   "at frame 30 stall 40 ms\n"
                                   "every 100 frames stall 17.5 ms\n");
    // The rate is kept as a fractional value, compared exactly with 59.94 here, and jitter and
    // stall times are kept in milliseconds.
    EXPECT_EQ(script.display.refreshHz, 59.94);
    EXPECT_EQ(script.jitterMs, 1.5);
    EXPECT_TRUE(script.novsync);
    ASSERT_EQ(script.instructions.size(), 2u);
    EXPECT_EQ(script.instructions[0].action.kind, Action::stall);
    EXPECT_EQ(script.instructions[0].frame, 30);
    EXPECT_EQ(script.instructions[0].action.ms, 40.0);
    EXPECT_EQ(script.instructions[1].when, Instruction::everyFrames);
    EXPECT_EQ(script.instructions[1].action.ms, 17.5);

    // Rates from 2 to 1000 with up to three decimals pass, as does "060" with a leading zero; the
    // refusals below cover the rest.
    for (const char* rate : {"2", "23.976", "143.856", "1000", "060"})
        EXPECT_EQ(refusal(std::string("display 640 480 ") + rate + "\n"), "(accepted)") << rate;
    const RunScript plain = parse("display 640 480 75\n");
    // Without jitter or novsync the display has no jitter and keeps vsync.
    EXPECT_EQ(plain.jitterMs, 0.0);
    EXPECT_FALSE(plain.novsync);
}

TEST(RunScript, DefaultsWithoutDisplayOrEnd)
{
    const RunScript script = parse("at frame 1 press escape\n");
    // Without a display line the script takes 1024 by 768 at 60 Hz, seed 1 and no end frame, so
    // the run ends only by other means.
    EXPECT_EQ(script.display.width, 1024);
    EXPECT_EQ(script.display.height, 768);
    EXPECT_EQ(script.display.refreshHz, 60);
    EXPECT_EQ(script.seed, 1u);
    EXPECT_FALSE(script.endFrame);
}

TEST(RunScript, RefusesMistakesNamingTheLine)
{
    struct Case {
        const char* text;
        const char* refusal;
    };
    const Case cases[] = {
        {"at frame 30 press rightArrow\n# fine\n\n\n\n\nat frame 31 press rigthArrow\n",
         "run.txt:7: unknown key \"rigthArrow\""},
        {"at frame 1 down lft\n", "run.txt:1: unknown key \"lft\""},
        {"at frame 1 click leftArrow\n", "run.txt:1: unknown button \"leftArrow\"; use left, right or middle"},
        {"at frame 1 press vk01\n", "run.txt:1: unknown key \"vk01\""},
        {"at frame 1 jump space\n",
         "run.txt:1: unknown action \"jump\"; use press, down, up, move, click, capture or stall"},
        {"wait 3\n", "run.txt:1: unknown instruction \"wait\"; use display, novsync, seed, at, every or end"},
        {"at frame x press space\n", "run.txt:1: \"x\" is not a frame number"},
        {"at frame -1 press space\n", "run.txt:1: frame number -1 is out of range (0 to 1000000000000)"},
        {"at frame 2.5 press space\n", "run.txt:1: \"2.5\" is not a frame number"},
        {"at frame 5\n", "run.txt:1: missing an action (press, down, up, move, click, capture or stall)"},
        {"at frame 5 press\n", "run.txt:1: missing a key after \"press\""},
        {"at frame 5 pump 0 press space\n", "run.txt:1: pump number 0 is out of range (1 to 4294967295)"},
        {"at frame 5 pump 4294967296 press space\n",
         "run.txt:1: pump number 4294967296 is out of range (1 to 4294967295)"},
        {"at frame 5 press space now\n", "run.txt:1: unexpected \"now\" at the end of the line"},
        {"at 2.5 press space\n", "run.txt:1: \"s\" after the time, not \"press\""},
        {"at -1 s press space\n", "run.txt:1: \"-1\" is not a time in seconds"},
        {"at soon s press space\n", "run.txt:1: \"soon\" is not a time in seconds"},
        {"at frame 5 move 10\n", "run.txt:1: missing a y position in pixels"},
        {"at frame 0 capture a.png\n", "run.txt:1: nothing is presented at frame 0; the first frame to capture is 1"},
        {"at frame 5 capture\n", "run.txt:1: missing a file name after \"capture\""},
        {"every 5 frames capture f-%s.png\n",
         "run.txt:1: capture path \"f-%s.png\" may hold one %d (or %05d) for the frame number and nothing else after %"},
        {"every 5 frames capture f-%d-%d.png\n",
         "run.txt:1: capture path \"f-%d-%d.png\" may hold one %d (or %05d) for the frame number and nothing else after %"},
        {"at frame 5 capture shot.jpg\n", "run.txt:1: capture path \"shot.jpg\" must end in .png"},
        {"at frame 5 capture png\n", "run.txt:1: capture path \"png\" must end in .png"},
        {"every 0 frames capture a.png\n", "run.txt:1: frame count 0 is out of range (1 to 1000000000000)"},
        {"every 5 capture a.png\n", "run.txt:1: \"frames\" after the count, not \"capture\""},
        {"display 1024 768\n", "run.txt:1: missing a refresh rate in Hz"},
        {"display 1024 0 60\n", "run.txt:1: height in pixels 0 is out of range (1 to 16384)"},
        // Rates the canvas would not keep: it takes 0 and 1 as "the display's default".
        {"display 640 480 1\n",
         "run.txt:1: refresh rate 1 is out of range (2 to 1000 Hz; the canvas takes 0 and 1 as the display's default)"},
        {"display 640 480 0\n",
         "run.txt:1: refresh rate 0 is out of range (2 to 1000 Hz; the canvas takes 0 and 1 as the display's default)"},
        {"display 640 480 1.5\n",
         "run.txt:1: refresh rate 1.5 is out of range (2 to 1000 Hz; the canvas takes 0 and 1 as the display's default)"},
        {"display 640 480 1001\n",
         "run.txt:1: refresh rate 1001 is out of range (2 to 1000 Hz; the canvas takes 0 and 1 as the display's default)"},
        {"display 640 480 59.9401\n", "run.txt:1: refresh rate 59.9401 has more than three decimals"},
        {"display 640 480 -60\n", "run.txt:1: \"-60\" is not a refresh rate in Hz"},
        {"display 640 480 60.\n", "run.txt:1: \"60.\" is not a refresh rate in Hz"},
        {"display 640 480 6e1\n", "run.txt:1: \"6e1\" is not a refresh rate in Hz"},
        {"display 640 480 nan\n", "run.txt:1: \"nan\" is not a refresh rate in Hz"},
        {"display 640 480 60 jitter\n", "run.txt:1: missing a jitter in milliseconds"},
        {"display 640 480 60 jitter 2\n", "run.txt:1: missing \"ms\" after a jitter in milliseconds"},
        {"display 640 480 60 jitter -1 ms\n", "run.txt:1: jitter in milliseconds -1 ms is out of range (0 to 1000 ms)"},
        {"display 640 480 60 wobble 1 ms\n", "run.txt:1: \"jitter X ms\" after the refresh rate, not \"wobble\""},
        {"novsync\nnovsync\n", "run.txt:2: novsync is given twice (first on line 1)"},
        {"novsync now\n", "run.txt:1: unexpected \"now\" at the end of the line"},
        {"at frame 5 stall 0 ms\n", "run.txt:1: stall in milliseconds 0 ms is out of range (above 0 to 60000 ms)"},
        {"at frame 5 stall 20\n", "run.txt:1: missing \"ms\" after a stall in milliseconds"},
        {"at frame 5 stall long ms\n", "run.txt:1: \"long\" is not a stall in milliseconds"},
        {"at frame 0 stall 20 ms\n", "run.txt:1: nothing is drawn for frame 0; the first frame to stall is 1"},
        {"at 2 s stall 20 ms\n", "run.txt:1: a stall is given at a frame (\"at frame N stall X ms\"), not at a time"},
        {"at frame 5 pump 2 stall 20 ms\n", "run.txt:1: a stall takes no pump number"},
        {"display 640 480 60\ndisplay 800 600 60\n", "run.txt:2: display is given twice (first on line 1)"},
        {"end at frame 10\nend at frame 20\n", "run.txt:2: end is given twice (first on line 1)"},
        {"end frame 10\n", "run.txt:1: \"at frame N\" after \"end\", not \"frame\""},
        {"end at frame 0\n", "run.txt:1: frame number 0 is out of range (1 to 1000000000000)"},
    };
    // Each message is matched whole, including name, line and suggested words, so any change to a
    // message's wording must be made here as well.
    for (const Case& c : cases)
        EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
}

TEST(RunScript, UnreadableFileIsRefused)
{
    try {
        // A path that cannot be opened is refused with the path alone and no line number, since no
        // line was read.
        loadRunScript("/nonexistent/run.txt");
        FAIL() << "accepted";
    } catch (const ScriptError& error) {
        EXPECT_STREQ(error.what(), "/nonexistent/run.txt: the run script cannot be read");
    }
}

// A folder opens as a stream here and reads as nothing: it must not run as an empty script.
TEST(RunScript, AFolderIsRefused)
{
    // The system temporary folder exists wherever the test runs, so it serves as a folder without
    // creating one.
    const std::string folder = std::filesystem::temp_directory_path().string();
    try {
        loadRunScript(folder);
        FAIL() << "accepted";
    } catch (const ScriptError& error) {
        EXPECT_EQ(std::string(error.what()), folder + ": is a folder, not a run script");
    }
}

// What the recorder writes, the player reads: a wait that polled for seconds without flipping
// is a pump number in the millions.
TEST(RunScript, EveryPumpNumberTheRecorderCanWriteIsAccepted)
{
    // 4294967295 is the largest unsigned 32-bit value and the top of the pump range; one more is
    // refused among the mistakes above.
    std::istringstream text("at frame 31 pump 1390999 press space\nat frame 32 pump 4294967295 up space\n");
    const RunScript script = parseRunScript(text, "session.txt");
    ASSERT_EQ(script.instructions.size(), 2u);
    EXPECT_EQ(script.instructions[0].pump, 1390999);
    // Compared with 4294967295, so the pump field keeps the whole unsigned 32-bit range without
    // wrapping.
    EXPECT_EQ(script.instructions[1].pump, 4294967295);
}

// A damaged script (megabytes without a line break or a space) is refused with a message of a
// line, and is not held in memory whole.
TEST(RunScript, AHugeWordOrLineIsRefusedWithAShortMessage)
{
    // A 3000-character word sits inside a line under the 4096 limit, so it reaches the key lookup,
    // and the message quotes its first 40 characters followed by its length.
    const std::string word(3000, 'w');
    EXPECT_EQ(refusal("at frame 1 press " + word + "\n"),
              "run.txt:1: unknown key \"" + word.substr(0, 40) + "...\" (3000 characters)");
    // Ten million characters pass the 4096 limit, so the line is refused for its length before its
    // words are looked at.
    const std::string message = refusal("at frame 1 press " + std::string(10'000'000, 'x') + "\n");
    EXPECT_EQ(message, "run.txt:1: the line is longer than 4096 characters");
}

TEST(RunScript, CapturePathFillsTheFrameNumber)
{
    // Filled as a printf-style format: %05d pads to five digits (00030), %3d pads with spaces ("
    // 7"), %% gives one %, and a path without a directive is returned as it stands, so each frame
    // writes to the same file.
    EXPECT_EQ(capturePath("shots/frame-%05d.png", 30), "shots/frame-00030.png");
    EXPECT_EQ(capturePath("f%d.png", 1234567), "f1234567.png");
    EXPECT_EQ(capturePath("f%3d.png", 7), "f  7.png");
    EXPECT_EQ(capturePath("100%%-%d.png", 2), "100%-2.png");
    EXPECT_EQ(capturePath("still.png", 9), "still.png");
}

TEST(KeyNames, NamesAndCodesRoundTrip)
{
    EXPECT_EQ(virtualKeyByName("escape"), 0x1Bu);
    EXPECT_EQ(virtualKeyByName("returnKey"), 0x0Du);
    EXPECT_EQ(virtualKeyByName("numpad5"), 0x65u);
    EXPECT_EQ(virtualKeyByName("keyA"), 0x41u);
    EXPECT_EQ(virtualKeyByName("vk7a"), 0x7Au);
    // Names are case-sensitive, and "vk" without hex digits is no key.
    EXPECT_FALSE(virtualKeyByName("Escape"));
    EXPECT_FALSE(virtualKeyByName("vk"));
    for (unsigned vk : {0x10u, 0x27u, 0x1Bu, 0x41u, 0xBAu, 0x73u, 0xA0u})
        EXPECT_EQ(virtualKeyByName(keyNameOf(vk)), vk) << keyNameOf(vk);
    EXPECT_EQ(keyNameOf(0x73), "vk73");
    // Buttons are numbered left 0, right 1 and middle 2, as the parse test shows, and their names
    // are case-sensitive too.
    EXPECT_EQ(buttonByName("right"), 1);
    EXPECT_FALSE(buttonByName("Left"));
}

} // namespace
