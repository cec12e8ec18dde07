// The trial data file: values written so they read back, CSV quoting, the columns rule, the
// no-overwrite rule, folders, and rows surviving a killed process.
#include "records/data_file.h"

#include "core/exception.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace Lumidraft::testing {
namespace {

// Each test gets a fresh TempFolder. `folder / "name"` gives a path string that the tests compare
// with and concatenate onto expected paths and messages.
class DataFileTest : public ::testing::Test {
protected:
    TempFolder folder;
};

TEST_F(DataFileTest, WritesTheIssueExampleWithTheHeaderFromTheFirstRow)
{
    const std::string path = folder / "s01.csv";
    {
        // The inner block ends `data` before the file is read back, so whatever the destructor
        // does to finish the file has happened by then.
        DataFile data(path);
        EXPECT_EQ(data.path(), path);
        // The first row fixes the header and the column order (trial, contrast, key, rt_ms). Its
        // values mix int, double and C-string.
        data.row({{"trial", 3}, {"contrast", 0.25}, {"key", "rightArrow"}, {"rt_ms", 512.3}});
        // Same names in another order: the values go to their columns.
        data.row({{"rt_ms", 498.75}, {"key", std::string("leftArrow")}, {"trial", 4L}, {"contrast", 0.5f}});
        // rowCount counts accepted rows only; the header line is not a row.
        EXPECT_EQ(data.rowCount(), 2u);
    }
    // The float 0.5f is exact, so it prints as "0.5". 512.3 and 498.75 print in their shortest
    // form that reads back.
    EXPECT_EQ(readFile(path), "trial,contrast,key,rt_ms\n"
                              "3,0.25,rightArrow,512.3\n"
                              "4,0.5,leftArrow,498.75\n");
}

TEST_F(DataFileTest, RealsReadBackExactlyAndTextsAreQuotedAsCsvRequires)
{
    // These are hard cases for text output: 0.1 + 0.2 has no short decimal, -0.0 must keep its
    // sign, and there are values at both ends of the double range.
    const double reals[] = {0.1 + 0.2, 1.0 / 3.0, 512.3, -0.0, 5e-324, 1.7976931348623157e308, 123456789012345678.0};
    struct Text {
        const char* value;
        const char* written;
    } texts[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"", ""},
        {" spaced ", " spaced "},
    };
    const std::string path = folder / "values.csv";
    {
        DataFile data(path);
        // Every row also carries the int64 minimum and the uint64 maximum. The minimum is written
        // as a subtraction because the positive literal 9223372036854775808 does not fit a long
        // long.
        for (const double r : reals)
            data.row({{"value", r}, {"big", -9223372036854775807LL - 1}, {"unsigned", 18446744073709551615ULL}});
    }
    const auto lines = readLines(path);
    // One header line plus one line per real.
    ASSERT_EQ(lines.size(), std::size(reals) + 1);
    for (std::size_t i = 0; i < std::size(reals); ++i) {
        const std::string& line = lines[i + 1];
        // No field in these rows is quoted, so the first comma ends the real.
        const std::string field = line.substr(0, line.find(','));
        const double back = std::strtod(field.c_str(), nullptr);
        // The bits are compared, not the values: with ==, -0.0 and 0.0 would pass as equal.
        EXPECT_EQ(std::memcmp(&back, &reals[i], sizeof back), 0) << field << " does not read back";
        // The remainder starts at the comma after the real, so both integer fields are checked
        // exactly.
        EXPECT_EQ(line.substr(field.size()), ",-9223372036854775808,18446744073709551615");
    }
    // 0.1 + 0.2 needs 17 significant digits to read back. Fewer would give 0.3, and more would not
    // be the shortest.
    EXPECT_EQ(lines[1].substr(0, lines[1].find(',')), "0.30000000000000004") << "the shortest exact form";

