/*
 * Works out where a valet would warp to, whether it may, and which skills can carry it. The two
 * factories store both edges with the target and the NPC, and set the flags that switch on skill
 * filtering and solver creation. may_warp then weighs the run record's counters, the distance and
 * the NPC's ids, while solver turns the edges into one shared object. command_passives_of stands
 * apart: it derives a command's two flags and may take one draw from the dungeon record's stream.
 */
#include "battle/exec/warpable.h"

#include "battle/system/system_floor.h"
#include "data/bt_config.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/rule_state.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit_controllers.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cstdlib>

namespace dunvel::battle::logic {

// The base gets only the second edge, as the NPC ends there; the first serves the path. The NPC is
// held weakly, so a kept solver does not prolong its life.
edge_warping_t::edge_warping_t(warp_edge_t first, warp_edge_t second, std::shared_ptr<unit::unit_t> target,
                               std::weak_ptr<unit::unit_t> npc)
    : warping_t(std::move(npc), second.x, second.y, second.direction), first(first), second(second),
      target(std::move(target)),
      path{{first.x, first.y}, first.direction, {second.x, second.y}, second.direction} {
    // The NPC's warp belongs to the command it was made for: dropped unused,
    // it leaves the NPC where it stands.
    solve_on_release_ = false;
}

warpable_t::warpable_t() : record(&data::dungeon2_data()) {}

warpable_t::~warpable_t() = default;

namespace {

// A kept grid number as a cell of the unit's floor; no cell off the floor.
warp_edge_t kept_edge(const unit::unit_t& unit, uint32_t grid, int32_t direction) {
    warp_edge_t edge;
    // Set before the checks, so a failed lookup still carries the facing, with no cell.
    edge.direction = direction;
    const system_t* system = unit.system();
    const stratum::implement_t* map = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    if (!map) return edge;
    const uint64_t width = map->width(), height = map->height();
    // Zero width would break the division below. On a 10 by 8 floor, grid 23 gives x 3, y 2, and
    // 80 or more gives no cell.
    if (width == 0 || grid >= width * height) return edge;
    edge.x = static_cast<int32_t>(grid % width);
    edge.y = static_cast<int32_t>(grid / width);
    return edge;
}

warp_edge_t unit_edge(const unit::unit_t& unit) {
    const unit::rect_t& a = unit.cell_area();
    return {a.x0, a.z0, unit.dir()};
}

warpable_t restricted_warp(const std::shared_ptr<unit::unit_t>& first, const std::shared_ptr<unit::unit_t>& valet,
                           warp_edge_t to) {
    warpable_t warp;
    // Without a valet the start has no cell and npc stays empty, so may_warp answers false.
    if (valet) warp.first = unit_edge(*valet);
    warp.second = to;
    warp.target = first;
    warp.npc = valet;
    warp.unrestricted = 0;
    warp.active = 1;
    return warp;
}

}  // namespace

warpable_t warpable_t::warpable_t_b(const std::shared_ptr<unit::unit_t>& leader,
                                    const std::shared_ptr<unit::unit_t>& valet) {
    warp_edge_t to;
    if (leader) {
        const data::dungeon2_data_t& run = data::dungeon2_data();
        const auto kept = run.id_map.find(rec_i32(leader->info(), 0));
        // A kept grid off the floor yields no cell; the leader's own anchor is used only when its
        // kind has no entry.
        to = kept != run.id_map.end() ? kept_edge(*leader, kept->second.first, kept->second.second) : unit_edge(*leader);
    }
    return restricted_warp(leader, valet, to);
}

warpable_t warpable_t::warpable_t_c(const std::shared_ptr<unit::unit_t>& player,
                                    const std::shared_ptr<unit::unit_t>& valet) {
    const data::dungeon2_data_t& run = data::dungeon2_data();
    warp_edge_t to;
    to.direction = run.value4;
    if (valet) to = kept_edge(*valet, run.value3, run.value4);
    return restricted_warp(player, valet, to);
}

std::shared_ptr<warping_t> warpable_t::solver() {
    if (!active) return {};
    // The cache is weak, so repeated calls share one solver only while a caller keeps it. Edges
    // changed meanwhile do not reach a held solver.
    if (std::shared_ptr<warping_t> held = cached.lock()) return held;
    auto made = std::make_shared<edge_warping_t>(first, second, target, npc);
    cached = made;
    if (std::shared_ptr<unit::unit_t> owner = npc.lock()) {
        auto& list = owner->warp_records;
        while (!list.empty() && list.back().expired()) list.pop_back();
        list.push_back(std::weak_ptr<void>(made));
    }
    return made;
}

// True is the answer for a skill that passes: byte 84 = 0x20 with byte 81 = 0 gives true, with
// byte 81 = 0x02 false.
bool warpable_t::is_blocked(const unit::unit_t&, const info::skillinf_t& record) const {
    if (unrestricted) return true;
    return (rec_u8(record, 84) & 0x20) && !(rec_u8(record, 81) & 0x02);
}

void warpable_t::filter_skills(const unit::unit_t&, std::vector<unit::skill_entry_t>& entries) const {
    if (!active) return;
    // Drops what is_blocked would answer false for in a restricted warp, and also entries without
    // a row or a table record.
    std::erase_if(entries, [](const unit::skill_entry_t& entry) {
        if (!entry.row) return true;
        const info::skillinf_t record = info::find_skillinf(entry.row->skill_id);
        if (!record) return true;
        return !(rec_u8(record, 84) & 0x20) || (rec_u8(record, 81) & 0x02);
    });
}

std::shared_ptr<unit::unit_t> warpable_t::npc_of(const unit::unit_t& unit) const {
    std::shared_ptr<unit::unit_t> owner = npc.lock();
    return owner.get() == &unit ? owner : nullptr;
}

int32_t warp_distance_limit(const unit::unit_t& unit) {
    const system_t* system = unit.system();
    if (!system || !floor_record_of(*system)) return INT32_MAX;
    const int32_t side = std::max(floor_record_of(*system)->width, floor_record_of(*system)->height);
    return side > 0 ? side : INT32_MAX;
}

bool warpable_t::may_warp(const unit::unit_t& unit) const {
    // The returned pointer keeps the NPC alive through the tests below.
    std::shared_ptr<unit::unit_t> owner = npc_of(unit);
    if (!owner || !target || !record) return false;
    const logic::ai_t* ai = owner->ai_controller().get();
    const int32_t player_value = ai ? ai->warp_counter_a : 0;
    const int32_t other_value = ai ? ai->warp_counter_b : 0;
    if (target->is_player()) {
        // An unchanged counter means no new occasion to warp. A player target is judged by value2,
        // another by value5 and its command id.
        if (!record->flag || record->value2 == player_value) return false;
    } else {
        if (!record->command_ids.contains(target->info_id()) || record->value5 == other_value) return false;
    }
    const unit::rect_t& a = target->cell_area();
    const unit::rect_t& b = owner->cell_area();
    // Widened to 64 bits so that the subtraction cannot overflow.
    const int64_t dx = std::llabs(int64_t{a.x0} - b.x0);
    const int64_t dy = std::llabs(int64_t{a.z0} - b.z0);
    if (std::max(dx, dy) > warp_distance_limit(*owner)) return false;
    if (owner->kind_has_id(0x24000003) || owner->kind_has_id(0x24000006)) return false;
    const std::vector<int32_t> ids = owner->sorted_ids();
    return !std::binary_search(ids.begin(), ids.end(), 0x24000007);
}

command_passives_t command_passives_of(const unit::unit_t& unit, const use_t& use) {
    command_passives_t out;
    if (unit.is_player()) {
        // Leaving here, before the chance, keeps a player's other commands from using up a draw.
        if (!use.skill || use.second_record) return out;
        if (!(rec_u8(use.skill, 84) & 0x80) && !(rec_u8(use.skill, 80) & 0x40)) return out;
    }
    if (unit.has_passive(info::passive{26})) {
        const double chance = btConfig::get_double(31, 0.5);
        data::dungeon_data_t& record = data::dungeon_data();
        data::dungeon_body_t* body = record.parsed();
        if (body) record.blob_valid = 0;
        // A chance of 1 or more wins and one of 0 or less loses, both without a draw. At 0.5 a
        // draw of 0.3 wins, but 0.5 itself loses.
        if (chance >= 1.0)
            out.flags[1] = 1;
        else if (chance > 0.0 && body && chance > uniform_canonical(body->uniform))
            out.flags[1] = 1;
    }
    if (unit.has_passive(info::passive{132})) out.flags[0] = 1;
    return out;
}

}  // namespace dunvel::battle::logic
