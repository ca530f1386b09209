// The records a rule over the floor's units reads, without a battle system:
// the unit map of plain units that belong to no system, and a floor map
// drawn as text. Small enough to copy for a rule that takes these records.
#pragma once

#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_init.h"
#include "battle/system/unit_map.h"
#include "data/unit_table.h"
#include "support/ascii_map.h"
#include "support/plain_unit.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

namespace testsupport {

struct unit_records {
    dunvel::battle::unit_map_t units;
    std::unique_ptr<dunvel::stratum::implement_t> floor;

    void draw(const ascii_rows& rows) {
        floor = std::make_unique<dunvel::stratum::implement_t>(nullptr, nullptr, ascii_generator(rows));
    }
    // A unit `size` cells a side with its top-left cell at (x, z).
    std::shared_ptr<plain_unit> add(int32_t id, int32_t x, int32_t z, int32_t size = 1) {
        std::array<uint8_t, 76>& bytes = records_.emplace_back();
        bytes[0] = static_cast<uint8_t>(id);
        bytes[16] = static_cast<uint8_t>(size);
        dunvel::battle::unit::unit_init_t init;
        init.id = static_cast<uint32_t>(id);
        init.info = dunvel::info::unitinf_t::parse(bytes);
        init.x = x;
        init.z = z;
        auto made = std::make_shared<plain_unit>(init);
        units[id] = made;
        return made;
    }

private:
    std::deque<std::array<uint8_t, 76>> records_;  // the units' records point in here
};

}  // namespace testsupport
