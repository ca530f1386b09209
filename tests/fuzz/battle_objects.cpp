// Saved battle objects from arbitrary bytes, as a damaged or hostile save
// hands them to the battle restore: a document whose root is a list of maps,
// each read as a unit, as the unit kind its type word names (the player, a
// valet with its "valet" list, an enemy with its "npc" bytes) and as a floor
// object. Reading never fails, and what is read writes back to a form that
// reads again to the same bytes; so do the units' "pc" and "ai" controller
// records (under a stopped clock, so that a restored NPC's streams are not
// moved on between two reads). The floor objects then go through the cell
// index's queries.
#include "../support/plain_unit.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/unit_init.h"
#include "klib/kdl_reader.h"
#include "klib/kdl_writer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::battle;

// Unit-table records of a trap, an item and a plain object (type 3, 6, 0).
struct records_t {
    std::array<std::array<uint8_t, 76>, 3> bytes{};
    records_t() {
        const int32_t types[3] = {3, 6, 0};
        for (size_t i = 0; i < 3; ++i) {
            bytes[i][0] = static_cast<uint8_t>(i + 1);
            bytes[i][12] = static_cast<uint8_t>(types[i]);
            bytes[i][16] = 1;  // one cell
        }
    }
    info::unitinf_t record(int32_t race) const {
        return info::unitinf_t::parse(bytes[static_cast<uint32_t>(race) % 3]);
    }
};

template <class Object> std::vector<uint8_t> saved(const Object& object) {
    auto doc = ::kdl::writer_t::new_map_document();
    object.save(doc);
    std::vector<uint8_t> out;
    doc.finish(out);
    return out;
}

::kdl::node_t read(const std::vector<uint8_t>& bytes) {
    return ::kdl::deserialize(bytes.data(), bytes.data() + bytes.size());
}

std::shared_ptr<testsupport::plain_unit> unit_from(const ::kdl::node_t& map, uint32_t counter,
                                                   const info::unitinf_t& info) {
    const unit::unit_init_t init = unit::read_unit_init(nullptr, counter, info, map, 0);
    return std::make_shared<testsupport::plain_unit>(init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const records_t records;
    static const bool clock = (logic::set_controller_clock([] { return 0.0; }), true);
    (void)clock;
    stratum::set_floor_size(6, 5);

    const ::kdl::node_t root = ::kdl::deserialize(data, data + size);
    const ::kdl::node_t::list_t* list = root.list();
    if (!list) return 0;

    lower_index_t index;
    uint32_t counter = 1;
    for (const ::kdl::node_t& map : *list) {
        if (!map.is_map()) continue;
        const info::unitinf_t info = records.record(unit::saved_race(map));

        // A unit: its save reads back to a unit that saves the same bytes.
        const auto first = unit_from(map, counter, info);
        const std::vector<uint8_t> once = saved(*first);
        const auto second = unit_from(read(once), counter, info);
        if (saved(*second) != once) __builtin_trap();
        unit::id_remap_t remap{{unit::saved_object_id(map), static_cast<int32_t>(first->id())}};
        first->relink_hug(remap);
        (void)unit::shown_area(*first);

        // The unit as its kind, restored again from what it saved. A hostile
        // type word can name a kind whose settling clears the very bits that
        // named it (a valet named only by its special-condition bit), so
        // what it saves may read back as another kind once; from then on the
        // saved form must be stable.
        uint32_t kind_counter = counter;
        if (const auto kind = unit::restore_unit(nullptr, kind_counter, info, map)) {
            const std::vector<uint8_t> kind_once = saved(*kind);
            uint32_t kind_again_counter = counter;
            const auto kind_again = unit::restore_unit(nullptr, kind_again_counter, info, read(kind_once));
            if (!kind_again) __builtin_trap();
            const std::vector<uint8_t> kind_twice = saved(*kind_again);
            if (kind_twice != kind_once) {
                uint32_t third_counter = counter;
                const auto kind_third = unit::restore_unit(nullptr, third_counter, info, read(kind_twice));
                if (!kind_third || saved(*kind_third) != kind_twice) __builtin_trap();
            }
        } else {
            __builtin_trap();
        }

        // A floor object likewise, then filed in the index.
        uint32_t lower_counter = counter;
        const auto object = unit::restore_lower(nullptr, lower_counter, info, map);
        if (!object) __builtin_trap();
        const std::vector<uint8_t> object_once = saved(*object);
        uint32_t again_counter = counter;
        const auto object_again = unit::restore_lower(nullptr, again_counter, info, read(object_once));
        if (!object_again || saved(*object_again) != object_once) __builtin_trap();
        index.insert(object);
        ++counter;
    }

    // Every query over every cell of the grid and a border round it.
    size_t found = 0;
    for (int32_t z = -1; z <= 5; ++z)
        for (int32_t x = -1; x <= 6; ++x) {
            const int32_t cell = x + z * 6;
            found += index.objects_in_cell(cell).size();
            found += index.objects_in_rect({x, z, x + 3, z + 2}).size();
        }
    const std::vector<int32_t> cells{0, 7, -1, 29, 7};
    found += index.objects_in_cells(cells).size();
    if (found > 0 && index.entries().empty()) __builtin_trap();
    return 0;
}
