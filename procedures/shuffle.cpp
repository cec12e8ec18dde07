#include "procedures/shuffle.h"

#include "core/exception.h"
#include "timing/random.h"

namespace Lumidraft {

std::uint32_t randomBelow(std::uint32_t n)
{
    if (n == 0)
        throw Exception(typeid(Exception), "ARGUMENT ERROR", "randomBelow(0) has no value to give.");
    // 2^32 mod n draws at the bottom are the surplus that would favour the small values.
    const std::uint32_t surplus = (0u - n) % n;
    std::uint32_t draw = mtNext32();
    while (draw < surplus)
        draw = mtNext32();
    return draw % n;
}

} // namespace Lumidraft
