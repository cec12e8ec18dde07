// Uniform random indices and shuffles drawn from the framework's generator (timing/random.h), so a
// run seeded with the same number repeats them. randomPermutation stays as it is for programs that
// depend on its sequence; these are the unbiased ones.
#pragma once

#include "core/exception.h"

#include <cstdint>
#include <limits>
#include <span>
#include <utility>

namespace Lumidraft {

// A uniform integer in 0 .. n-1, by rejection: the draws in the incomplete last stretch of 2^32
// are refused, so every value has the same chance. Raises Exception for n = 0.
std::uint32_t randomBelow(std::uint32_t n);

// A uniform permutation of the values in place (Fisher-Yates with randomBelow).
template <class T>
void shuffle(std::span<T> values)
{
    if (values.size() > std::numeric_limits<std::uint32_t>::max())
        throw Exception(typeid(Exception), "SIZE ERROR", "shuffle takes at most 4294967295 values.");
    for (std::size_t i = values.size(); i > 1; --i) {
        const std::size_t j = randomBelow(static_cast<std::uint32_t>(i));
        if (j != i - 1)
            std::swap(values[i - 1], values[j]);
    }
}

} // namespace Lumidraft