    const std::string quoted = folder / "texts.csv";
    {
        DataFile data(quoted);
        for (const Text& t : texts)
            data.row({{"a, b", t.value}});
    }
    std::string expected = "\"a, b\"\n";
    for (const Text& t : texts)
        expected += std::string(t.written) + "\n";
    // readFile is used rather than readLines because the quoted fields hold raw newlines. Empty
    // and space-padded texts need no quotes and stay as they are.
    EXPECT_EQ(readFile(quoted), expected);
}

TEST_F(DataFileTest, ARowWithOtherColumnsNamesTheDifferenceAndWritesNothing)
{
    const std::string path = folder / "cols.csv";
    DataFile data(path);
    data.row({{"trial", 1}, {"key", "a"}, {"rt_ms", 400.5}});
    // Kept so the test can show that the refused rows below append nothing.
    const std::string before = readFile(path);

    struct Case {
        std::vector<DataField> fields;
        const char* says;
    };
    // Each `says` is a fragment of the message. Missing names come first, then names not in the
    // first row; a repeated name is reported with "again".
    const Case cases[] = {
        {{{"trial", 2}, {"key", "b"}}, "missing \"rt_ms\"."},
        {{{"trial", 2}, {"key", "b"}, {"rt", 1.0}}, "missing \"rt_ms\"; not in the first row \"rt\"."},
        {{{"trial", 2}, {"key", "b"}, {"rt_ms", 1.0}, {"extra", 0}}, "not in the first row \"extra\"."},
        {{{"trial", 2}, {"trial", 3}, {"rt_ms", 1.0}}, "missing \"key\"; not in the first row \"trial\" again."},
    };
    for (const Case& c : cases) {
        try {
            data.row(c.fields);
            ADD_FAILURE() << "accepted: " << c.says;
        } catch (const Exception& e) {
            // Every column mismatch is reported with the kind "COLUMN ERROR".
            EXPECT_EQ(e.kind(), "COLUMN ERROR");
            EXPECT_NE(e.message().find(c.says), std::string::npos) << e.message();
            EXPECT_NE(e.message().find("Nothing was written."), std::string::npos);
        }
    }
    // Four refused rows leave the file byte for byte as it was.
    EXPECT_EQ(readFile(path), before);
    data.row({{"trial", 2}, {"key", "b"}, {"rt_ms", 1.5}});
    // Header, row 1 and row 2: a refusal does not spoil the rows that follow.
    EXPECT_EQ(readLines(path).size(), 3u) << "the file still takes good rows";
    EXPECT_EQ(data.rowCount(), 2u);

    // A first row naming a column twice has no columns to go by.
    DataFile other(folder / "twice.csv");
    // With a name twice, the first row cannot fix the columns. It is refused, and not even a
    // header is written.
    EXPECT_THROW(other.row({{"a", 1}, {"a", 2}}), Exception);
    EXPECT_EQ(readFile(folder / "twice.csv"), "");
}

TEST_F(DataFileTest, NamesDifferingInAnyOneCharacterAreOtherColumns)
{
    // Short and long names are compared in different ways; a difference anywhere counts.
    for (std::size_t length = 1; length <= 20; ++length) {
        std::string name;
        for (std::size_t i = 0; i < length; ++i)
            name += static_cast<char>('a' + i);
        DataFile data(folder / ("names-" + std::to_string(length) + ".csv"));
        data.row({{"n", 0}, {name, 0}});
        // This copy has its own buffer, so the row must be matched by its characters, not by where
        // the name is stored.
        data.row({{"n", 1}, {std::string(name), 1}}); // the same name in other memory
        for (std::size_t at = 0; at < length; ++at) {
            std::string other = name;
            // Names of up to 20 letters use only 'a' to 't', so 'Z' is a real difference at every
            // position.
            other[at] = 'Z';
            EXPECT_THROW(data.row({{"n", 2}, {other, 2}}), Exception) << other;
        }
        // A name one character longer, and one missing its first character, are also other
        // columns.
        EXPECT_THROW(data.row({{"n", 2}, {name + "a", 2}}), Exception);
        EXPECT_THROW(data.row({{"n", 2}, {name.substr(1), 2}}), Exception);
        // Only the first two rows of each file were accepted.
        EXPECT_EQ(data.rowCount(), 2u) << name;
    }
}

