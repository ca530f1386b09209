/*
 * Merges loose unit ids into the sorted list without zeros that the multi-unit commands and
 * selectors take.
 */
#include "battle/system/screen_commands.h"

#include <algorithm>

namespace dunvel::Interface {

std::vector<uint32_t> wait_actors_build(uint32_t unit, uint32_t second, const uint32_t* ids, size_t count,
                                        size_t stride) {
    std::vector<uint32_t> list;
    if (unit) list.push_back(unit);
    if (second) list.push_back(second);
    if (ids && stride)
        for (size_t i = 0; i < count; ++i)
            if (ids[i * stride]) list.push_back(ids[i * stride]);
    // Unique drops only adjacent repeats, so the sort comes first: 7, 3, 7, 5 becomes 3, 5, 7.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

}  // namespace dunvel::Interface
