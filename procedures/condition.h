// A condition of an experiment: named values (numbers or texts) that one trial shows, given in
// code, read from a conditions file, or made by the full crossing of factors most designs are:
//     auto conditions = crossFactors({{"contrast", {0.1, 0.2, 0.4}}, {"side", {"left", "right"}}});
#pragma once

#include "records/data_file.h"

#include <concepts>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lumidraft {

// One value: an integer, a real or a text, kept as it was given so it goes to a data file as the
// same text (an integer stays "3", a real "0.25").
class TrialValue {
public:
    enum class Kind { integer, unsignedInteger, real, text };

    template <std::signed_integral T>
    TrialValue(T value) : kind_(Kind::integer), integer_(value) {}
    template <std::unsigned_integral T>
    TrialValue(T value) : kind_(Kind::unsignedInteger), unsigned_(value) {}
    TrialValue(bool value) : kind_(Kind::integer), integer_(value ? 1 : 0) {}
    TrialValue(double value) : kind_(Kind::real), real_(value) {}
    TrialValue(float value) : kind_(Kind::real), real_(value) {}
    TrialValue(const char* value) : kind_(Kind::text), text_(value ? value : "") {}
    TrialValue(std::string_view value) : kind_(Kind::text), text_(value) {}
    TrialValue(std::string value) : kind_(Kind::text), text_(std::move(value)) {}

    Kind kind() const { return kind_; }
    bool isText() const { return kind_ == Kind::text; }
    bool isNumber() const { return kind_ != Kind::text; }
    // The number as a double (integers beyond 2^53 rounded); 0 for a text.
    double number() const;
    long long integer() const { return integer_; }
    unsigned long long unsignedInteger() const { return unsigned_; }
    double real() const { return real_; }
    // Empty for a number.
    const std::string& text() const { return text_; }
    // For a data row; a text is viewed, so the value must outlive the row's write.
    DataValue data() const;

private:
    Kind kind_;
    long long integer_ = 0;
    unsigned long long unsigned_ = 0;
    double real_ = 0;
    std::string text_;
};

struct TrialField {
    std::string name;
    TrialValue value;
};

// The values of one condition, by name.
using Condition = std::vector<TrialField>;

// A factor and its levels.
struct Factor {
    std::string name;
    std::vector<TrialValue> levels;
};

// The conditions in a CSV file: a header of names, then one condition a line, written as a
// DataFile writes them (texts quoted when they hold a comma, a quote or a line break; Windows line
// ends and a leading byte-order mark are fine). A column whose every value reads as a number
// (unquoted) holds numbers; any other column holds texts. A missing file raises Exception
// (TrialList, "FILE ERROR") with the path and the reason; a damaged or ragged one (TrialList,
// "FORMAT ERROR") with "path:line: what is wrong".
std::vector<Condition> readConditions(const std::string& path);

// Every combination of the factors' levels, the first factor varying slowest (as nested loops in
// the order written). Raises Exception for no factors, a factor without levels, or a name twice.
std::vector<Condition> crossFactors(const std::vector<Factor>& factors);

} // namespace Lumidraft