TEST_F(DataFileTest, LongTextsAnywhereInARowAreWrittenWhole)
{
    // A row's text is made in a buffer that has to grow for long texts, wherever they come and
    // in whichever order the fields are given.
    constexpr int columns = 40;
    std::vector<std::string> names;
    for (int c = 0; c < columns; ++c) {
        std::string name = "c";
        names.push_back(name += std::to_string(c));
    }
    // This is the reference quoting: the text is wrapped in quotes and each quote is doubled. A
    // text of n quotes is therefore written as 2n + 2 characters; 38 quotes become 78.
    auto csv = [](const std::string& text) {
        std::string out = "\"";
        for (const char ch : text)
            out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
        return out + "\"";
    };
    // Row 0 is all numbers; then texts of quotes (each written twice) at the start, the middle
    // and the end, of lengths in small steps, so that some just fit what the buffer has left and
    // some make it grow.
    struct Text {
        int at;
        std::size_t length;
    };
    // At -1 no column matches, so row 0 holds only numbers.
    std::vector<Text> texts{{-1, 0}};
    // The lengths run 1, 38, 75, … up to 2998, which is 82 lengths at 3 positions, 246 text rows
    // in all.
    for (std::size_t length = 1; length <= 3000; length += 37)
        for (const int at : {0, 20, 39})
            texts.push_back({at, length});
    const std::string path = folder / "long.csv";
    {
        DataFile data(path);
        for (std::size_t row = 0; row < texts.size(); ++row) {
            const int textAt = texts[row].at;
            const std::string text(texts[row].length, '"');
            std::vector<DataField> fields;
            for (int c = 0; c < columns; ++c) {
                if (c == textAt)
                    fields.push_back({names[c], text});
                else
                    fields.push_back({names[c], 1.0 / (c + 3)});
            }
            // Odd rows give their fields in reverse, so the writer must place each value by its
            // name.
            if (row % 2 == 1)
                std::reverse(fields.begin(), fields.end());
            data.row(fields);
        }
    }
    const auto lines = readLines(path);
    // 247 rows plus the header.
    ASSERT_EQ(lines.size(), texts.size() + 1);
    for (std::size_t row = 0; row < texts.size(); ++row) {
        const int textAt = texts[row].at;
        const std::string& line = lines[row + 1];
        std::size_t from = 0;
        for (int c = 0; c < columns; ++c) {
            std::size_t end;
            if (c == textAt) {
                const std::string field = csv(std::string(texts[row].length, '"'));
                ASSERT_EQ(line.compare(from, field.size(), field), 0) << "row " << row;
                end = from + field.size();
            } else {
                // The numeric field ends at the next comma, or at the end of the line for the last
                // column, where find gives npos and min clamps it.
                end = std::min(line.find(',', from), line.size());
                const double back = std::strtod(line.substr(from, end - from).c_str(), nullptr);
                // Exact equality, since every real must read back unchanged.
                EXPECT_EQ(back, 1.0 / (c + 3)) << "row " << row << " column " << c;
            }
            // Each field must be followed by a comma, except the last column, which must reach the
            // end of the line.
            ASSERT_TRUE(end == line.size() ? c == columns - 1 : line[end] == ',') << "row " << row;
            from = end + 1;
        }
    }
}

