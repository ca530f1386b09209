/*
 * Answers the questions asked before a unit moves, is placed or uses a skill, without changing a
 * unit or the floor. The movement tests build on each other: slide_direction asks can_step, which
 * shifts the unit's area and hands it to can_occupy, which relies on area_free for the terrain and
 * the units in the way. The skill tests stack likewise: skill_ready, and can_use_skill unless told
 * to skip, start from skill_usable_now, which asks passive25_free and through it inactive_reason.
 * No answer is stored, so each one holds only until a unit moves or its state changes.
 */
#include "battle/rules/cell_rules.h"

#include "battle/floor/valet_walk.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/summon_actions.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "battle/floor/reach_callbacks.h"
#include "battle/rules/reach_tests.h"
#include "data/skill_tables.h"
#include "data/unit_table.h"
#include "engine/hook_slot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace dunvel::battle::logic {

namespace {

constexpr info::passive kSeal{25};
constexpr info::passive kStopped{54};
constexpr info::passive kUseSwitch{40};

// Bytes of a skill record that the usability tests read.
constexpr size_t kHpByte = 78;      // 0x40: usable only at full hit points
constexpr size_t kFirstUse = 81;    // 0x01, 0x08 seal categories; 0x04 item use; 0x80 needs passive 40
constexpr size_t kSecondUse = 82;   // 0x01: not with passive 40
constexpr size_t kThirdUse = 83;    // 0x04: not while in a hug link
constexpr size_t kTargetByte = 84;  // 0x80 seal category

// Whether a record is in force: the attack-like kinds, a condition kind whose
// condition record carries its flag byte, a kind 8 with a negative value.
bool record_in_force(const info::skillinf_t& record) {
    switch (record.action_kind()) {
    case 2: case 9: case 11: case 18: case 34: return true;
    case 4: {
        // The word at byte 32 is the condition's id; an id without a condition row means the
        // record is not in force.
        const info::conditioninf_t condition = data::conditioninf_find(rec_i32(record, 32));
        return condition && condition.harm_flags() != 0;
    }
    case 8: return rec_i32(record, 32) < 0 || rec_i32(record, 36) < 0 || rec_i32(record, 40) < 0;
    default: return false;
    }
}

// Null without a system or a floor map. walkable refuses every cell of a null floor, so such a
// unit can enter nothing.
const stratum::implement_t* floor_of(const unit::unit_t& unit) {
    system_t* system = unit.system();
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

bool walkable(const stratum::implement_t* floor, int64_t x, int64_t y) {
    // The range test must come before the index: on a floor 20 wide, x = 20 in row 0 would
    // otherwise read cell 20, the first of row 1. The index is computed in 64 bits so that it
    // cannot overflow before the cast.
    if (!floor || x < 0 || y < 0 || x >= floor->width() || y >= floor->height()) return false;
    return floor->cell(static_cast<stratum::grid_no>(x + y * int64_t{floor->width()})).walkable != 0;
}

unit::rect_t moved(const unit::rect_t& r, cell_t step) {
    return {unit::cell_end(r.x0, step.x), unit::cell_end(r.z0, step.y), unit::cell_end(r.x1, step.x),
            unit::cell_end(r.z1, step.y)};
}

// The result can be null when the unit has none of the three, so the caller must test it.
const logic::log_t* controller_of(const unit::unit_t& unit) {
    if (unit.player_controller()) return unit.player_controller().get();
    if (unit.ai_controller()) return unit.ai_controller().get();
    return unit.plain_controller().get();
}

// Party order: {-1} for the player, the chain's order, the largest int last.
std::pair<uint8_t, int64_t> party_order(const unit::unit_t& unit) {
    // Pairs compare by flag first, then by number. Two units without a system get equal pairs, so
    // neither comes before the other.
    system_t* system = unit.system();
    if (!system) return {0, INT32_MAX};
    const party_key_t key = party_of(*system).chain_position(unit);
    return {key.flag, static_cast<int32_t>(key.number)};
}

bool in_hug_link(const unit::unit_t& unit) { return unit.own_hug() || !unit.held_by().expired(); }

bool party_passable(const unit::unit_t& mover, const unit::unit_t& u) {
    if (!(u.side_byte() & 0x02) || in_hug_link(u)) return false;
    if (const logic::log_t* c = controller_of(u); c && c->trail_changed) return false;
    if (dynamic_cast<const unit::npc_unit_t*>(&u) && u.ai_controller() && u.ai_controller()->acted) return false;
    // The strict comparison lets only the earlier of two members walk through the later one; with
    // equal places neither passes.
    return party_order(mover) < party_order(u);
}

// Wraps an angle into [-pi, pi).
double wrapped(double a) {
    const double two_pi = 2.0 * std::numbers::pi;
    // fmod keeps the sign of its first operand, so a negative remainder is lifted by a full turn:
    // -270 degrees becomes -90 after the shift, then 270, and comes out as 90.
    a = std::fmod(a + std::numbers::pi, two_pi);
    if (a < 0) a += two_pi;
    return a - std::numbers::pi;
}

int32_t turn_rule(const unit::unit_t& unit, int32_t d, float angle, int32_t n) {
    if (std::isnan(angle)) return -1;
    // The outer wrap is needed because two wrapped angles can differ by almost a full turn: 170
    // degrees against direction 4 (180, wrapped to -180) gives 350, which becomes -10.
    const double diff = wrapped(wrapped(angle) - wrapped(d * 2.0 * std::numbers::pi / 8.0));
    // Within one degree of the direction itself the angle favours neither side.
    if (std::fabs(diff) <= 0.017453292) return -1;
    // The added 8 keeps the result in 0 to 7: direction 0 with an angle of -10 degrees and n = 2
    // gives -2, hence 6.
    const int32_t turned = ((diff < 0 ? d - n : d + n) % 8 + 8) % 8;
    // slide_direction passes n = 2 for a straight d and n = 1 for a diagonal one, so the turned
    // direction is always straight and needs no corner test.
    return area_free(1, unit, moved(unit.cell_area(), direction_step(turned))) ? turned : -1;
}

// The seal passive's records carry their categories in the word w.
uint32_t seal_mask(const unit::unit_t& unit) {
    uint32_t mask = 0;
    (void)unit.visit_passives(kSeal, or_passive_w{mask});
    return mask;
}

}  // namespace

// ---- Terrain and occupancy -------------------------------------------------------------

bool area_terrain_ok(const stratum::implement_t* floor, const unit::rect_t& rect) {
    // The far edges are exclusive: a one-cell unit at (3, 4) has the area 3, 4 to 4, 5 and tests a
    // single cell. An empty area passes.
    for (int64_t y = rect.z0; y < rect.z1; ++y)
        for (int64_t x = rect.x0; x < rect.x1; ++x)
            if (!walkable(floor, x, y)) return false;
    return true;
}

namespace {

// Whether `other`, standing in the way, lets `unit` into an area of the type.
bool lets_pass(int32_t type, const unit::unit_t& unit, const unit::unit_t& other) {
    if (type == 1) return (other.side_byte() & 0x02) && !in_hug_link(other);
    // Only type 0 looks at the mover's side here, so type 3 always goes on to the flag test below,
    // which needs a flag on both units.
    if (type == 0 && unit.side_byte() != 0) return party_passable(unit, other);
    return unit::has_side_override_flag(other.info()) && unit::has_pass_through_flag(unit.info());
}

}  // namespace

bool area_free(int32_t type, const unit::unit_t& unit, const unit::rect_t& rect) {
    // The terrain comes first because it can refuse without a walk over the unit map, and for type
    // 2 it is the whole answer.
    if (!area_terrain_ok(floor_of(unit), rect)) return false;
    if (type == 2) return true;
    system_t* system = unit.system();
    if (!system) return true;
    for (const auto& [id, other] : units_of(*system)) {
        if (!other || other.get() == &unit || !rect_overlaps(other->cell_area(), rect)) continue;
        // One overlapping unit that does not let the mover through is enough to refuse; several
        // allies in the same area must all agree.
        if (!lets_pass(type, unit, *other)) return false;
    }
    return true;
}

std::vector<const unit::unit_t*> units_meeting(const unit::unit_t& unit, const unit::rect_t& around) {
    // The pointers do not own their units, so the list must be dropped before any of them leaves
    // the unit map and is freed.
    std::vector<const unit::unit_t*> near;
    if (system_t* system = unit.system())
        for (const auto& [id, other] : units_of(*system))
            if (other && other.get() != &unit && rect_overlaps(other->cell_area(), around)) near.push_back(other.get());
    return near;
}

bool area_free_among(int32_t type, const unit::unit_t& unit, const unit::rect_t& rect,
                     const std::vector<const unit::unit_t*>& near) {
    if (!area_terrain_ok(floor_of(unit), rect)) return false;
    if (type == 2) return true;
    // Only the units in near are considered. If rect reaches outside the area given to
    // units_meeting, a unit standing there is missed.
    for (const unit::unit_t* other : near) {
        if (!rect_overlaps(other->cell_area(), rect)) continue;
        if (!lets_pass(type, unit, *other)) return false;
    }
    return true;
}

bool area_free_at(int32_t type, const unit::unit_t& unit, cell_t point) {
    const unit::rect_t& a = unit.cell_area();
    // The point becomes the low corner and the unit's own size is kept: a 2 by 2 unit asked about
    // (8, 3) tests 8, 3 to 10, 5.
    const unit::rect_t rect{point.x, point.y, unit::cell_end(point.x, a.x1 - a.x0), unit::cell_end(point.y, a.z1 - a.z0)};
    return area_free(type, unit, rect);
}

bool can_occupy(const unit::rect_t& rect, const unit::unit_t& unit, int32_t direction, int32_t mode) {
    // Mode 3 is the only mode told apart here; for the rest the unit's side byte picks the type,
    // so modes 0 and 1 give the same answer.
    const int32_t type = mode == 3 ? 3 : (unit.side_byte() & 0x01) ? 1 : 0;
    if (!area_free(type, unit, rect)) return false;
    if (direction < 0 || direction > 7 || direction % 2 == 0) return true;
    // A diagonal step may not cut the corner of a wall.
    const stratum::implement_t* floor = floor_of(unit);
    // Both straight neighbours of the diagonal must have walkable terrain: direction 1 tests 0 and
    // 2. Units standing there do not matter. The neighbours are taken from where the unit stands
    // now, so rect must be its area one step away in this direction.
    return area_terrain_ok(floor, moved(unit.cell_area(), direction_step((direction + 7) % 8))) &&
           area_terrain_ok(floor, moved(unit.cell_area(), direction_step((direction + 1) % 8)));
}

bool can_step(const unit::unit_t& unit, int32_t direction, int32_t mode) {
    return can_occupy(moved(unit.cell_area(), direction_step(direction)), unit, direction, mode);
}

int32_t slide_direction(const unit::unit_t& unit, int32_t d, float angle) {
    if (d < 0 || d > 7) return -1;
    if (can_step(unit, d, 1)) return d;
    // A unit without side bit 0x02 in the way ends the search, so a move into it never turns into
    // a step around it. Walls and allies go on to the slide.
    const unit::rect_t ahead = moved(unit.cell_area(), direction_step(d));
    if (system_t* system = unit.system())
        for (const auto& [id, other] : units_of(*system))
            if (other && other.get() != &unit && !(other->side_byte() & 0x02) && rect_overlaps(other->cell_area(), ahead))
                return -1;
    // A blocked straight move can only turn a quarter, along the obstacle, and needs an angle that
    // leans to one side.
    if (d % 2 == 0) return turn_rule(unit, d, angle, 2);
    // A blocked diagonal falls back on one of the two straight directions beside it: for d = 7
    // these are 0 and 6.
    const int32_t dr = (d + 1) % 8, dl = (d + 7) % 8;
    const bool fr = area_free(1, unit, moved(unit.cell_area(), direction_step(dr)));
    const bool fl = area_free(1, unit, moved(unit.cell_area(), direction_step(dl)));
    if (!fr && !fl) return -1;
    if (!fr) return can_step(unit, dl, 0) ? dl : -1;
    if (!fl) return can_step(unit, dr, 0) ? dr : -1;
    // With both sides free the angle decides; it gives -1 when it is not a number or lies within a
    // degree of the diagonal.
    if (const int32_t turned = turn_rule(unit, d, angle, 1); turned >= 0) return turned;
    // The tie-break below compares single cells, so it is left to units of size 1.
    if (unit::info_size(unit.info()) > 1) return -1;
    const stratum::implement_t* floor = floor_of(unit);
    if (!floor) return -1;
    const unit::rect_t& a = unit.cell_area();
    const cell_t sr = direction_step(dr), sl = direction_step(dl);
    const bool own = cell_is_open(*floor, a.x0, a.z0);
    const bool right = cell_is_open(*floor, a.x0 + sr.x, a.z0 + sr.y);
    const bool left = cell_is_open(*floor, a.x0 + sl.x, a.z0 + sl.y);
    // From here exactly one side differs from the unit's own cell in being open, and that side is
    // taken. With own and right open and left not, the unit goes left. If that step is blocked,
    // the other side is not tried.
    if (right == left) return -1;
    if (own != right && can_step(unit, dr, 0)) return dr;
    if (own != left && can_step(unit, dl, 0)) return dl;
    return -1;
}

std::vector<info::skillinf_t> find_skill_records(int32_t skill_id) {
    std::vector<info::skillinf_t> out;
    for (const info::skillinf_t record : info::skillinf_equal_range(skill_id)) out.push_back(record);
    return out;
}

size_t units_overlapping_rect(std::vector<std::shared_ptr<unit::unit_t>>& units, const unit::rect_t& rect) {
    // Null entries are removed too, so the remaining pointers can be used without a test.
    std::erase_if(units, [&rect](const std::shared_ptr<unit::unit_t>& u) { return !u || !rect_overlaps(u->cell_area(), rect); });
    return units.size();
}

// ---- Acting and skills -----------------------------------------------------------------

int32_t inactive_reason(const unit::unit_t& unit) {
    // The first reason found wins: an enemy that fails its own test while time stands still gives
    // 1, not 6.
    if (unit.cannot_act()) return 1;
    if (unit.enemy_byte() != 0 && unit.system() && field_state_of(*unit.system()).time_stop) return 6;
    if (!unit.has_passive(kStopped)) return 0;
    const bool first = unit.kind_has_id(0x24000004), second = unit.kind_has_id(0x24000002);
    if (!first && !second) return 2;
    if (first && !second) return 3;
    if (!first) return 4;
    return 5;
}

bool can_act(const unit::unit_t& unit) {
    if (side_override(unit)) return false;
    if (inactive_reason(unit) != 0) return false;
    if (unit.visit_passives(kSeal, passive_w_bit1{})) return false;
    return !in_hug_link(unit);
}

bool passive25_free(const unit::unit_t& unit) {
    if (inactive_reason(unit) != 0) return false;
    if (!unit.has_passive(kSeal)) return true;
    // 0x0F38: the seven categories, two bytes low first.
    std::array<uint8_t, 2> mask{0x38, 0x0F};
    (void)unit.visit_passives(kSeal, clear_blocked_actions{mask});
    return mask[0] != 0 || mask[1] != 0;
}

bool passive_value_b(const unit::unit_t& unit) { return !unit.visit_passives(kSeal, passive_w_bit8{}); }

bool skill_flags_allow(const info::skillinf_t& record, uint32_t mask) {
    if (mask == 0) return true;
    const uint8_t target = rec_u8(record, kTargetByte), use1 = rec_u8(record, kFirstUse);
    if ((mask & 0x0008) && (target & 0x80)) return false;
    if ((mask & 0x0010) && (use1 & 0x01)) return false;
    if ((mask & 0x0020) && (use1 & 0x08)) return false;
    if ((mask & 0x0080) && record_in_force(record)) return false;
    if ((mask & 0x0100) && record.action_kind() == 1) return false;
    // The item is looked up only when the mask holds one of the three item categories and the
    // record is an item use. A record id without a unit row is not refused by them.
    if ((mask & 0x0E00) && (use1 & 0x04)) {
        if (const info::unitinf_t item = info::find_unitinf(record.id())) {
            if ((mask & 0x0200) && unitinf_is_group60(item)) return false;
            if ((mask & 0x0400) && unitinf_is_group61(item)) return false;
            if ((mask & 0x0800) && unitinf_is_group63(item)) return false;
        }
    }
    return true;
}

bool condition_active(const info::skillinf_t& record) { return record_in_force(record); }

bool skill_usable_now(const unit::unit_t& unit, const info::skillinf_t& record) {
    if (!passive25_free(unit)) return false;
    if (unit.has_passive(kSeal) && !skill_flags_allow(record, seal_mask(unit))) return false;
    const uint8_t use1 = rec_u8(record, kFirstUse), use2 = rec_u8(record, kSecondUse), use3 = rec_u8(record, kThirdUse);
    // Passive 40 selects which of the two bits forbids the record: with it the second-use bit,
    // without it the first-use bit. A record carrying both can be used by nobody.
    if ((use1 & 0x80) || (use2 & 0x01)) {
        if (unit.has_passive(kUseSwitch) ? (use2 & 0x01) != 0 : (use1 & 0x80) != 0) return false;
    }
    if ((use3 & 0x04) && in_hug_link(unit)) return false;
    if (rec_u8(record, kHpByte) & 0x40) {
        const double max = unit.max_hp();
        // Only whole points are compared: with a maximum of 120.6, a value of 120.1 still counts
        // as full and 119.9 does not.
        if (std::trunc(unit.clamp_to_hp(max)) < std::trunc(max)) return false;
    }
    return true;
}

bool skill_ready(const unit::unit_t& unit, const info::skillinf_t& record) {
    if (!skill_usable_now(unit, record)) return false;
    system_t* system = unit.system();
    if (system && (difficulty_of(*system).rule_flags() & 0x02)) return true;
    const int32_t cost = record.mp_cost();
    // The points are read from the player whichever unit is asked about. A cost of 12 needs 12
    // points, while 127 is satisfied by one.
    const int32_t points = battle::player_mp();
    return cost == 127 ? points >= 1 : points >= cost;
}

namespace {
constexpr info::passive kOutOfReach{131};
constexpr uint32_t kEveryUnitReach = 0x220000fcu;
constexpr uint32_t kSealedGone = 0x24000028u;
}  // namespace

std::vector<std::shared_ptr<unit::unit_t>> reachable_units(const unit_map_t& units) {
    std::vector<std::shared_ptr<unit::unit_t>> out;
    for_each_live_unit(units, [&out](const std::shared_ptr<unit::unit_t>& u) {
        // Hit points below 1 count as dead, so a unit left with 0.5 cannot be reached.
        if (u->hp() >= 1.0 && !u->has_passive(kOutOfReach)) out.push_back(u);
    });
    return out;
}

valet_check_t able_valet_check(party_t& party, int32_t number) {
    valet_check_t result;
    (void)logic::walk_valets(party, [&](const std::shared_ptr<unit::unit_t>& valet) {
        if (!logic::valet_able(*valet)) return false;
        result.found = true;
        // A valet's number is its record's; any other member's its key in the chain.
        int32_t own = 0;
        if (const auto* v = dynamic_cast<const unit::valet_unit_t*>(valet.get()))
            own = v->valet_id();
        else if (const auto it = party.positions.find(static_cast<int32_t>(valet->id()));
                 it != party.positions.end())
            own = static_cast<int32_t>(it->second.number);
        // hit is overwritten for each able valet, so the walk has to end on a match or a later
        // valet would clear it.
        result.hit = own == number;
        return result.hit;
    });
    return result;
}

bool can_use_skill(const unit::unit_t& unit, const info::skillinf_t& record, bool skip_checks) {
    system_t* system = unit.system();
    std::vector<info::skillinf_t> records;
    bool records_read = false;
    // The skill's records are read on first use and then shared by the kind-75 and kind-71 checks,
    // so a call that needs neither does no lookup.
    const auto skill_records = [&]() -> const std::vector<info::skillinf_t>& {
        if (!records_read) records = find_skill_records(record.id());
        records_read = true;
        return records;
    };
    if (!skip_checks) {
        if (!skill_usable_now(unit, record)) return false;
        if (!system) return false;
        if (rec_u32(record, 12) == kEveryUnitReach) {
            if (reachable_units(units_of(*system)).empty()) return false;
        } else {
            bool any = false;
            // The user itself is not excluded, so a living user on the floor is enough here.
            for_each_live_unit(units_of(*system), [&any](const std::shared_ptr<unit::unit_t>& u) { any = any || u->hp() >= 1.0; });
            if (!any) return false;
        }
        for (const info::skillinf_t& r : skill_records()) {
            if (r.action_kind() != 75) continue;
            const valet_check_t check = able_valet_check(party_of(*system), r.params()[0]);
            // With no able valet at all the skill is let through; it is refused only when others
            // are able but the one asked for is not. Only the first kind-75 record is asked.
            if (check.found && !check.hit) return false;
            break;
        }
    }
    if (const int32_t cost = record.tier(); cost != 0) {
        // Without a system the count is 0, so any positive cost is refused even when the other
        // checks are skipped.
        const float count = system ? static_cast<float>(party_of(*system).cached_count_record()->count) : 0.0f;
        // Both amounts must cover the cost: with a gauge of 2.9 and a count of 5, a cost of 3
        // fails.
        if (std::min(battle::player_status16_raw(), count) < static_cast<float>(cost)) return false;
        if (!skip_checks) {
            if (system && logic::walk_valets(party_of(*system), [](const std::shared_ptr<unit::unit_t>& valet) {
                    return valet->kind_has_id(kSealedGone);
                }))
                return false;
            for (const info::skillinf_t& r : skill_records()) {
                if (r.action_kind() != 71) continue;
                int32_t gone = 0;
                // Entries that are not excluded and have no unit in the party count as gone. Of
                // five entries with one excluded and two present, two are gone, so a record asking
                // for 3 refuses the skill. Unlike kind 75, every kind-71 record must be met.
                for (const summon_entry_t& e : summon_entries())
                    if (!e.excluded && !(system && party_of(*system).unit_exists(e.id, false))) ++gone;
                if (gone < r.params()[0]) return false;
            }
        }
    }
    return true;
}

}  // namespace dunvel::battle::logic
