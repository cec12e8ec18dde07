/*
 * Reads a TrialValue back as a double or as a data-file value, following the kind it was built
 * with. It also expands a list of factors into every combination of their levels. crossFactors
 * checks all factors before it builds anything, so a bad factor raises before any condition
 * exists.
 */
#include "procedures/condition.h"

#include "core/exception.h"
#include "procedures/trial_list.h"

namespace Lumidraft {

double TrialValue::number() const
{
    switch (kind_) {
    case Kind::integer: return static_cast<double>(integer_);
    case Kind::unsignedInteger: return static_cast<double>(unsigned_);
    case Kind::real: return real_;
    case Kind::text: break;
    }
    // A text falls out of the switch and reads as 0.
    return 0;
}

DataValue TrialValue::data() const
{
    switch (kind_) {
    case Kind::integer: return DataValue(integer_);
    case Kind::unsignedInteger: return DataValue(unsigned_);
    case Kind::real: return DataValue(real_);
    case Kind::text: break;
    }
    return DataValue(std::string_view(text_));
}

std::vector<Condition> crossFactors(const std::vector<Factor>& factors)
{
    auto refuse = [](const std::string& message) {
        throw Exception(typeid(TrialList), "ARGUMENT ERROR", message);
    };
    if (factors.empty())
        refuse("crossFactors needs at least one factor.");
    std::size_t count = 1;
    for (std::size_t f = 0; f < factors.size(); ++f) {
        if (factors[f].name.empty())
            refuse("Factor " + std::to_string(f + 1) + " has no name.");
        if (factors[f].levels.empty())
            refuse("The factor \"" + factors[f].name + "\" has no levels.");
        for (std::size_t g = 0; g < f; ++g)
            if (factors[g].name == factors[f].name)
                refuse("The factor \"" + factors[f].name + "\" is given twice.");
        // The number of conditions is the product of the level counts: factors of 3 and 2 levels
        // give 6.
        count *= factors[f].levels.size();
    }

    std::vector<Condition> conditions;
    conditions.reserve(count);
    // An odometer over the levels: the last factor turns fastest.
    std::vector<std::size_t> level(factors.size(), 0);
    for (std::size_t c = 0; c < count; ++c) {
        Condition condition;
        condition.reserve(factors.size());
        for (std::size_t f = 0; f < factors.size(); ++f)
            condition.push_back({factors[f].name, factors[f].levels[level[f]]});
        conditions.push_back(std::move(condition));
        // Counting from the last factor, a level that passes its count goes back to 0 and carries
        // into the factor before it: with 3 and 2 levels the indices run 0 0, 0 1, 1 0, 1 1, 2 0,
        // 2 1.
        for (std::size_t f = factors.size(); f-- > 0;) {
            if (++level[f] < factors[f].levels.size())
                break;
            level[f] = 0;
        }
    }
    return conditions;
}

} // namespace Lumidraft
