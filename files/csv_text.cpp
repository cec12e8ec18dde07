#include "files/csv_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>

#if defined(LUMIDRAFT_HAVE_FMT)
#include <fmt/format.h>
#endif

namespace Lumidraft::files {

char* writeInteger(char* out, long long value) noexcept
{
    if (static_cast<unsigned long long>(value) < 10) { // counts, flags, codes: often one digit
        *out = static_cast<char>('0' + value);
        return out + 1;
    }
    return std::to_chars(out, out + maxIntegerText, value).ptr;
}

char* writeUnsigned(char* out, unsigned long long value) noexcept
{
    return std::to_chars(out, out + maxIntegerText, value).ptr;
}

void appendInteger(std::string& out, long long value)
{
    char text[maxIntegerText];
    out.append(text, writeInteger(text, value));
}

#if defined(_MSC_VER)
#define LUMIDRAFT_NOINLINE __declspec(noinline)
#else
#define LUMIDRAFT_NOINLINE __attribute__((noinline))
#endif

namespace {

constexpr double powersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

// m·10^-k, with at least one digit before the point (0.005).
char* writeDecimal(char* out, bool negative, unsigned long long m, int k) noexcept
{
    char digits[24];
    const int n = static_cast<int>(std::to_chars(digits, digits + sizeof digits, m).ptr - digits);
    if (negative)
        *out++ = '-';
    if (n <= k) {
        *out++ = '0';
        *out++ = '.';
        for (int zero = n; zero < k; ++zero)
            *out++ = '0';
        std::memcpy(out, digits, static_cast<std::size_t>(n));
        return out + n;
    }
    std::memcpy(out, digits, static_cast<std::size_t>(n - k));
    out += n - k;
    if (k > 0) {
        *out++ = '.';
        std::memcpy(out, digits + n - k, static_cast<std::size_t>(k));
        out += k;
    }
    return out;
}

// Eight decimal digits of v (below 10^8) at once, as the eight bytes of a word, the first digit in
// the lowest byte: v is split in halves of four digits, those in halves of two, those in single
// digits, each step on all the parts together in lanes of the word. q·10486 >> 20 is q / 100 for
// q below 10^4, q·103 >> 10 is q / 10 for q below 100, and no lane's product reaches the next.
std::uint64_t eightDigits(std::uint32_t v) noexcept
{
    std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
    const std::uint64_t hundreds = ((x * 10486) >> 20) & 0x0000007f0000007fu;
    x = hundreds | ((x - hundreds * 100) << 16);
    const std::uint64_t tens = ((x * 103) >> 10) & 0x000f000f000f000fu;
    x = tens | ((x - tens * 10) << 8);
    return x | 0x3030303030303030u;
}

// The eight bytes of such a word, in order, at out.
void storeDigits(char* out, std::uint64_t digits) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, &digits, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            out[i] = static_cast<char>(digits >> (8 * i));
    }
}

// m·10^-8 (m below 10^15), its fraction's trailing zeros dropped. Whole multiples of 10^5 can
// be shorter in scientific form (1e+05): the general conversion writes those.
char* writeEightDecimals(char* out, double value, std::uint64_t m) noexcept
{
    char* const start = out;
    if (value < 0)
        *out++ = '-';
    const auto whole = static_cast<std::uint32_t>(m / 100000000);
    if (whole < 10)
        *out++ = static_cast<char>('0' + whole);
    else
        out = std::to_chars(out, out + maxIntegerText, whole).ptr;
    const auto fraction = static_cast<std::uint32_t>(m % 100000000);
    if (fraction == 0) {
        if (whole % 100000 == 0) [[unlikely]]
            return std::to_chars(start, start + maxRealText, value).ptr;
        return out;
    }
    *out++ = '.';
    if (fraction % 1000000 == 0) {
        // One or two decimals, the commonest (0.25, 512.3): no need for all eight.
        const std::uint32_t pair = fraction / 1000000;
        out[0] = static_cast<char>('0' + pair / 10);
        out[1] = static_cast<char>('0' + pair % 10);
        return out + (pair % 10 == 0 ? 1 : 2);
    }
    const std::uint64_t digits = eightDigits(fraction);
    storeDigits(out, digits);
    // The zero digits at the end are the zero bytes at the word's top once '0' is taken off each;
    // the fraction is not 0, so some byte is not.
    return out + 8 - std::countl_zero(digits ^ 0x3030303030303030u) / 8;
}

