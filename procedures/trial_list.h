// TrialList: the trials of a block, from conditions given in code or read from a CSV file, each
// condition repeated, in sequential, shuffled or blocked-shuffled order. The order is drawn when
// the list is made, from the framework's generator: a scripted run with a seed repeats it.
//     TrialList trials(readConditions("conditions.csv"), {.repeats = 4, .order = TrialList::Order::shuffled});
//     for (const Trial& trial : trials) {
//         const double contrast = trial.number("contrast");
//         ...
//         data.row(trial.with({{"key", key}, {"rt_ms", rt}}));
//     }
#pragma once

#include "procedures/condition.h"
#include "records/data_file.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace Lumidraft {

class TrialList;

// One trial of a list: where it stands and its condition's values by name. A view: it lives as
// long as its list.
class Trial {
public:
    // Position in the list, from 0.
    std::size_t index() const { return index_; }
    // The condition it shows: its place in the conditions as given (the file's data lines), from 0.
    std::size_t condition() const;
    // How many times this condition came earlier in the list: the block, in blocked orders.
    std::size_t repeat() const;

    // The value of a name. An unknown name, or a number asked of a text or a text of a number,
    // raises Exception (TrialList, "ARGUMENT ERROR") naming it.
    double number(std::string_view name) const;
    // A number that must be whole (within long long), e.g. an interval or a key code.
    long long integer(std::string_view name) const;
    const std::string& text(std::string_view name) const;
    const TrialValue& value(std::string_view name) const;
    bool has(std::string_view name) const;

    // The condition's values, then the extra fields, ready for DataFile::row. The fields view the
    // list's names and texts and the extras' texts: write the row while those live (in one
    // statement, as `data.row(trial.with({{"key", key}}))`, always). An extra field with a
    // condition's name raises Exception.
    std::vector<DataField> with(std::initializer_list<DataField> extra = {}) const;

private:
    friend class TrialList;
    Trial(const TrialList* list, std::size_t index) : list_(list), index_(index) {}
    const TrialList* list_;
    std::size_t index_;
};

class TrialList {
public:
    enum class Order {
        sequential,      // the conditions as given, repeated
        shuffled,        // all trials in one uniform shuffle
        blockedShuffled, // each repeat a block of every condition, shuffled on its own
    };
    struct Options {
        int repeats = 1;
        Order order = Order::sequential;
    };

    // Every condition must give the same names, each a number in all conditions or a text in all;
    // otherwise, or for no conditions, no names, a name twice or repeats < 1, Exception
    // (TrialList, "ARGUMENT ERROR") says which.
    explicit TrialList(const std::vector<Condition>& conditions);
    TrialList(const std::vector<Condition>& conditions, const Options& options);

    std::size_t size() const { return sequence_.size(); }
    std::size_t conditionCount() const { return conditionCount_; }
    const std::vector<std::string>& names() const { return names_; }
    // Raises (TrialList, "INDEX ERROR") beyond the end.
    Trial operator[](std::size_t index) const;
    // The condition of every trial, in order.
    const std::vector<std::uint32_t>& sequence() const { return sequence_; }

    class Iterator {
    public:
        using iterator_concept = std::forward_iterator_tag;
        using iterator_category = std::input_iterator_tag; // its reference is a value
        using value_type = Trial;
        using difference_type = std::ptrdiff_t;
        using reference = Trial;
        Iterator() = default;
        Trial operator*() const { return Trial(list_, index_); }
        Iterator& operator++() { ++index_; return *this; }
        Iterator operator++(int) { Iterator old = *this; ++index_; return old; }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }

    private:
        friend class TrialList;
        Iterator(const TrialList* list, std::size_t index) : list_(list), index_(index) {}
        const TrialList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, size()); }

private:
    friend class Trial;
    std::size_t column(std::string_view name) const; // raises for an unknown name
    const TrialValue& cell(std::size_t trial, std::size_t column) const
    {
        return values_[sequence_[trial] * names_.size() + column];
    }

    std::vector<std::string> names_;
    std::vector<TrialValue> values_; // condition by condition, in the names' order
    std::size_t conditionCount_ = 0;
    std::vector<std::uint32_t> sequence_;
    std::vector<std::uint32_t> repeats_; // each trial's repeat()
};

} // namespace Lumidraft