TEST_F(DataFileTest, AnExistingFileIsNeverWrittenOver)
{
    const std::string path = folder / "s01.csv";
    // Opened in binary, so "\n" stays a single byte on every system.
    std::ofstream(path, std::ios::binary) << "earlier run\n"; // the same bytes on every system
    // s01-3 is skipped because its sidecar name is taken. After second takes s01-2, third gets
    // s01-4.
    std::ofstream(folder / "s01-3.json") << "{}"; // a sidecar without its CSV also keeps its name

    ::testing::internal::CaptureStderr();
    DataFile second(path);
    DataFile third(path);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(second.path(), folder / "s01-2.csv");
    EXPECT_EQ(second.sidecarPath(), folder / "s01-2.json");
    EXPECT_EQ(third.path(), folder / "s01-4.csv");
    // The substitute name is announced on stderr, naming both paths.
    EXPECT_NE(err.find(path + " exists; writing " + (folder / "s01-2.csv") + " instead."), std::string::npos) << err;
    second.row({{"x", 1}});
    // Writing to the substitute leaves the earlier run's file untouched.
    EXPECT_EQ(readFile(path), "earlier run\n");
    EXPECT_EQ(readFile(folder / "s01-3.json"), "{}");

    // Without an extension the number goes at the end.
    std::ofstream(folder / "plain") << "x";
    ::testing::internal::CaptureStderr();
    DataFile bare(folder / "plain");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(bare.path(), folder / "plain-2");
}

TEST_F(DataFileTest, ANameThatItsSidecarWouldTakeIsRefusedBeforeAnythingIsWritten)
{
    // The sidecar is named by the data file with its extension changed to .json, so any case of
    // ".json" would make the two files collide.
    for (const char* name : {"trials.json", "trials.JSON", "sub/trials.Json"}) {
        const std::string path = folder / name;
        try {
            // The test accepts a refusal either here or at the first row; both lie inside the try.
            DataFile data(path);
            data.row({{"trial", 1}});
            ADD_FAILURE() << name << " was accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.kind(), "FILE ERROR");
            EXPECT_NE(e.message().find("has the name its sidecar would get"), std::string::npos) << e.message();
        }
        EXPECT_FALSE(std::filesystem::exists(path)) << name;
    }
    // The refusal comes before any folder is made for the path.
    EXPECT_FALSE(std::filesystem::exists(folder / "sub")) << "no folder made for a refused name";
}

TEST_F(DataFileTest, AMissingFolderIsMadeAndOneThatCannotBeWrittenIsRefusedAtConstruction)
{
    {
        // Both missing folder levels are created, and the sidecar is placed next to the CSV.
        DataFile data(folder / "results/deeper/s01.csv");
        data.row({{"trial", 1}});
    }
    EXPECT_EQ(readFile(folder / "results/deeper/s01.csv"), "trial\n1\n");
    EXPECT_TRUE(std::filesystem::exists(folder / "results/deeper/s01.json"));

    std::ofstream(folder / "afile") << "x";
    try {
        // "afile" is a regular file, so no folder can be made under it, and construction fails.
        DataFile data(folder / "afile/s01.csv");
        ADD_FAILURE() << "constructed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.kind(), "FILE ERROR");
        EXPECT_NE(e.message().find("Cannot make the folder for the data file \"" + (folder / "afile/s01.csv") + "\""),
                  std::string::npos)
            << e.message();
    }
}

#if !defined(_WIN32)
TEST_F(DataFileTest, AReadOnlyFolderIsRefusedAtConstruction)
{
    // The superuser ignores permission bits, so the test turns to sysfs, which refuses new files
    // even for root. /sys/kernel existing is taken as the sign that sysfs is there.
    if (::geteuid() == 0) {
        // The superuser writes into read-only folders, but no one creates files at the top of
        // the kernel's sysfs.
        if (!std::filesystem::is_directory("/sys/kernel"))
            GTEST_SKIP() << "no folder here that the superuser cannot write";
        try {
            DataFile data("/sys/s01.csv");
            ADD_FAILURE() << "constructed";
        } catch (const Exception& e) {
            EXPECT_EQ(e.message(), "Cannot write the data file \"/sys/s01.csv\": Permission denied.");
        }
        return;
    }
    std::filesystem::create_directory(folder.path() / "locked");
    // Read and search without write: the folder can be entered, but no file can be created in it.
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
    try {
        DataFile data(folder / "locked/s01.csv");
        ADD_FAILURE() << "constructed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), "Cannot write the data file \"" + (folder / "locked/s01.csv") +
                                   "\": Permission denied.");
    }
    // Write permission is restored so that the folder can be removed afterwards.
    std::filesystem::permissions(folder.path() / "locked", std::filesystem::perms::owner_all);
}
#endif