// The most decimals a value is looked for with before the general conversion takes it.
constexpr int maxShortDecimals = 8;

#if defined(LUMIDRAFT_HAVE_FMT)
// Below 10^7, the other reals have more than eight decimals and are written in fixed form, as the
// general conversion writes them. fmt's shortest-digits core (Dragonbox) finds the shortest
// significand that reads back (at most 17 digits) and its power of ten faster than that
// conversion does; the digits are placed here, eight at a time. All writes stay within
// maxRealText of out. nullptr for a whole number, whose form the general conversion chooses.
char* writeFixedShortest(char* out, double value) noexcept
{
    const auto decimal = fmt::detail::dragonbox::to_decimal(value);
    const std::uint64_t significand = decimal.significand;
    // Seventeen digits with leading zeros, and room to copy whole words from.
    char digits[40] = {};
    digits[0] = static_cast<char>('0' + significand / 10000000000000000u);
    storeDigits(digits + 1, eightDigits(static_cast<std::uint32_t>(significand / 100000000 % 100000000)));
    storeDigits(digits + 9, eightDigits(static_cast<std::uint32_t>(significand % 100000000)));
    int count = 17;
    while (count > 1 && digits[17 - count] == '0')
        --count;
    const char* const first = digits + 17 - count;
    const int point = count + decimal.exponent; // digits before the point: -2 to 7 here
    if (point >= count)
        return nullptr;
    if (value < 0)
        *out++ = '-';
    if (point <= 0) {
        std::memcpy(out, "0.00", 4);
        std::memcpy(out + 2 - point, first, 24);
        return out + 2 - point + count;
    }
    std::memcpy(out, first, 8);
    out[point] = '.';
    std::memcpy(out + point + 1, first + point, 16);
    return out + count + 1;
}
#endif

// Below 10^7, the reals with more than eight decimals: kept out of writeReal, so that the usual
// case needs no stack frame.
LUMIDRAFT_NOINLINE char* writeLongDecimal(char* out, double value) noexcept
{
#if defined(LUMIDRAFT_HAVE_FMT)
    if (char* end = writeFixedShortest(out, value))
        return end;
#endif
    return std::to_chars(out, out + maxRealText, value).ptr;
}

// Short decimals from 10^7 to 10^15, then the general conversion.
LUMIDRAFT_NOINLINE char* writeOtherReal(char* out, double value) noexcept
{
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e7 && magnitude < 1e15)
        for (int k = 0; k <= maxShortDecimals; ++k) {
            const double product = magnitude * powersOfTen[k];
            // From 2^52 on, the value's spacing times 10^k can reach 1, so that two decimals with
            // k places may both read back as the value: the general conversion picks the nearer.
            if (product >= 4503599627370496.0)
                break;
            const double scaled = static_cast<double>(static_cast<long long>(product + 0.5));
            // The product is within an ulp of m when k is right; skip the division when it is not.
            if (std::fabs(product - scaled) > product * 4.5e-16 || scaled / powersOfTen[k] != magnitude)
                continue;
            if (k == 0)
                break; // a whole number: the general conversion chooses its form (1e+07)
            return writeDecimal(out, value < 0, static_cast<unsigned long long>(scaled), k);
        }
    return std::to_chars(out, out + maxRealText, value).ptr;
}

} // namespace

// Most data are short decimals (0.25, 512.3, 45): the fewest decimals k for which an integer m
// gives m / 10^k == value. m below 2^53 and 10^k are exact and the division is correctly
// rounded, so m / 10^k is the double nearest the decimal m·10^-k, which is what reading the
// text back gives: the text round-trips, and it is the shortest fixed form, as the general
// conversion writes it. Much cheaper than that conversion, which takes the other values
// (those with more than eight decimals, like 0.7853981633974483).
char* writeReal(char* out, double value) noexcept
{
    // Below 10^7, one try settles whether the value is a short decimal: when m / 10^k == value for
    // some k <= 8, then M = m·10^(8-k) gives M / 10^8 == value too, and the product below is
    // within 0.25 of M (it is under 1e15), so rounding finds M; its trailing zeros give back m
    // and k as it is written.
    const double magnitude = std::fabs(value);
    if (!(magnitude >= 1e-3 && magnitude < 1e7)) [[unlikely]]
        return writeOtherReal(out, value);
    const auto rounded = static_cast<long long>(magnitude * 1e8 + 0.5);
    if (static_cast<double>(rounded) / 1e8 != magnitude)
        return writeLongDecimal(out, value);
    return writeEightDecimals(out, value, static_cast<std::uint64_t>(rounded));
}

