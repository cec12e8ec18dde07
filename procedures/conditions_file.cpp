// Reading a conditions file: CSV as DataFile writes it (RFC 4180 quoting, texts may hold line
// breaks), also with Windows line ends and the byte-order mark spreadsheets put first.
#include "procedures/condition.h"

#include "procedures/trial_list.h"

#include "core/exception.h"
#include "files/raw_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>

namespace Lumidraft {

namespace {

// One field as read; quoted is kept so that a quoted number such as "3" makes its column text, and
// so that a quoted empty field is not taken for a blank line.
struct Cell {
    std::string text;
    bool quoted = false;
};

struct Record {
    int line = 0; // where it starts
    std::vector<Cell> cells;
    // A line with nothing on it parses as one unquoted empty cell; a line holding only two quotes
    // does not count as blank.
    bool blank() const { return cells.size() == 1 && !cells[0].quoted && cells[0].text.empty(); }
};

std::string readWholeFile(const std::string& path)
{
    // Binary mode keeps Windows line ends as two bytes, which the parser recognises as one line
    // end.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw Exception(typeid(TrialList), "FILE ERROR",
                        "Cannot read the conditions file \"" + path + "\": " + files::systemErrorText(errno) + ".");
    std::string text;
    char block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0)
        text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    // errno is taken before fclose, which may set it again.
    const int error = errno;
    std::fclose(file);
    if (failed)
        throw Exception(typeid(TrialList), "FILE ERROR",
                        "Cannot read the conditions file \"" + path + "\": " + files::systemErrorText(error) + ".");
    return text;
}

class Parser {
public:
    // Only references are kept, so the path and the text must outlive the parser; the three-byte
    // byte-order mark is skipped once, here.
    Parser(const std::string& path, const std::string& text) : path_(path), text_(text)
    {
        if (text_.starts_with("\xEF\xBB\xBF"))
            at_ = 3;
    }

    std::vector<Record> records()
    {
        std::vector<Record> records;
        // Every call to record consumes at least one byte, so the loop ends; a final line end
        // leaves no empty record behind, but each further empty line adds a blank one.
        while (at_ < text_.size())
            records.push_back(record());
        return records;
    }

    [[noreturn]] void fail(int line, const std::string& what) const
    {
        throw Exception(typeid(TrialList), "FORMAT ERROR", path_ + ":" + std::to_string(line) + ": " + what);
    }

private:
    Record record()
    {
        Record record;
        // A record's line is the one where it starts; line breaks inside quoted cells move line_
        // on for the next record.
        record.line = line_;
        for (;;) {
            record.cells.push_back(cell());
            if (at_ >= text_.size())
                return record;
            const char c = text_[at_];
            if (c == ',') {
                ++at_;
                continue;
            }
            if (c == '\n') {
                ++at_;
                ++line_;
                return record;
            }
            // cell() stops only at a comma, a line end or the end; "\r\n" is a line end.
            at_ += 2;
            ++line_;
            return record;
        }
    }

    Cell cell()
    {
        Cell cell;
        if (at_ < text_.size() && text_[at_] == '"') {
            cell.quoted = true;
            const int opened = line_;
            ++at_;
            for (;;) {
                if (at_ >= text_.size())
                    fail(opened, "a quoted text is not closed.");
                const char c = text_[at_++];
                // Two quotes in a row stand for one quote, so "a""b" reads as a"b; a single quote
                // closes the text.
                if (c == '"') {
                    if (at_ < text_.size() && text_[at_] == '"') {
                        cell.text.push_back('"');
                        ++at_;
                        continue;
                    }
                    break;
                }
                // Line breaks, carriage returns included, stay in the text; counting them keeps
                // the line numbers of later errors right.
                if (c == '\n')
                    ++line_;
                cell.text.push_back(c);
            }
            if (!atFieldEnd())
                fail(line_, "text after a closing quote (a quote inside a text is written twice).");
            return cell;
        }
        while (!atFieldEnd()) {
            const char c = text_[at_];
            if (c == '"')
                fail(line_, "a double quote inside an unquoted text (quote the text and write the quote twice).");
            // atFieldEnd accepts a carriage return only before a line feed, so only a lone one
            // reaches here.
            if (c == '\r')
                fail(line_, "a carriage return inside an unquoted text.");
            cell.text.push_back(c);
            ++at_;
        }
        return cell;
    }

