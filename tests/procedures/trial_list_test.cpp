// Trial lists: conditions crossed in code or read from a CSV file as DataFile writes it, the
// three orders (the shuffles uniform and repeatable from the seed), values by name, and a
// trial's values joining a data row.
#include "procedures/trial_list.h"

#include "core/exception.h"
#include "files/raw_file.h"
#include "procedures/shuffle.h"
#include "records/data_file.h"
#include "support/expect_exception.h"
#include "support/temp_folder.h"
#include "timing/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

namespace Lumidraft::testing {
namespace {

// Writes the bytes exactly as given; binary mode keeps the stream from translating line ends, so
// the "\r\n" and byte-order-mark cases below reach the file unchanged.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Builds `conditions` one-value conditions named "c" holding 0, 1, 2 and so on, and returns their
// trial order; the tests read each entry as a condition's index. The shuffled orders draw from the
// framework's generator, so callers seed with mtSeed first whenever they compare runs.
std::vector<std::uint32_t> shuffledSequence(std::size_t conditions, int repeats, TrialList::Order order)
{
    std::vector<Condition> list;
    for (std::size_t c = 0; c < conditions; ++c)
        list.push_back({{"c", static_cast<int>(c)}});
    return TrialList(list, {.repeats = repeats, .order = order}).sequence();
}

// gtest builds a new fixture object for each test, so each test gets its own TempFolder and the
// paths it writes under `folder`.
class TrialListTest : public ::testing::Test {
protected:
    TempFolder folder;
};

// Three contrasts crossed with two sides give 3 × 2 = 6 conditions. The last factor varies
// fastest, and the two repeats follow one another, so trial i is condition i % 6 in repeat i / 6.
// For example, trial 7 is condition 1, which is contrast 0.1 with side "right", in repeat 1.
TEST_F(TrialListTest, CrossedFactorsComeInNestedOrderAndRepeatSequentially)
{
    const auto conditions = crossFactors({{"contrast", {0.1, 0.2, 0.4}}, {"side", {"left", "right"}}});
    ASSERT_EQ(conditions.size(), 6u);
    TrialList trials(conditions, {.repeats = 2});
    EXPECT_EQ(trials.size(), 12u);
    EXPECT_EQ(trials.conditionCount(), 6u);
    EXPECT_EQ(trials.names(), (std::vector<std::string>{"contrast", "side"}));

    // The first factor changes slowest: each contrast appears twice in a row, once for each side.
    const double contrasts[] = {0.1, 0.1, 0.2, 0.2, 0.4, 0.4};
    const char* sides[] = {"left", "right", "left", "right", "left", "right"};
    std::size_t i = 0;
    for (const Trial& trial : trials) {
        EXPECT_EQ(trial.index(), i);
        EXPECT_EQ(trial.condition(), i % 6);
        EXPECT_EQ(trial.repeat(), i / 6);
        EXPECT_EQ(trial.number("contrast"), contrasts[i % 6]);
        EXPECT_EQ(trial.text("side"), sides[i % 6]);
        ++i;
    }
    EXPECT_EQ(i, 12u);
    EXPECT_EQ(trials[7].text("side"), "right");

    // Integers stay integers; whole reals count as integers too.
    TrialList counts({{{"interval", 2}, {"soa", 150.0}, {"big", 18446744073709551615ULL}}});
    // 150.0 is a whole real, so integer() accepts it as well as the stored integer 2.
    EXPECT_EQ(counts[0].integer("interval"), 2);
    EXPECT_EQ(counts[0].integer("soa"), 150);
    // The largest unsigned 64-bit value keeps its own kind rather than being turned into a real or
    // a signed integer.
    EXPECT_EQ(counts[0].value("big").kind(), TrialValue::Kind::unsignedInteger);
    EXPECT_TRUE(counts[0].has("soa"));
    // Names are matched exactly, so a different letter case is a different name.
    EXPECT_FALSE(counts[0].has("SOA"));
}

TEST_F(TrialListTest, AskingWhatATrialHasNotRaisesNamingIt)
{
    TrialList trials({{{"contrast", 0.25}, {"side", "left"}, {"big", 18446744073709551615ULL}}});
    // The lambdas below capture this copy by reference, so each case asks the same trial.
    const Trial trial = trials[0];
    struct Case {
        std::function<void()> ask;
        const char* kind;
        const char* message;
    } cases[] = {
        {[&] { trial.number("contrst"); }, "ARGUMENT ERROR",
         "The trials have no value named \"contrst\"; their names are contrast, side, big."},
        {[&] { trial.text("Side"); }, "ARGUMENT ERROR",
         "The trials have no value named \"Side\"; their names are contrast, side, big."},
        {[&] { trial.number("side"); }, "ARGUMENT ERROR", "\"side\" is a text (\"left\"), not a number."},
        {[&] { trial.integer("side"); }, "ARGUMENT ERROR", "\"side\" is a text (\"left\"), not a number."},
        {[&] { trial.text("contrast"); }, "ARGUMENT ERROR", "\"contrast\" is a number (0.25), not a text."},
        {[&] { trial.integer("contrast"); }, "ARGUMENT ERROR", "\"contrast\" is 0.25, not a whole number."},
        {[&] { trial.integer("big"); }, "ARGUMENT ERROR", "\"big\" is 18446744073709551615, beyond the integers integer() gives; use number()."},
        {[&] { trial.with({{"side", "right"}}); }, "ARGUMENT ERROR",
         "The extra field \"side\" has a condition's name."},
        {[&] { trials[1]; }, "INDEX ERROR", "Trial 1 is beyond the list's 1 trials (they count from 0)."},
    };
    // Every case must raise an error attributed to TrialList, of the given kind, with exactly the
    // given message.
    for (const Case& c : cases)
        expectError(c.ask, typeid(TrialList), c.kind, c.message);
}

TEST_F(TrialListTest, ConditionsThatDisagreeAreRefused)
{
    // Conditions are counted from 1 in these messages, but trials are counted from 0 in the index
    // error above.
    struct Case {
        std::function<void()> make;
        const char* message;
    } cases[] = {
        {[] { TrialList({}); }, "A trial list needs at least one condition."},
        {[] { TrialList(std::vector<Condition>{Condition{}}); }, "Condition 1 has no values."},
        {[] { TrialList({{{"", 1}}}); }, "Condition 1 has a value without a name."},
        {[] { TrialList({{{"a", 1}, {"a", 2}}}); }, "Condition 1 names \"a\" twice."},
        {[] { TrialList({{{"a", 1}, {"b", 2}}, {{"a", 1}}}); }, "Condition 2 has no \"b\"."},
        {[] { TrialList({{{"a", 1}}, {{"a", 1}, {"b", 2}}}); }, "Condition 2 has \"b\", which condition 1 has not."},
        {[] { TrialList({{{"a", 1}}, {{"a", 2}, {"a", 3}}}); }, "Condition 2 names \"a\" twice."},
        {[] { TrialList({{{"a", 1}}, {{"a", "1"}}}); },
         "Condition 2 gives \"a\" as a text (\"1\"), condition 1 as a number (1)."},
        {[] { TrialList({{{"a", 1}}}, {.repeats = 0}); }, "repeats must be 1 or more, not 0."},
        {[] { crossFactors({}); }, "crossFactors needs at least one factor."},
        {[] { crossFactors({{"a", {1, 2}}, {"b", {}}}); }, "The factor \"b\" has no levels."},
        {[] { crossFactors({{"a", {1, 2}}, {"a", {3}}}); }, "The factor \"a\" is given twice."},
    };
    // Every case is an argument error, whether it comes from the TrialList constructor or from
    // crossFactors.
    for (const Case& c : cases)
        expectError(c.make, typeid(TrialList), "ARGUMENT ERROR", c.message);

    // Integers and reals are both numbers: one column may hold both, each kept as given.
    TrialList mixed({{{"a", 1}}, {{"a", 0.5}}});
    // Mixing integers and reals in one column is allowed, unlike mixing texts and numbers, which
    // the case list above refuses.
    EXPECT_EQ(mixed[0].value("a").kind(), TrialValue::Kind::integer);
    EXPECT_EQ(mixed[1].value("a").kind(), TrialValue::Kind::real);
}

// A file DataFile wrote reads back with every value of its kind, and the trials' rows written
// by DataFile again give the same bytes.
TEST_F(TrialListTest, ADataFileReadsBackAsConditionsAndWritesBackTheSameBytes)
{
    // The rows below cover hard values: commas, quotes and a line break inside texts, an empty
    // text, minus zero, NaN, minus infinity, the smallest positive double, both ends of the 64-bit
    // signed range and the largest unsigned value.
    const std::string original = folder / "conditions.csv";
    {
        // The braces end each DataFile's life before its file is read back.
        DataFile data(original);
        data.row({{"contrast", 0.1}, {"label", "plain"}, {"count", 3}, {"big", 18446744073709551615ULL}});
        data.row({{"contrast", 1e5}, {"label", "a,b"}, {"count", -7}, {"big", 0ULL}});
        data.row({{"contrast", -0.0}, {"label", "say \"hi\""}, {"count", 0}, {"big", 1ULL}});
        data.row({{"contrast", std::nan("")}, {"label", "two\nlines"}, {"count", 9223372036854775807LL}, {"big", 2ULL}});
        data.row({{"contrast", -HUGE_VAL}, {"label", ""}, {"count", -9223372036854775807LL - 1}, {"big", 3ULL}});
        data.row({{"contrast", 5e-324}, {"label", "3"}, {"count", 1}, {"big", 4ULL}});
    }
    const auto conditions = readConditions(original);
    TrialList trials(conditions);
    ASSERT_EQ(trials.size(), 6u);
    EXPECT_EQ(trials.names(), (std::vector<std::string>{"contrast", "label", "count", "big"}));
    EXPECT_EQ(trials[0].number("contrast"), 0.1);
    EXPECT_EQ(trials[1].number("contrast"), 1e5);
    // Minus zero compares equal to zero, so only its sign bit shows that it survived the round
    // trip.
    EXPECT_TRUE(std::signbit(trials[2].number("contrast")));
    // NaN never equals itself, so it is checked with isnan rather than EXPECT_EQ.
    EXPECT_TRUE(std::isnan(trials[3].number("contrast")));
    EXPECT_EQ(trials[4].number("contrast"), -HUGE_VAL);
    EXPECT_EQ(trials[5].number("contrast"), 5e-324);
    EXPECT_EQ(trials[1].text("label"), "a,b");
    EXPECT_EQ(trials[2].text("label"), "say \"hi\"");
    EXPECT_EQ(trials[3].text("label"), "two\nlines");
    EXPECT_EQ(trials[4].text("label"), "");
    // The label column also holds texts such as "plain", so it is a text column and "3" is not
    // read as a number.
    EXPECT_EQ(trials[5].text("label"), "3") << "a text column keeps its number-like texts as texts";
    EXPECT_EQ(trials[3].integer("count"), 9223372036854775807LL);
    EXPECT_EQ(trials[4].integer("count"), -9223372036854775807LL - 1);
    EXPECT_EQ(trials[0].value("big").unsignedInteger(), 18446744073709551615ULL);

    // Writing each trial's values with no extra fields must reproduce the original file byte for
    // byte. This holds only if reading kept every value's kind and exact bits.
    const std::string copy = folder / "copy.csv";
    {
        DataFile data(copy);
        for (const Trial& trial : trials)
            data.row(trial.with());
    }
    EXPECT_EQ(readFile(copy), readFile(original));

    // With extra fields after the condition's values.
    const std::string rows = folder / "rows.csv";
    {
        DataFile data(rows);
        // Extra fields follow the condition's values, both in the header and in the row.
        data.row(trials[1].with({{"key", std::string("space")}, {"rt_ms", 512.3}}));
    }
    // 1e5 is written as "1e+05", and "a,b" is quoted because it contains a comma.
    EXPECT_EQ(readFile(rows), "contrast,label,count,big,key,rt_ms\n1e+05,\"a,b\",-7,0,space,512.3\n");
}

TEST_F(TrialListTest, HandWrittenFilesReadAsTheirAuthorMeant)
{
    struct Case {
        const char* text;
        std::vector<std::vector<TrialValue>> values; // per condition, in the header's order
    } cases[] = {
        // Windows line ends and the byte-order mark of a spreadsheet's export; no final line end.
        {"\xEF\xBB\xBFside,contrast\r\nleft,0.5\r\n\"right\",0.25", {{"left", 0.5}, {"right", 0.25}}},
        // A quoted number is a text, so its column holds texts; so does a number with a space.
        {"a,b\n\"1\",2\n3, 4\n", {{"1", "2"}, {"3", " 4"}}},
        // Quoted names; a line break inside a quoted text; blank lines at the end are no conditions.
        {"\"x,y\",z\n\"a\nb\",1\n\n\n", {{"a\nb", 1}}},
        // One column: an empty line among the conditions is an empty text.
        {"word\ncat\n\ndog\n", {{"cat"}, {""}, {"dog"}}},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "hand.csv";
        // Every case overwrites the same file, so the file left on disk afterwards is the last
        // case's one-column file.
        writeText(path, c.text);
        const auto conditions = readConditions(path);
        ASSERT_EQ(conditions.size(), c.values.size()) << c.text;
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            ASSERT_EQ(conditions[i].size(), c.values[i].size()) << c.text;
            for (std::size_t k = 0; k < conditions[i].size(); ++k) {
                // A condition keeps its values in the header's order, so column k lines up with
                // c.values[i][k].
                const TrialValue& got = conditions[i][k].value;
                const TrialValue& want = c.values[i][k];
                EXPECT_EQ(got.isText(), want.isText()) << c.text << " condition " << i << " column " << k;
                EXPECT_EQ(got.text(), want.text()) << c.text;
                EXPECT_EQ(got.number(), want.number()) << c.text;
            }
        }
    }
    // This re-reads the file left by the last case: its empty line counts as a third condition
    // with an empty text, not as the end of the data.
    EXPECT_EQ(readConditions(folder / "hand.csv").size(), 3u);
    // A quoted header name keeps its comma as part of one name.
    writeText(folder / "names.csv", "\"x,y\",z\n1,2\n");
    EXPECT_EQ(TrialList(readConditions(folder / "names.csv")).names(), (std::vector<std::string>{"x,y", "z"}));
}

TEST_F(TrialListTest, DamagedFilesAreRefusedWithTheFileAndLine)
{
    const std::string path = folder / "bad.csv";
    struct Case {
        const char* text;
        // The full message is the path, a colon, the line number where the fault lies, then this
        // text.
        const char* problem; // after "path:"
    } cases[] = {
        {"", "1: the file is empty; it needs a header of names and a line for each condition."},
        {"\n\n", "1: the file is empty; it needs a header of names and a line for each condition."},
        {"a,b\n", "1: a header but no conditions."},
        {"a,b\n1,2\n3\n", "3: 1 value where the header names 2."},
        {"a,b\n1,2\n3,4,5\n", "3: 3 values where the header names 2."},
        {"a,b\n1,2\n\n3,4\n", "3: an empty line among the conditions."},
        {"a,,c\n1,2,3\n", "1: column 2 of the header has no name."},
        {"a,b,a\n1,2,3\n", "1: the header names \"a\" twice."},
        // The quote opened on line 2 runs to the end: the line where it opened is named.
        {"a,b\n\"open,1\n2,3\n", "2: a quoted text is not closed."},
        {"a,b\n\"x\"y,1\n", "2: text after a closing quote (a quote inside a text is written twice)."},
        {"a,b\nsay \"hi\",1\n",
         "2: a double quote inside an unquoted text (quote the text and write the quote twice)."},
        {"a,b\n1,2\r3,4\n", "2: a carriage return inside an unquoted text."},
        // Lines counted through a quoted text's line breaks.
        {"a,b\n\"x\ny\",1\n2\n", "4: 1 value where the header names 2."},
    };
    // The file is rewritten for each case, so every error names the same path.
    for (const Case& c : cases) {
        writeText(path, c.text);
        expectError([&] { readConditions(path); }, typeid(TrialList), "FORMAT ERROR", path + ":" + c.problem);
    }

    const std::string missing = folder / "no-such.csv";
    // A missing file raises a FILE ERROR, not a FORMAT ERROR, and its message carries the system's
    // own text for "no such file".
    expectError([&] { readConditions(missing); }, typeid(TrialList), "FILE ERROR",
                "Cannot read the conditions file \"" + missing + "\": " + files::systemErrorText(ENOENT) + ".");
}

// Each condition's position over 10,000 shuffles of six conditions: one condition's position is
// uniform over the six places in every shuffle, independently of the other shuffles, so its six
// counts are multinomial and Pearson's statistic follows chi-square with 5 degrees of freedom.
// Critical value at the 0.001 level: 20.515 (six conditions tested: a family level under 0.006).
// The same check refuses the classic mistake of swapping each place with any place.
TEST_F(TrialListTest, ShuffledPositionsAreUniformPerCondition)
{
    constexpr std::size_t n = 6;
    constexpr int draws = 10000;
    constexpr double critical = 20.515;
    // Counts how often each condition lands in each place over `draws` shuffles, then returns the
    // largest of the six conditions' Pearson statistics. Each cell expects 10000 / 6 ≈ 1666.7.
    auto worstStatistic = [&](const std::function<std::vector<std::uint32_t>()>& draw) {
        int counts[n][n] = {};
        for (int d = 0; d < draws; ++d) {
            const auto order = draw();
            for (std::size_t place = 0; place < n; ++place)
                ++counts[order[place]][place];
        }
        double worst = 0;
        const double expected = static_cast<double>(draws) / n;
        for (std::size_t c = 0; c < n; ++c) {
            double chi2 = 0;
            for (std::size_t place = 0; place < n; ++place)
                chi2 += (counts[c][place] - expected) * (counts[c][place] - expected) / expected;
            worst = std::max(worst, chi2);
        }
        return worst;
    };

    // Both checks start from the same seed, so the only difference between them is the shuffle
    // method.
    mtSeed(20240601);
    const double shuffled = worstStatistic([] { return shuffledSequence(n, 1, TrialList::Order::shuffled); });
    EXPECT_LT(shuffled, critical);
    std::cout << "[ figure ] shuffled list, 10000 draws of 6 conditions: largest chi-square of a condition's "
              << "positions " << shuffled << " (critical " << critical << ", df 5, level 0.001)\n";

    mtSeed(20240601);
    // Swapping each place with any of the n places follows 6^6 = 46656 equally likely paths onto
    // 720 orders. Since 46656 / 720 is not a whole number, the orders cannot all be equally
    // likely.
    const double naive = worstStatistic([] {
        std::vector<std::uint32_t> order(n);
        for (std::size_t i = 0; i < n; ++i)
            order[i] = static_cast<std::uint32_t>(i);
        for (std::size_t i = 0; i < n; ++i)
            std::swap(order[i], order[randomBelow(n)]);
        return order;
    });
    EXPECT_GT(naive, critical) << "the check would not see a biased shuffle";
}

TEST_F(TrialListTest, OrdersKeepEveryConditionsCountAndRepeatFromTheSeed)
{
    constexpr std::size_t n = 4;
    constexpr int repeats = 300;
    // The seed makes every result in this test repeat from run to run, including the two checks
    // below that could, unseeded, fail by chance.
    mtSeed(5);
    // In a blocked shuffle, each run of four consecutive trials must hold each condition exactly
    // once.
    const auto blocked = shuffledSequence(n, repeats, TrialList::Order::blockedShuffled);
    std::set<std::vector<std::uint32_t>> blockOrders;
    for (int r = 0; r < repeats; ++r) {
        // Block r covers trials r·4 up to, but not including, (r + 1)·4.
        std::vector<std::uint32_t> block(blocked.begin() + r * n, blocked.begin() + (r + 1) * n);
        blockOrders.insert(block);
        std::sort(block.begin(), block.end());
        ASSERT_EQ(block, (std::vector<std::uint32_t>{0, 1, 2, 3})) << "block " << r << " is not one of each";
    }
    // There are 4! = 24 orders of four conditions. With 300 independent blocks, the chance that
    // some order never appears is about 24 × (23/24)^300 ≈ 7e-5.
    EXPECT_EQ(blockOrders.size(), 24u) << "every order of four shows up among 300 blocks";

    // Here the generator carries on from the blocked draw without reseeding. A whole-list shuffle
    // must still keep 300 trials of each condition.
    const auto whole = shuffledSequence(n, repeats, TrialList::Order::shuffled);
    for (std::uint32_t c = 0; c < n; ++c)
        EXPECT_EQ(std::count(whole.begin(), whole.end(), c), repeats);
    // A whole-list shuffle can put a condition twice within one four-trial window, which a blocked
    // shuffle never does.
    bool someBlockRepeatsACondition = false;
    for (int r = 0; r < repeats && !someBlockRepeatsACondition; ++r) {
        std::set<std::uint32_t> block(whole.begin() + r * n, whole.begin() + (r + 1) * n);
        someBlockRepeatsACondition = block.size() < n;
    }
    EXPECT_TRUE(someBlockRepeatsACondition) << "a whole-list shuffle is not blocked";

    // repeat() counts a condition's earlier trials in any order.
    TrialList list({{{"c", 0}}, {{"c", 1}}}, {.repeats = 3, .order = TrialList::Order::shuffled});
    // Counts the trials seen so far for each condition. repeat() must equal that count, so repeats
    // follow the order the trials appear in, not their place in the condition list.
    std::vector<std::size_t> seen(2, 0);
    for (const Trial& trial : list)
        EXPECT_EQ(trial.repeat(), seen[trial.condition()]++);

    // The same seed must give the same 50-trial order, and the next seed a different one.
    mtSeed(77);
    const auto first = shuffledSequence(10, 5, TrialList::Order::shuffled);
    mtSeed(77);
    EXPECT_EQ(shuffledSequence(10, 5, TrialList::Order::shuffled), first);
    mtSeed(78);
    EXPECT_NE(shuffledSequence(10, 5, TrialList::Order::shuffled), first);
}

TEST(RandomBelow, RefusesZeroAndStaysBelowItsBound)
{
    // A bound of 0 leaves no value to draw, so it raises an error attributed to Exception, not to
    // TrialList.
    expectError([] { randomBelow(0); }, typeid(Exception), "ARGUMENT ERROR", "randomBelow(0) has no value to give.");
    // Seeded so the 5000 draws below repeat from run to run. A bound of 1 must always give 0, and
    // 4294967295 is the largest bound a 32-bit argument can take.
    mtSeed(3);
    // 2^31 + 1 refuses almost half of all draws: the largest surplus there is.
    for (const std::uint32_t n : {1u, 2u, 3u, 2147483649u, 4294967295u})
        for (int i = 0; i < 1000; ++i)
            ASSERT_LT(randomBelow(n), n);
}

} // namespace
} // namespace Lumidraft::testing
