/*
 * Builds a block's trials from conditions and reads their values by name. The constructor first
 * checks that every condition gives the names of condition 1, each name a text in all conditions
 * or a number in all. It stores the values in one flat table, condition by condition, and then
 * writes the trial order as condition indices: repeated, then shuffled whole, shuffled per block,
 * or left as given. It also counts each trial's repeat. A Trial reads its value by following the
 * list's sequence to a row of that table and a name's column; the accessors convert the value or
 * raise errors that quote values as a data file would write them.
 */
#include "procedures/trial_list.h"

#include "core/exception.h"
#include "files/csv_text.h"
#include "procedures/shuffle.h"

#include <cmath>
#include <limits>
#include <span>

namespace Lumidraft {

namespace {

// Tags every error with TrialList and a kind. Being [[noreturn]] lets callers such as column() and
// integer() end on a refusal without a return.
[[noreturn]] void refuse(const char* kind, const std::string& message)
{
    throw Exception(typeid(TrialList), kind, message);
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// How a value shows in a message: as a data file would write it, texts in quotes.
std::string shown(const TrialValue& value)
{
    if (value.isText())
        return quoted(value.text());
    std::string text;
    switch (value.kind()) {
    case TrialValue::Kind::integer: files::appendInteger(text, value.integer()); break;
    case TrialValue::Kind::unsignedInteger: text = std::to_string(value.unsignedInteger()); break;
    default: files::appendReal(text, value.real()); break;
    }
    return text;
}

} // namespace

TrialList::TrialList(const std::vector<Condition>& conditions) : TrialList(conditions, Options{}) {}

TrialList::TrialList(const std::vector<Condition>& conditions, const Options& options)
{
    if (conditions.empty())
        refuse("ARGUMENT ERROR", "A trial list needs at least one condition.");
    if (options.repeats < 1)
        refuse("ARGUMENT ERROR", "repeats must be 1 or more, not " + std::to_string(options.repeats) + ".");
    if (options.order != Order::sequential && options.order != Order::shuffled &&
        options.order != Order::blockedShuffled)
        refuse("ARGUMENT ERROR", "Unknown order " + std::to_string(static_cast<int>(options.order)) + ".");

    const Condition& first = conditions.front();
    if (first.empty())
        refuse("ARGUMENT ERROR", "Condition 1 has no values.");
    // Condition 1 fixes the names and their column order. Duplicates are found by comparing each
    // name with the ones before it.
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (first[i].name.empty())
            refuse("ARGUMENT ERROR", "Condition 1 has a value without a name.");
        for (std::size_t j = 0; j < i; ++j)
            if (first[j].name == first[i].name)
                refuse("ARGUMENT ERROR", "Condition 1 names " + quoted(first[i].name) + " twice.");
        names_.push_back(first[i].name);
    }

    const std::size_t columns = names_.size();
    values_.reserve(conditions.size() * columns);
    for (std::size_t c = 0; c < conditions.size(); ++c) {
        const Condition& condition = conditions[c];
        const std::string which = "Condition " + std::to_string(c + 1);
        // Each name once, the same names as the first condition's: found by name, kept in its order.
        std::vector<const TrialValue*> row(columns, nullptr);
        // Each field's column is found by a linear search through the names. This accepts a
        // condition's fields in any order but rejects unknown names and repeated names.
        for (const TrialField& field : condition) {
            std::size_t k = 0;
            while (k < columns && names_[k] != field.name)
                ++k;
            if (k == columns)
                refuse("ARGUMENT ERROR", which + " has " + quoted(field.name) + ", which condition 1 has not.");
            if (row[k])
                refuse("ARGUMENT ERROR", which + " names " + quoted(field.name) + " twice.");
            row[k] = &field.value;
        }
        for (std::size_t k = 0; k < columns; ++k) {
            if (!row[k])
                refuse("ARGUMENT ERROR", which + " has no " + quoted(names_[k]) + ".");
            // Condition 1 is its own model. For later conditions, values_[k] is condition 1's
            // value for column k, because condition 1's row is stored first; a text "red" there
            // makes a number 3 in condition 2 fail.
            const TrialValue& model = c == 0 ? *row[k] : values_[k];
            if (row[k]->isText() != model.isText())
                refuse("ARGUMENT ERROR", which + " gives " + quoted(names_[k]) + " as " +
                                             (row[k]->isText() ? "a text" : "a number") + " (" + shown(*row[k]) +
                                             "), condition 1 as " + (model.isText() ? "a text" : "a number") +
                                             " (" + shown(model) + ").");
            values_.push_back(*row[k]);
        }
    }
    conditionCount_ = conditions.size();