void appendReal(std::string& out, double value)
{
    char text[maxRealText];
    out.append(text, writeReal(text, value));
}

namespace {

// Texts are looked at eight bytes at a time, as words.
constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;

// Not zero exactly when some byte of x is below the limit (at most 0x80); which byte it marks may
// be wrong, whether there is one is not.
constexpr std::uint64_t bytesBelow(std::uint64_t x, unsigned char limit)
{
    return (x - ones * limit) & ~x & highs;
}

bool hasByte(std::uint64_t word, char c) noexcept
{
    return bytesBelow(word ^ (ones * static_cast<unsigned char>(c)), 1) != 0;
}

// Whether the word holds a character that makes a CSV field need quotes: a comma, a double quote,
// a line feed or a carriage return. All four are below 0x2d, and most words have no byte that is.
bool wordNeedsQuotes(std::uint64_t word) noexcept
{
    return bytesBelow(word, 0x2d) != 0 &&
           (hasByte(word, ',') || hasByte(word, '"') || hasByte(word, '\n') || hasByte(word, '\r'));
}

// Whether `test` holds for some word of the text: whole words, the last overlapping the one
// before so that no byte past the text is read; a text under eight bytes is one word filled up
// with 0xff bytes, which no test here looks for.
template <class Test>
bool anyWord(const char* data, std::size_t size, Test test) noexcept
{
    std::uint64_t word;
    if (size < 8) {
        word = ~std::uint64_t{0};
        for (std::size_t i = 0; i < size; ++i)
            word = (word << 8) | static_cast<unsigned char>(data[i]);
        return test(word);
    }
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        if (test(word))
            return true;
    }
    std::memcpy(&word, data + size - 8, 8);
    return test(word);
}

// memcpy for the short texts of data files, without a library call.
void copyText(char* out, const char* data, std::size_t size) noexcept
{
    if (size < 8) {
        for (std::size_t i = 0; i < size; ++i)
            out[i] = data[i];
        return;
    }
    std::uint64_t word;
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::memcpy(&word, data + i, 8);
        std::memcpy(out + i, &word, 8);
    }
    std::memcpy(&word, data + size - 8, 8);
    std::memcpy(out + size - 8, &word, 8);
}

} // namespace

char* writeCsvField(char* out, std::string_view text) noexcept
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    if (!anyWord(data, size, wordNeedsQuotes)) {
        copyText(out, data, size);
        return out + size;
    }
    if (!anyWord(data, size, [](std::uint64_t word) { return hasByte(word, '"'); })) {
        out[0] = '"';
        copyText(out + 1, data, size);
        out[size + 1] = '"';
        return out + size + 2;
    }
    *out++ = '"';
    for (const char c : text) {
        if (c == '"')
            *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    return out;
}

void appendCsvField(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out.resize(start + 2 * text.size() + 2);
    out.resize(static_cast<std::size_t>(writeCsvField(out.data() + start, text) - out.data()));
}

namespace {

// The length of the well-formed UTF-8 sequence that starts text[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when the bytes there are not one.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

void appendEscaped(std::string& out, unsigned code)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
    out += escaped;
}

} // namespace

// A JSON file must be UTF-8 whatever the text holds: a byte that is not part of a well-formed
// sequence (a label typed in a Latin-1 editor, "Gr\xf6\xdfe") is read as the Latin-1 character it
// would be there and written escaped ("Gr\u00f6\u00dfe"), so the file stays valid and readable.
void appendJsonString(std::string& out, std::string_view text)
{
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            if (const std::size_t length = utf8SequenceAt(text, i)) {
                out.append(text.substr(i, length));
                i += length;
            } else {
                appendEscaped(out, u);
                ++i;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20)
                appendEscaped(out, u);
            else
                out.push_back(c);
        }
        ++i;
    }
    out.push_back('"');
}

void appendJsonNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    appendReal(out, value);
}

} // namespace Lumidraft::files
