// Reals in data files: every finite double is written as the general shortest conversion writes
// it (so that it reads back to the same bits), through each of the quicker paths for short
// decimals and for other reals below 10^7, and the general one. JSON strings: always valid UTF-8.
#include "files/csv_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace Lumidraft::files {
namespace {

std::string written(double value)
{
    char text[maxRealText];
    return std::string(text, writeReal(text, value));
}

TEST(CsvReal, ShortDecimalsAreWrittenAsTheyWereTyped)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.25, "0.25"},     {45.0, "45"},           {512.3, "512.3"},         {-2.5, "-2.5"},
        {0.005, "0.005"},   {0.001, "0.001"},       {12345678.125, "12345678.125"},
        {0.12345678, "0.12345678"},                 {9999999.99999999, "9999999.99999999"},
        {0.7853981633974483, "0.7853981633974483"}, {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0"},       {1e-4, "1e-04"},       {100.0, "100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(written(c.value), c.text) << c.text;
}

// The general conversion's text for the value: shortest digits, fixed or scientific form,
// whichever is shorter.
std::string shortest(double value)
{
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

TEST(CsvReal, WholeNumbersTakeTheShorterForm)
{
    // Round numbers from 10^5 up are shorter in scientific form; a tie keeps the fixed form.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {99999.0, "99999"},     {1e5, "1e+05"},     {-2e6, "-2e+06"},   {1200000.0, "1200000"},
        {9900000.0, "9900000"}, {1e7, "1e+07"},     {3e8, "3e+08"},     {1.5e10, "1.5e+10"},
        {12345678.0, "12345678"},                   {123456789012345.0, "123456789012345"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(written(c.value), c.text) << c.text;
        EXPECT_EQ(written(c.value), shortest(c.value)) << c.text;
    }
}

TEST(CsvReal, EveryValueIsWrittenAsTheShortestConversionWritesIt)
{
    std::mt19937_64 rng(20261210);
    auto check = [](double value) {
        const std::string text = written(value);
        ASSERT_EQ(text, shortest(value));
        const double back = std::strtod(text.c_str(), nullptr);
        ASSERT_EQ(std::memcmp(&back, &value, sizeof back), 0) << text;
    };
    for (int i = 0; i < 100000; ++i) {
        // Any bit pattern; decimals with up to 11 places around the quick path's limits; plain
        // reals of the sizes data have; reals with many digits from 10^-3 to 10^7, where the
        // quick path for them places the digits; the neighbours of powers of two there, where
        // the spacing of doubles halves.
        std::uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any))
            check(any);
        const double decimal = static_cast<double>(rng() % 100000000000ULL) / std::pow(10.0, static_cast<int>(rng() % 12));
        check(rng() & 1 ? -decimal : decimal);
        check(std::uniform_real_distribution<double>(-2e7, 2e7)(rng));
        const double scale = std::pow(10.0, static_cast<int>(rng() % 11) - 3);
        check(std::uniform_real_distribution<double>(scale, 10 * scale)(rng));
        const double power = std::ldexp(1.0, static_cast<int>(rng() % 34) - 9);
        check(std::nextafter(power, 0.0));
        check(power);
        check(std::nextafter(power, 1e300));
    }
}

// A sidecar must parse as UTF-8 JSON whatever a label holds: well-formed UTF-8 passes as it is,
// any other byte is taken as Latin-1 and escaped, and control characters are escaped.
TEST(JsonString, IsValidUtf8WhateverTheTextHolds)
{
    const struct {
        std::string text;
        std::string json;
    } cases[] = {
        {"Contrast", "\"Contrast\""},
        {"Gr\xc3\xb6\xc3\x9f" "e", "\"Gr\xc3\xb6\xc3\x9f" "e\""},          // UTF-8 kept
        {"Gr\xf6\xdf" "e", "\"Gr\\u00f6\\u00df" "e\""},                    // Latin-1 read as such
        {"\xe2\x82\xac 5", "\"\xe2\x82\xac 5\""},                      // three bytes: the euro sign
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                 // four bytes
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                           // overlong slash
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},               // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},   // above U+10FFFF
        {"cut \xe2\x82", "\"cut \\u00e2\\u0082\""},                   // a sequence cut short
        {std::string("a\"b\\c\nd\te\x01\0", 11), "\"a\\\"b\\\\c\\nd\\te\\u0001\\u0000\""},
    };
    for (const auto& c : cases) {
        std::string out;
        appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

} // namespace
} // namespace Lumidraft::files
