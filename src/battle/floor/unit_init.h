// The construction record of a battle unit, made for a new unit by the
// spawning code and for a saved one by the battle restore, and the restore
// factory that turns one saved unit back into a unit of its kind.
//
// Promises:
//   - Every record takes a fresh object id from the system's counter; a saved
//     unit's old id is mapped to the new one later (relink_hug).
//   - Reading a saved unit never fails: missing or mistyped values take their
//     defaults (cell 0, 0; direction 4; seeds low 0, high 0x0139408D; no
//     controllers; general 0; no grab link).
//   - The unit kinds register their makers; restore_unit answers an empty
//     reference for a kind whose maker is not registered.
//
// Main thread only.
#pragma once

#include "data/unit_table.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kdl {
class node_t;
}

namespace dunvel::battle {
class system_t;
}

namespace dunvel::battle::logic {
class log_t;
class ai_t;
class pc_t;
}  // namespace dunvel::battle::logic

namespace dunvel::battle::unit {

class unit_t;
struct hug_t;

struct unit_init_t {
    system_t* system = nullptr;
    uint32_t id = 0;
    info::unitinf_t info;
    std::shared_ptr<void> actor_attachment;
    int32_t x = 0, z = 0;
    int32_t dir = 0;
    Xorshift::xorshift_t<64> seeds;
    uint32_t type = 0;
    std::shared_ptr<logic::log_t> plain;
    std::shared_ptr<logic::ai_t> ai;
    std::shared_ptr<logic::pc_t> pc;
    int32_t general = 0;
    std::shared_ptr<hug_t> hug;

    // Valets: the key in the party chain, the spawn flag and value.
    uint32_t party_key = 0;
    uint8_t spawn_flag = 0;
    int32_t spawn_value = 0;
    // Enemies: new (spawned now, at `level`) or restored from `saved_bytes`.
    uint8_t is_new = 1;
    int32_t level = 1;
    std::vector<uint8_t> saved_bytes;
};

// The state a zero seed block gives: a xorshift state must never be all zeros.
inline constexpr uint32_t kDefaultSeedLow = 0xCBBF7A44u;
inline constexpr uint32_t kDefaultSeedHigh = 0x0139408Du;

// A unit's own generator from a four-word seed block and its object id.
Xorshift::xorshift_t<64> unit_seeds(const std::array<uint32_t, 4>& block, uint32_t id);

// The record of a new unit. With a source (a unit being replaced by this
// one) its controllers, actor attachment, general value and own grab link
// carry over.
unit_init_t make_unit_init(system_t* system, uint32_t& counter, info::unitinf_t info, int32_t x, int32_t z, int32_t dir,
                           uint32_t type, const std::array<uint32_t, 4>& seed_block, const unit_t* source = nullptr);

// The record of a saved unit from its saved map.
unit_init_t read_unit_init(system_t* system, uint32_t& counter, info::unitinf_t info, const ::kdl::node_t& saved,
                           uint32_t type);

// Rebuilds one saved unit: "type" picks the kind (side bit 0 the player, any
// other side bit a valet, else an enemy) and the kind's maker adds what the
// kind saved beside the base.
[[nodiscard]] std::shared_ptr<unit_t> restore_unit(system_t* system, uint32_t& counter, info::unitinf_t info,
                                     const ::kdl::node_t& saved);

enum class unit_kind_t { player, valet, enemy };
// Makes a unit of one kind from the base record and the unit's saved map; by
// default the kind's own (make_player_unit, make_valet_unit, make_enemy_unit).
using unit_maker_fn = std::shared_ptr<unit_t> (*)(unit_init_t& init, const ::kdl::node_t& saved);
// Puts another maker in for a kind (null: none); answers the previous one.
unit_maker_fn set_unit_maker(unit_kind_t kind, unit_maker_fn maker);

}  // namespace dunvel::battle::unit