    bool atFieldEnd() const
    {
        if (at_ >= text_.size())
            return true;
        const char c = text_[at_];
        return c == ',' || c == '\n' || (c == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n');
    }

    const std::string& path_;
    const std::string& text_;
    std::size_t at_ = 0;
    int line_ = 1;
};

// A number as DataFile writes one: an integer ("-12"), or a real in the shortest form that reads
// back ("0.25", "1e+05", "nan", "inf", "-inf"). Anything else, leading spaces included, is not.
bool readNumber(const std::string& text, TrialValue& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.empty())
        return false;
    long long integer = 0;
    // Tried in order: signed, then unsigned for values above the signed range such as
    // 18446744073709551615, then real; "1.0" fails as an integer at the dot and becomes the real
    // 1. from_chars accepts no leading plus or space, so "+3" is not a number.
    auto [end, error] = std::from_chars(first, last, integer);
    // "-0" is the real minus zero; DataFile writes no integer that way.
    if (error == std::errc() && end == last && !(integer == 0 && text[0] == '-')) {
        value = TrialValue(integer);
        return true;
    }
    // A negative beyond the signed range skips the unsigned try and ends as a real.
    if (text[0] != '-') {
        unsigned long long big = 0;
        auto [bigEnd, bigError] = std::from_chars(first, last, big);
        if (bigError == std::errc() && bigEnd == last) {
            value = TrialValue(big);
            return true;
        }
    }
    double real = 0;
    auto [realEnd, realError] = std::from_chars(first, last, real);
    if (realError == std::errc() && realEnd == last) {
        value = TrialValue(real);
        return true;
    }
    return false;
}

} // namespace

std::vector<Condition> readConditions(const std::string& path)
{
    const std::string text = readWholeFile(path);
    Parser parser(path, text);
    std::vector<Record> records = parser.records();
    // Blank lines at the end, such as those from a file ending in two line ends, are dropped
    // before any check.
    while (!records.empty() && records.back().blank())
        records.pop_back();
    if (records.empty())
        parser.fail(1, "the file is empty; it needs a header of names and a line for each condition.");

    const Record& header = records.front();
    if (header.blank())
        parser.fail(header.line, "the header line is empty.");
    for (std::size_t k = 0; k < header.cells.size(); ++k) {
        if (header.cells[k].text.empty())
            parser.fail(header.line, "column " + std::to_string(k + 1) + " of the header has no name.");
        for (std::size_t j = 0; j < k; ++j)
            if (header.cells[j].text == header.cells[k].text)
                parser.fail(header.line, "the header names \"" + header.cells[k].text + "\" twice.");
    }
    if (records.size() == 1)
        parser.fail(header.line, "a header but no conditions.");

    const std::size_t columns = header.cells.size();
    for (std::size_t r = 1; r < records.size(); ++r) {
        const Record& record = records[r];
        // In a one-column file an empty line is an empty value, which makes that column text
        // rather than an error.
        if (record.blank() && columns > 1)
            parser.fail(record.line, "an empty line among the conditions.");
        if (record.cells.size() != columns)
            parser.fail(record.line, std::to_string(record.cells.size()) +
                                         (record.cells.size() == 1 ? " value" : " values") + " where the header names " +
                                         std::to_string(columns) + ".");
    }

    // A column is numbers when every one of its values reads as a number; one text makes it a
    // text column, so a name always has one kind.
    std::vector<Condition> conditions(records.size() - 1);
    for (auto& condition : conditions)
        condition.reserve(columns);
    for (std::size_t k = 0; k < columns; ++k) {
        std::vector<TrialValue> numbers;
        numbers.reserve(conditions.size());
        bool allNumbers = true;
        // The loop stops at the first value that is not a number; the numbers read so far are then
        // unused.
        for (std::size_t r = 1; r < records.size() && allNumbers; ++r) {
            const Cell& cell = records[r].cells[k];
            // readNumber overwrites the value only on success.
            TrialValue value(0);
            allNumbers = !cell.quoted && readNumber(cell.text, value);
            numbers.push_back(std::move(value));
        }
        for (std::size_t r = 1; r < records.size(); ++r) {
            // The cell's text is moved out, since records is not read again after this column.
            std::string& cellText = records[r].cells[k].text;
            conditions[r - 1].push_back({header.cells[k].text, allNumbers ? std::move(numbers[r - 1])
                                                                           : TrialValue(std::move(cellText))});
        }
    }
    // Each condition holds its values in header order, each named by its column's header.
    return conditions;
}

} // namespace Lumidraft
