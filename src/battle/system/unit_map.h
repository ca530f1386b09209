// The floor's unit map: every unit of the floor by object id, the record
// the system owns its units in. A rule that walks the units takes this map
// rather than the system.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace dunvel::battle {

namespace unit {
class unit_t;
}

// Every unit of the floor, by object id.
using unit_map_t = std::map<int32_t, std::shared_ptr<unit::unit_t>>;

}  // namespace dunvel::battle
