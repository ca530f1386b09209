/*
 * Ranks units for their turns and answers small questions about turns and reach. The two
 * comparisons read a turn_order_context_t, which keeps the commander's cell and room as they stood
 * when it was made, so it goes stale once the commander moves. Both also store answers in its memo
 * by unit address alone, one meaning shared cells and the other reach, so a context must not pass
 * from one comparison to the other.
 */
#include "battle/npc_phases.h"

#include "battle/battle_system.h"
#include "battle/cell_room.h"
#include "battle/command_step.h"
#include "battle/npc_command.h"
#include "battle/reach_tests.h"
#include "battle/rule_record.h"
#include "battle/stratum_map.h"

#include <limits>

namespace dunvel::battle::logic {

namespace {

// Sorts the half-open range from first to last; 0 to 5 splits into 0 to 2 and 2 to 5. The scratch
// list must be at least as long as the list.
void merge_sort(std::vector<weak_unit_t>& list, std::vector<weak_unit_t>& scratch, size_t first, size_t last,
                const unit_before_fn& before) {
    if (last - first < 2) return;
    const size_t middle = first + (last - first) / 2;
    merge_sort(list, scratch, first, middle, before);
    merge_sort(list, scratch, middle, last, before);
    size_t i = first, j = middle, k = first;
    // Take from the right run only when it strictly comes first: ties keep order.
    while (i < middle && j < last) scratch[k++] = before(list[j], list[i]) ? list[j++] : list[i++];
    while (i < middle) scratch[k++] = list[i++];
    while (j < last) scratch[k++] = list[j++];
    // Copied back because the calling level merges its two runs out of list, not out of scratch.
    for (size_t n = first; n < last; ++n) list[n] = scratch[n];
}

// Only the x0, z0 corner decides, so a unit that covers several cells counts in one room.
int32_t room_at(const unit::unit_t& unit) {
    system_t* system = unit.system();
    const unit::rect_t& a = unit.cell_area();
    return stratum::cell_room_index(system && system->floor_map ? system->floor_map->map.get() : nullptr, {a.x0, a.z0})
        .room;
}

// Ties and "not ranked" answer nullopt-like -1; 1 a first, 0 b first.
int32_t expired_order(const std::shared_ptr<unit::unit_t>& a, const std::shared_ptr<unit::unit_t>& b) {
    // Two live units give -1 and go on to the caller's own keys. Two expired ones give 0 both ways
    // round, a tie.
    if (a && b) return -1;
    return a && !b ? 1 : 0;
}

// With width 10, cell 23 is x 3, z 2; a unit at x 6, z 6 is then 9 + 16 = 25 away.
int64_t squared_distance(const unit::unit_t& u, int32_t cell, int32_t width) {
    const unit::rect_t& a = u.cell_area();
    const int64_t dx = a.x0 - cell % width, dy = a.z0 - cell / width;
    return dx * dx + dy * dy;
}

}  // namespace

void stable_merge_sort(std::vector<weak_unit_t>& list, const unit_before_fn& before) {
    std::vector<weak_unit_t> scratch(list.size());
    merge_sort(list, scratch, 0, list.size(), before);
}

// A positive check answers true, a negative one puts the unit on the slow list, and zero does
// neither.
bool check_extra_turn(std::vector<std::shared_ptr<unit::unit_t>>& slow, const std::shared_ptr<unit::unit_t>& unit) {
    const int32_t sign = unit->passive27_check();
    if (sign < 0) slow.push_back(unit);
    return sign > 0;
}

// Reaching any valet other than the unit itself is enough, not just the commander. The reach cells
// are worked out once for all the tests.
bool can_reach_commander(const unit::unit_t& unit, const unit::unit_t& commander) {
    const cells_t cells = attack_reach_cells(unit);
    if (meddling_in_reach(unit, commander, 2, true, cells)) return true;
    bool found = false;
    if (system_t* system = unit.system())
        for_each_valet(*system, [&](const std::shared_ptr<unit::unit_t>& valet) {
            if (!found && valet.get() != &unit && meddling_in_reach(unit, *valet, 2, true, cells)) found = true;
        });
    return found;
}

turn_order_context_t make_turn_order_context(system_t& system, const std::shared_ptr<unit::unit_t>& commander) {
    turn_order_context_t context;
    context.system = &system;
    context.commander = commander;
    if (commander) {
        context.commander_cell = unit_grid_cell(*commander);
        context.commander_room = room_at(*commander);
    }
    return context;
}

bool valet_turn_before(turn_order_context_t& context, const weak_unit_t& wa, const weak_unit_t& wb) {
    const auto a = wa.lock(), b = wb.lock();
    if (const int32_t e = expired_order(a, b); e >= 0) return e == 1;
    // False both ways round, so such a pair ties.
    if (!(a->side_byte() & 0x02) || !(b->side_byte() & 0x02)) return false;
    // Near means sharing a cell with the commander or another valet.
    const auto near = [&](const unit::unit_t& x) {
        const auto it = context.memo.find(&x);
        if (it != context.memo.end()) return it->second;
        const int32_t cell = unit_grid_cell(x);
        // The commander stands on the commander's cell, so without the second test he would count
        // as near himself.
        bool result = cell == context.commander_cell && &x != context.commander.get();
        if (!result)
            for_each_valet(*context.system, [&](const std::shared_ptr<unit::unit_t>& v) {
                if (v.get() != &x && unit_grid_cell(*v) == cell) result = true;
            });
        context.memo.emplace(&x, result);
        return result;
    };
    const bool na = near(*a), nb = near(*b);
    if (na != nb) return na;
    const party_key_t ka = context.system->chain_position(*a), kb = context.system->chain_position(*b);
    if (ka.flag != kb.flag) return ka.flag == 0;
    // Compared as signed numbers: 0xFFFFFFFF counts as -1 and comes before 0.
    return static_cast<int32_t>(ka.number) < static_cast<int32_t>(kb.number);
}

bool enemy_turn_before(turn_order_context_t& context, const weak_unit_t& wa, const weak_unit_t& wb) {
    const auto a = wa.lock(), b = wb.lock();
    if (const int32_t e = expired_order(a, b); e >= 0) return e == 1;
    // Odd comes first, but only when both bytes are set: 3 goes before 2, while 1 and 3 fall
    // through to the next key.
    if (a->enemy_byte() != 0 && b->enemy_byte() != 0 && (a->enemy_byte() & 1) != (b->enemy_byte() & 1))
        return (a->enemy_byte() & 1) != 0;
    const int32_t oa = rec_i32(a->info(), 0x10), ob = rec_i32(b->info(), 0x10);
    if (oa != ob) return oa < ob;
    if (is_adjacent(a->cell_area(), b->cell_area())) {
        const int32_t ra = room_at(*a), rb = room_at(*b);
        if (context.commander_room != -1 && ra == context.commander_room && rb == context.commander_room) {
            const auto reach = [&](const unit::unit_t& x) {
                const auto it = context.memo.find(&x);
                if (it != context.memo.end()) return it->second;
                const bool r = context.commander && can_reach_commander(x, *context.commander);
                context.memo.emplace(&x, r);
                return r;
            };
            const bool qa = reach(*a), qb = reach(*b);
            // When both can reach, the answer is a tie and the distances below are not asked.
            if (qa || qb) return qa && !qb;
        } else if (ra == -1 && rb == -1 && a->dir() == b->dir()) {
            const unit::rect_t &pa = a->cell_area(), &pb = b->cell_area();
            // Odd directions have no case and go on to the distances.
            switch (a->dir()) {
            case 0: return pa.z0 < pb.z0;
            case 2: return pa.x0 > pb.x0;
            case 4: return pa.z0 > pb.z0;
            case 6: return pa.x0 < pb.x0;
            default: break;
            }
        }
    }
    if (oa != 1 || context.commander_cell < 0 || !context.system->floor_map || !context.system->floor_map->map)
        return false;
    const int32_t width = static_cast<int32_t>(context.system->floor_map->map->width());
    const int64_t da = squared_distance(*a, context.commander_cell, width);
    const int64_t db = squared_distance(*b, context.commander_cell, width);
    if (da != db) return da < db;
    const auto nearest_valet = [&](const unit::unit_t& x) {
        // Without another valet this stays the answer, so two such units tie.
        int64_t best = std::numeric_limits<int32_t>::max();
        for_each_valet(*context.system, [&](const std::shared_ptr<unit::unit_t>& v) {
            if (v.get() == &x) return;
            const unit::rect_t& p = v->cell_area();
            best = std::min(best, squared_distance(x, p.x0 + p.z0 * width, width));
        });
        return best;
    };
    return nearest_valet(*a) < nearest_valet(*b);
}

}  // namespace dunvel::battle::logic