    const auto n = conditionCount_;
    const auto repeats = static_cast<std::size_t>(options.repeats);
    // Trial indices are stored as uint32, so n × repeats must fit. Dividing first avoids
    // overflowing the check itself: with repeats 2, n may be at most 2147483647.
    if (n > std::numeric_limits<std::uint32_t>::max() / repeats)
        refuse("SIZE ERROR", std::to_string(n) + " conditions x " + std::to_string(repeats) +
                                 " repeats make more trials than a list holds (4294967295).");
    sequence_.resize(n * repeats);
    // Gives the sequential order: 3 conditions with 2 repeats make 0,1,2,0,1,2.
    for (std::size_t t = 0; t < sequence_.size(); ++t)
        sequence_[t] = static_cast<std::uint32_t>(t % n);
    if (options.order == Order::shuffled) {
        shuffle(std::span<std::uint32_t>(sequence_));
    } else if (options.order == Order::blockedShuffled) {
        // Each block of n trials is shuffled on its own, so every block still holds each condition
        // exactly once.
        for (std::size_t r = 0; r < repeats; ++r)
            shuffle(std::span<std::uint32_t>(sequence_).subspan(r * n, n));
    }
    repeats_.resize(sequence_.size());
    std::vector<std::uint32_t> seen(n, 0);
    // seen counts how often each condition has appeared so far: the sequence 2,0,2 gives repeats
    // 0,0,1.
    for (std::size_t t = 0; t < sequence_.size(); ++t)
        repeats_[t] = seen[sequence_[t]]++;
}

Trial TrialList::operator[](std::size_t index) const
{
    if (index >= size())
        refuse("INDEX ERROR", "Trial " + std::to_string(index) + " is beyond the list's " + std::to_string(size()) +
                                  " trials (they count from 0).");
    // The Trial keeps a pointer to this list, so it is valid only while the list lives.
    return Trial(this, index);
}

std::size_t TrialList::column(std::string_view name) const
{
    for (std::size_t k = 0; k < names_.size(); ++k)
        if (names_[k] == name)
            return k;
    std::string known;
    for (const std::string& n : names_)
        known += (known.empty() ? "" : ", ") + n;
    // Lists every known name so the message shows what was meant; refuse throws, so the function
    // needs no return here.
    refuse("ARGUMENT ERROR", "The trials have no value named " + quoted(name) + "; their names are " + known + ".");
}

std::size_t Trial::condition() const { return list_->sequence_[index_]; }

std::size_t Trial::repeat() const { return list_->repeats_[index_]; }

bool Trial::has(std::string_view name) const
{
    for (const std::string& n : list_->names_)
        if (n == name)
            return true;
    return false;
}

// Maps the trial through sequence_ to its condition's row and the name to its column; an unknown
// name raises inside column().
const TrialValue& Trial::value(std::string_view name) const { return list_->cell(index_, list_->column(name)); }

double Trial::number(std::string_view name) const
{
    const TrialValue& v = value(name);
    if (v.isText())
        refuse("ARGUMENT ERROR", quoted(name) + " is a text (" + shown(v) + "), not a number.");
    return v.number();
}

long long Trial::integer(std::string_view name) const
{
    const TrialValue& v = value(name);
    switch (v.kind()) {
    case TrialValue::Kind::integer: return v.integer();
    case TrialValue::Kind::unsignedInteger:
        // Values above long long's maximum are refused rather than wrapped to a negative.
        if (v.unsignedInteger() <= static_cast<unsigned long long>(std::numeric_limits<long long>::max()))
            return static_cast<long long>(v.unsignedInteger());
        refuse("ARGUMENT ERROR", quoted(name) + " is " + shown(v) + ", beyond the integers integer() gives; use number().");
    case TrialValue::Kind::real:
        // Whole reals within long long's range (2^63 itself is not).
        if (std::trunc(v.real()) == v.real()) {
            if (std::fabs(v.real()) < 9223372036854775808.0)
                return static_cast<long long>(v.real());
            refuse("ARGUMENT ERROR",
                   quoted(name) + " is " + shown(v) + ", beyond the integers integer() gives; use number().");
        }
        // A real that is not whole, such as 2.5, leaves the switch and is refused below.
        break;
    case TrialValue::Kind::text:
        refuse("ARGUMENT ERROR", quoted(name) + " is a text (" + shown(v) + "), not a number.");
    }
    refuse("ARGUMENT ERROR", quoted(name) + " is " + shown(v) + ", not a whole number.");
}

const std::string& Trial::text(std::string_view name) const
{
    const TrialValue& v = value(name);
    if (!v.isText())
        refuse("ARGUMENT ERROR", quoted(name) + " is a number (" + shown(v) + "), not a text.");
    return v.text();
}

std::vector<DataField> Trial::with(std::initializer_list<DataField> extra) const
{
    const auto& names = list_->names_;
    std::vector<DataField> fields;
    fields.reserve(names.size() + extra.size());
    for (std::size_t k = 0; k < names.size(); ++k)
        fields.push_back({names[k], list_->cell(index_, k).data()});
    for (const DataField& field : extra) {
        // Extras are refused only when they clash with a condition's name; two extras with the
        // same name pass here and are left to DataFile's own column checks.
        if (has(field.name))
            refuse("ARGUMENT ERROR", "The extra field " + quoted(field.name) + " has a condition's name.");
        fields.push_back(field);
    }
    return fields;
}

} // namespace Lumidraft