TEST_F(DataFileTest, RowsAfterCloseAreRefused)
{
    DataFile data(folder / "closed.csv");
    data.row({{"a", 1}});
    data.close();
    // A second close is allowed; after close, only new rows are refused.
    data.close();
    EXPECT_THROW(data.row({{"a", 2}}), Exception);
    EXPECT_EQ(readFile(folder / "closed.csv"), "a\n1\n");
}

#if !defined(_WIN32)
// A write the system refuses partway (here the file-size limit; a full disk acts the same) leaves
// the file as it was before the row: the next row is not glued onto half a row, and the failed
// one is not counted, in the object or in the sidecar.
TEST_F(DataFileTest, ARowTheSystemRefusesLeavesTheFileAsItWasAndIsNotCounted)
{
    const std::string path = folder / "limited.csv";
    // The file-size limit and the ignored signal stay in the child, not in the test process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        int status = 0;
        try {
            DataFile data(path);
            data.row({{"trial", 1}, {"note", "before the limit"}});
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            // The file holds "trial,note\n1,before the limit\n", 30 bytes, so the limit becomes
            // 70. Row 2 is 203 bytes, so only part of it could be written.
            const rlimit small{static_cast<rlim_t>(std::filesystem::file_size(path) + 40), limit.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
            try {
                data.row({{"trial", 2}, {"note", std::string(200, 't')}});
                // Each check sets its own bit, so the exit status tells the parent which ones
                // failed.
                status |= 1; // accepted although it did not fit
            } catch (const Exception& e) {
                if (e.kind() != "FILE ERROR")
                    status |= 2;
            }
            if (data.rowCount() != 1)
                status |= 4;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            data.row({{"trial", 3}, {"note", "after the disk had room again"}});
            data.close();
        } catch (...) {
            status |= 8;
        }
        // _Exit ends the child here without running destructors, so it does not go on into the
        // rest of the test program.
        std::_Exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: not a FILE ERROR, 4: counted, 8: another failure";
    EXPECT_EQ(readFile(path), "trial,note\n1,before the limit\n3,after the disk had room again\n");
    // The sidecar counts rows 1 and 3, not the refused row.
    EXPECT_NE(readFile(folder / "limited.json").find("\"rows\": 2"), std::string::npos) << readFile(folder / "limited.json");
}

TEST_F(DataFileTest, AProcessKilledAfterNRowsLeavesAllNRowsInTheFile)
{
    const std::string path = folder / "killed.csv";
    constexpr int rows = 250;
    int ready[2];
    // The pipe lets the parent wait until all rows are written, without guessing a sleep.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        DataFile data(path);
        for (int i = 1; i <= rows; ++i)
            data.row({{"trial", i}, {"rt_ms", 300.0 + i / 8.0}, {"key", "space, bar"}});
        const char done = 'x';
        if (::write(ready[1], &done, 1) != 1)
            std::_Exit(2);
        // The child waits with the file open. No close or destructor runs before the kill.
        for (;;)
            ::pause(); // killed here, with the file still open
    }
    ::close(ready[1]);
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    ::close(ready[0]);
    // SIGKILL cannot be caught, so only what row() had already handed to the system can be in the
    // file.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), rows + 1u);
    EXPECT_EQ(lines[0], "trial,rt_ms,key");
    // 300 + 1 / 8 = 300.125.
    EXPECT_EQ(lines[1], "1,300.125,\"space, bar\"");
    // 300 + 250 / 8 = 331.25.
    EXPECT_EQ(lines[rows], "250,331.25,\"space, bar\"");
    // The sidecar from construction is there, marked as not completed.
    EXPECT_NE(readFile(folder / "killed.json").find("\"complete\": false"), std::string::npos);
}
#endif

} // namespace
} // namespace Lumidraft::testing
