/*
 * Drives the NPC part of a turn through a table of slot and group rows. A pass over a row serves
 * queued turns, runs a due turn start, collects the units that may act, sorts them and gives them
 * turns until one adds orders, then runs the triggers this caused. The row repeats while a pass
 * makes progress. The ordering half compares units through keys that fill their costly parts on
 * demand, within a context built afresh for one sort. The phases share the order list, the acted
 * set and the stop flag of the step context, as well as the system's queues and turn-start flags.
 */
#include "battle/step/npc_phases.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/step/command_step.h"
#include "battle/exec/npc_command.h"
#include "battle/rules/reach_tests.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/stratum_map.h"
#include "battle/step/valet_visits.h"

#include <limits>

namespace dunvel::battle::logic {

namespace {

// Sorts the half-open range [first, last); scratch must be at least as long as the list, because
// both use the same positions. Five elements split into 0..2 and 2..5. The run ends bound the
// indices, not the comparison, so a comparison that is not fully consistent can affect the
// resulting order but not push an index out of range.
template <typename T, typename Before>
void merge_sort(std::vector<T>& list, std::vector<T>& scratch, size_t first, size_t last, const Before& before) {
    if (last - first < 2) return;
    const size_t middle = first + (last - first) / 2;
    merge_sort(list, scratch, first, middle, before);
    merge_sort(list, scratch, middle, last, before);
    size_t i = first, j = middle, k = first;
    // Take from the right run only when it strictly comes first: ties keep order.
    while (i < middle && j < last) scratch[k++] = std::move(before(list[j], list[i]) ? list[j++] : list[i++]);
    while (i < middle) scratch[k++] = std::move(list[i++]);
    while (j < last) scratch[k++] = std::move(list[j++]);
    for (size_t n = first; n < last; ++n) list[n] = std::move(scratch[n]);
}

int32_t room_at(const unit::unit_t& unit) {
    system_t* system = unit.system();
    const unit::rect_t& a = unit.cell_area();
    return stratum::cell_room_index(system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr, {a.x0, a.z0})
        .room;
}

// Ties and "not ranked" answer nullopt-like -1; 1 a first, 0 b first.
int32_t expired_order(const unit::unit_t* a, const unit::unit_t* b) {
    // Two live units are the one case left to the caller. Two expired ones answer 0 whichever way
    // they are asked, so neither precedes the other and they keep their order.
    if (a && b) return -1;
    return a && !b ? 1 : 0;
}

// Splits the cell number back into x and z. With width 50, cell 103 is (3, 2), and a unit anchored
// at (6, 6) gives 3 * 3 + 4 * 4 = 25. Squares order the same way as true distances, so no root is
// taken.
int64_t squared_distance(const unit::unit_t& u, int32_t cell, int32_t width) {
    const unit::rect_t& a = u.cell_area();
    const int64_t dx = a.x0 - cell % width, dy = a.z0 - cell / width;
    return dx * dx + dy * dy;
}

}  // namespace

// One scratch buffer serves all levels of the recursion.
void stable_merge_sort(std::vector<weak_unit_t>& list, const unit_before_fn& before) {
    std::vector<weak_unit_t> scratch(list.size());
    merge_sort(list, scratch, 0, list.size(), before);
}

// Sorts a unit into one of three outcomes: a positive sign answers true, a negative one answers
// false and records the unit as slow, and zero answers false without recording it.
bool check_extra_turn(std::vector<std::shared_ptr<unit::unit_t>>& slow, const std::shared_ptr<unit::unit_t>& unit) {
    const int32_t sign = unit->passive27_check();
    if (sign < 0) slow.push_back(unit);
    return sign > 0;
}

bool can_reach_commander(const unit::unit_t& unit, const unit::unit_t& commander) {
    system_t* system = unit.system();
    // The reach lies inside the box of its offsets: where neither the
    // commander nor a party member stands in the box, it need not be made.
    // The shape index looked up once for the box and the cells: nothing
    // between changes it.
    int32_t index = 0;
    rangeinf_t* entry = attack_reach_entry(unit, index);
    // Without a box there is no shortcut, and the cells are worked out in full.
    if (const std::optional<unit::rect_t> box = attack_reach_box(unit, entry, index)) {
        bool inside = rect_overlaps(commander.cell_area(), *box);
        if (!inside && system)
            inside = any_unit_matches(party_of(*system), [&](const unit::unit_t& member) {
                return rect_overlaps(member.cell_area(), *box);
            });
        if (!inside) return false;
    }
    // Sorted once for both tests (each would sort its own copy).
    cells_t cells = attack_reach_cells(unit, entry, index);
    sort_cells(cells);
    // The commander is tested first; the party is searched only if that fails.
    if (is_meddling_unit(unit, commander, 2) && area_in_sorted_reach(unit, commander.cell_area(), true, cells))
        return true;
    return system && meddler_reaches_sorted(party_of(*system), unit, cells);
}

// The commander's cell and room are taken once, so the context is good only while the commander
// stays put and the system lives. Without a commander those two fields keep their defaults.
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

bool valet_turn_before(turn_order_context_t& context, const unit::unit_t* a, const unit::unit_t* b) {
    if (const int32_t e = expired_order(a, b); e >= 0) return e == 1;
    // Unless both units carry bit 0x02 this is a tie, and the stable sort leaves them as they
    // stood.
    if (!(a->side_byte() & 0x02) || !(b->side_byte() & 0x02)) return false;
    const auto near = [&](const unit::unit_t& x) {
        // A merge sort asks about the same unit repeatedly, so the answer is kept by address. That
        // ties the memo to one sort, during which the units must neither move nor be destroyed.
        const auto it = context.memo.find(&x);
        if (it != context.memo.end()) return it->second;
        const int32_t cell = unit_grid_cell(x);
        // True for a unit on the commander's cell, the commander itself excepted, or for one that
        // shares its position with a party unit. Such units go before the others.
        bool result = cell == context.commander_cell && &x != context.commander.get();
        if (!result) {
            std::vector<std::shared_ptr<unit::unit_t>> same;
            units_at_same_position(party_of(*context.system), x, same);
            result = !same.empty();
        }
        context.memo.emplace(&x, result);
        return result;
    };
    const bool na = near(*a), nb = near(*b);
    if (na != nb) return na;
    const party_key_t ka = party_of(*context.system).chain_position(*a), kb = party_of(*context.system).chain_position(*b);
    // A zero flag comes first; within equal flags the lower chain number wins, compared as a
    // signed 32-bit value.
    if (ka.flag != kb.flag) return ka.flag == 0;
    return static_cast<int32_t>(ka.number) < static_cast<int32_t>(kb.number);
}

bool valet_turn_before(turn_order_context_t& context, const weak_unit_t& a, const weak_unit_t& b) {
    // The temporary locks last until the end of the full expression, so both raw pointers stay
    // valid throughout the call.
    return valet_turn_before(context, a.lock().get(), b.lock().get());
}

// Copies just the cheap fields. Room, reach, distance and nearest valet are filled by the helpers
// below at first use. Those helpers dereference the unit, so a key made from null must be sorted
// out by expired_order before they are called.
enemy_turn_key_t enemy_turn_key(const unit::unit_t* unit) {
    enemy_turn_key_t k;
    k.unit = unit;
    if (!unit) return k;
    k.enemy = unit->enemy_byte();
    k.order = rec_i32(unit->info(), 0x10);
    k.dir = unit->dir();
    k.area = unit->cell_area();
    return k;
}

namespace {

int32_t key_room(enemy_turn_key_t& k) {
    if (!k.room_known) {
        k.room = room_at(*k.unit);
        k.room_known = true;
    }
    return k.room;
}

bool key_reaches(const turn_order_context_t& context, enemy_turn_key_t& k) {
    // A negative value means not yet asked, then 0 or 1 is stored. Without a commander the answer
    // is 0 and no reach is built.
    if (k.reach < 0) k.reach = context.commander && can_reach_commander(*k.unit, *context.commander) ? 1 : 0;
    return k.reach == 1;
}

int64_t key_distance(const turn_order_context_t& context, enemy_turn_key_t& k) {
    if (!k.distance_known) {
        // The floor map must exist here; enemy_turn_before checks it before asking for a distance.
        const int32_t width = static_cast<int32_t>(floor_map_of(*context.system)->map->width());
        k.distance = squared_distance(*k.unit, context.commander_cell, width);
        k.distance_known = true;
    }
    return k.distance;
}

// The smallest squared anchor distance to a valet other than the unit.
int64_t key_nearest(const turn_order_context_t& context, enemy_turn_key_t& k) {
    if (!k.nearest_known) {
        // The search starts from the largest int32, and just the first of the query's two results
        // is used.
        nearest_units_t query{k.unit, nullptr, std::numeric_limits<int32_t>::max(), 0};
        nearest_unit_distances(party_of(*context.system), query);
        k.nearest = query.nearest_a;
        k.nearest_known = true;
    }
    return k.nearest;
}

}  // namespace

// Compares by steps, cheapest first: expiry, the low bit of the enemy byte, the order value, then
// position. The keys are passed by mutable reference because the later steps store what they work
// out in them.
bool enemy_turn_before(turn_order_context_t& context, enemy_turn_key_t& ka, enemy_turn_key_t& kb) {
    if (const int32_t e = expired_order(ka.unit, kb.unit); e >= 0) return e == 1;
    // The low bit decides only when both bytes are nonzero: 1 goes before 2, while 1 against 0
    // falls through to the order value.
    if (ka.enemy != 0 && kb.enemy != 0 && (ka.enemy & 1) != (kb.enemy & 1)) return (ka.enemy & 1) != 0;
    if (ka.order != kb.order) return ka.order < kb.order;
    const unit::rect_t &pa = ka.area, &pb = kb.area;
    if (is_adjacent(pa, pb)) {
        const int32_t ra = key_room(ka), rb = key_room(kb);
        // In the commander's room the neighbour that can reach goes first. If both can, the answer
        // is false either way and distance is not consulted; if neither can, the comparison goes
        // on to distance.
        if (context.commander_room != -1 && ra == context.commander_room && rb == context.commander_room) {
            const bool qa = key_reaches(context, ka), qb = key_reaches(context, kb);
            if (qa || qb) return qa && !qb;
        } else if (ra == -1 && rb == -1 && ka.dir == kb.dir) {
            // Neighbours outside any room that share a facing are ranked along one axis: for
            // facing 2 a unit at x = 8 goes before one at x = 7. Other facings go on to the
            // distance step.
            switch (ka.dir) {
            case 0: return pa.z0 < pb.z0;
            case 2: return pa.x0 > pb.x0;
            case 4: return pa.z0 > pb.z0;
            case 6: return pa.x0 < pb.x0;
            default: break;
            }
        }
    }
    // The order values are equal by now, so testing one is enough. Any value other than 1 is a tie
    // here, which also spares the map lookups.
    if (ka.order != 1 || context.commander_cell < 0 || !floor_map_of(*context.system) || !floor_map_of(*context.system)->map)
        return false;
    const int64_t da = key_distance(context, ka), db = key_distance(context, kb);
    if (da != db) return da < db;
    // The party is searched only when the distances to the commander are equal.
    return key_nearest(context, ka) < key_nearest(context, kb);
}

bool enemy_turn_before(turn_order_context_t& context, const weak_unit_t& a, const weak_unit_t& b) {
    // The keys hold raw pointers, so these locks must outlive the comparison.
    const std::shared_ptr<unit::unit_t> sa = a.lock(), sb = b.lock();
    enemy_turn_key_t ka = enemy_turn_key(sa.get()), kb = enemy_turn_key(sb.get());
    return enemy_turn_before(context, ka, kb);
}

void sort_turn_order(std::vector<weak_unit_t>& list, turn_order_context_t& context, bool valets) {
    // Each unit is locked, and for enemies keyed, once for the whole sort
    // rather than at every comparison; the positions into `list` are sorted.
    std::vector<const unit::unit_t*> units;
    units.reserve(list.size());
    // The locks end with each round of the loop while the raw pointers stay, so another owner must
    // keep the units alive until the sort is done.
    for (const weak_unit_t& weak : list) units.push_back(weak.lock().get());
    // Positions are sorted instead of the weak pointers: a result of 2, 0, 1 puts the third entry
    // first. The lists of units and keys stay in place, so a value stored in a key serves its
    // later comparisons too.
    std::vector<uint32_t> order(list.size()), scratch(list.size());
    for (uint32_t n = 0; n < order.size(); ++n) order[n] = n;
    if (valets) {
        merge_sort(order, scratch, 0, order.size(),
                   [&](uint32_t x, uint32_t y) { return valet_turn_before(context, units[x], units[y]); });
    } else {
        std::vector<enemy_turn_key_t> keys;
        keys.reserve(units.size());
        for (const unit::unit_t* unit : units) keys.push_back(enemy_turn_key(unit));
        merge_sort(order, scratch, 0, order.size(),
                   [&](uint32_t x, uint32_t y) { return enemy_turn_before(context, keys[x], keys[y]); });
    }
    std::vector<weak_unit_t> sorted;
    sorted.reserve(list.size());
    // A position occurs exactly once in the order, so no entry is moved from twice.
    for (const uint32_t n : order) sorted.push_back(std::move(list[n]));
    list = std::move(sorted);
}

}  // namespace dunvel::battle::logic

#include "battle/orders/act_records.h"
#include "battle/floor/enemy_unit.h"
#include "battle/step/hp_tally.h"
#include "battle/exec/command_entry.h"
#include "battle/step/hp_tick.h"
#include "battle/system/pending_trigger.h"
#include "battle/floor/player_unit.h"
#include "battle/rules/rule_state.h"
#include "battle/step/npc_turn.h"
#include "battle/step/turn_ends.h"
#include "battle/floor/unit_controllers.h"
#include "battle/floor/valet_unit.h"
#include "data/sections.h"

#include <algorithm>
#include <cassert>

namespace dunvel::battle::logic {

namespace {

// Groups 0 and 1 are the valets, 2 and above the enemies.
bool in_group(const unit::unit_t& unit, int32_t group) {
    return unit.npc_kind() == (group <= 1 ? unit::unit_t::npc_kind_t::valet : unit::unit_t::npc_kind_t::enemy);
}

bool not_counted(const unit::unit_t& unit) { return (rec_u8(unit.info(), 0x46) & 0x02) != 0; }

// One flag per side, returned by reference: groups 0 and 1 share one, 2 and 3 the other.
// extra_turn_phase raises it and turn_start_phase takes it down.
uint8_t& turn_start_flag(system_t& system, int32_t group) {
    return group <= 1 ? turn_of(system).flag3 : turn_of(system).flag4;
}

void serve_queues(step_context_t& context) {
    system_t& system = *context.system;
    // Answers null for an id that is no longer in the unit map or does not belong to an NPC. Such
    // requests are still popped, so they cannot hold up the queue.
    const auto npc_of = [&](int32_t id) -> std::shared_ptr<unit::unit_t> {
        const auto it = units_of(system).find(id);
        if (it == units_of(system).end() || !it->second || !dynamic_cast<unit::npc_unit_t*>(it->second.get())) return nullptr;
        return it->second;
    };
    // The queue is looked up again at every round and the id is popped before its turn runs, so a
    // turn may add to the queue or drop it without upsetting the loop.
    while (queues_of(system).waiting_turns && !queues_of(system).waiting_turns->empty()) {
        const int32_t id = queues_of(system).waiting_turns->front();
        queues_of(system).waiting_turns->pop_front();
        if (const auto unit = npc_of(id); unit && (rec_u8(unit->info(), 0x45) & 0x40))
            (void)npc_turn(context, unit, 0, 1, true, false);
    }
    // Dropped and not just emptied: run_npc_phases tests the pointer itself, and a queue left in
    // place would make it repeat the row.
    queues_of(system).waiting_turns.reset();
    // The request being served is the current one while its NPC's turn
    // runs: the NPC's skill choice takes the requested skill.
    while (!queues_of(system).npc_follow_ups.empty()) {
        // Copied, because the entry is popped before the turn that uses it.
        const follow_up_t request = queues_of(system).npc_follow_ups.front();
        auto current = std::make_shared<pending_trigger_t>();
        current->record = request.skill;
        queues_of(system).current_trigger = std::move(current);
        queues_of(system).current_trigger_active = 1;
        queues_of(system).npc_follow_ups.pop_front();
        if (const auto unit = npc_of(request.unit_id)) (void)npc_turn(context, unit, 0, 1, true, false);
        queues_of(system).current_trigger_active = 0;
    }
}

// The extra-turn phase: the fast units of the group (and slow ones that
// have not acted) get a fresh turn. Answers whether any did.
bool extra_turn_phase(step_context_t& context, int32_t group) {
    system_t& system = *context.system;
    bool any = false;
    for (const auto& [id, unit] : units_of(system)) {
        if (!unit || !in_group(*unit, group)) continue;
        const int32_t sign = unit->passive27_check();
        ai_t& ai = unit->ai();
        if (sign == 0 || ai.hugged || (sign < 0 && ai.acted)) continue;
        ++command_serial();
        // Whether the unit has moved is carried across the reset into its extra turn.
        const bool kept = ai.moved;
        ai.reset();
        ai.moved = kept;
        // Without this the unit would still count as having acted, and run_npc_phases would pass
        // over it.
        context.acted.erase(id);
        any = true;
    }
    // Makes the next ordinary row of this side run its turn start.
    if (any) turn_start_flag(system, group) = 1;
    return any;
}

void turn_start_phase(step_context_t& context, int32_t group, bool full) {
    system_t& system = *context.system;
    uint8_t& flag = turn_start_flag(system, group);
    if (!flag) return;
    // Taken down before the work, so repeated passes of the same row do not start the turn again.
    flag = 0;
    // The units are gathered first and held by shared pointers, so the calls below do not run
    // while the unit map is being walked.
    std::vector<std::shared_ptr<unit::unit_t>> units, slow;
    for (const auto& [id, unit] : units_of(system)) {
        if (!unit || !in_group(*unit, group) || unit->ai().newcomer) continue;
        if (group >= 2 && not_counted(*unit)) continue;
        // In the extra-turn groups the fast units get the turn end, the slow ones go to their own
        // list and the rest are left out. Groups 0 and 2 skip this test, so their slow list stays
        // empty.
        if ((group == 1 || group == 3) && !check_extra_turn(slow, unit)) continue;
        units.push_back(unit);
    }
    const int32_t kind = group == 0 || group == 2 ? 1 : 2;
    for (const auto& unit : units) {
        const auto last = context.last_actor.lock();
        if (group <= 1) valet_turn_end(*unit, *context.orders, last.get(), kind, full);
        else enemy_turn_end(*unit, *context.orders, last.get(), kind);
    }
    // Slow units get no turn end; their conditions advance and the defeat hook follows. The time
    // stop is taken into account for enemies only.
    for (const auto& unit : slow) {
        const auto last = context.last_actor.lock();
        hp_tally_t record;
        advance_conditions_orders(*unit, *context.orders, last.get(),
                                  group >= 2 && field_state_of(system).time_stop != nullptr);
        step_hooks().slow_unit_defeat(context, *unit, record);
    }
}

// Runs every queued pending trigger whose units are both alive, front first.
void drain_triggers(step_context_t& context, int32_t group) {
    auto& queue = queues_of(*context.system).pending_triggers;
    while (!queue.empty()) {
        // Ownership is taken before the pop, which would otherwise destroy the entry. As the loop
        // runs until the queue is empty, triggers queued by a command are served in the same
        // drain.
        const std::unique_ptr<pending_trigger_t> entry = std::move(queue.front());
        queue.pop_front();
        if (!entry) continue;
        const auto source = entry->source.lock();
        const auto target = entry->target.lock();
        if (!source || !target || !source->alive() || !target->alive()) continue;
        // A trigger without a skill of its own falls back to the source's basic action.
        const info::skillinf_t record = entry->record ? entry->record : source->basic_action().row;
        const aimed_t aimed = aim_trigger(*source, *target, record, entry->chained_id);
        if (!aimed.record) continue;
        use_t use(aimed.record, 0, 0, target, true);
        use.source_name_id = entry->chained_id;
        use.mode = static_cast<uint32_t>(entry->mode);
        // Must be worked out before set_dir, after which the two facings would agree.
        const bool turned = source->dir() != aimed.facing;
        source->set_dir(aimed.facing);
        orders_t actions;
        if (dynamic_cast<unit::player_unit_t*>(source.get())) {
            (void)execute_command_fresh(actions, *source, use, nullptr, turned);
        } else if (dynamic_cast<unit::valet_unit_t*>(source.get()) || dynamic_cast<unit::enemy_unit_t*>(source.get())) {
            const command_passives_t passives = command_hooks().passives(*source, use);
            (void)execute_command(actions, *source, use, &passives, nullptr, turned);
            // A trigger that runs on the other side's phase clears the source's hugged mark. For
            // an enemy acting during a valet group, trigger_ran is raised too; run_npc_phases
            // lowers it at the first enemy row.
            const bool valet = dynamic_cast<unit::valet_unit_t*>(source.get()) != nullptr;
            if (valet && group >= 2) source->ai().hugged = false;
            if (!valet && group <= 1) {
                source->ai().hugged = false;
                context.trigger_ran = true;
            }
        }
        for (auto& action : actions) context.orders->push_back(std::move(action));
    }
}

}  // namespace

bool passive127_matches(const unit::unit_t& unit, const info::passiveinf_t& row, const act::action_t& act) {
    // The bits are alternatives: 0x02 accepts a subject of the other side, 0x01 one of the unit's
    // own side, 0x04 the unit itself. With 0x03 any subject will do; with none of the three set
    // nothing matches.
    const uint32_t flags = static_cast<uint32_t>(row.target_id());
    const bool own_side = unit.side_byte() != 0;
    const auto any_subject = [&](auto&& test) {
        return std::any_of(act.subjects.begin(), act.subjects.end(), test);
    };
    bool found = false;
    if (flags & 0x02)
        found = any_subject([&](const act::subject_t& s) { return ((s.flags & 0xFF) != 0) != own_side; });
    if (!found && (flags & 0x01))
        found = any_subject([&](const act::subject_t& s) { return ((s.flags & 0xFF) != 0) == own_side; });
    if (!found && (flags & 0x04)) found = any_subject([&](const act::subject_t& s) { return s.unit_id == unit.id(); });
    if (!found) return false;
    // An act without a skill counts as 0, which matches a row holding 0 in one of the three
    // fields.
    const int32_t skill = act.skill ? act.skill.id() : 0;
    return rec_i32(row, 0x14) == skill || rec_i32(row, 0x18) == skill || rec_i32(row, 0x1C) == skill;
}

bool passive127_answers(const unit::unit_t& unit, const act::action_t& act) {
    if (!unit.has_passive(info::passive{127})) return false;
    return unit.visit_passives(info::passive{127},
                               [&](const info::passiveinf_t& row) { return passive127_matches(unit, row, act); });
}

// The pairs read slot, then group. A slot 4 row is a gate: {4, 1} decides whether {2, 1} and {3,
// 1} run, and {4, 3} does the same for the last three rows.
const std::vector<npc_phase_row_t>& npc_phase_table() {
    static const std::vector<npc_phase_row_t> rows{{1, 0}, {2, 0}, {3, 0}, {4, 1}, {2, 1}, {3, 1},
                                                   {1, 2}, {2, 2}, {4, 3}, {1, 3}, {2, 3}};
    return rows;
}

// run_npc_phases recognises this table by its address, so a copy with the same row would be
// treated as a full run.
const std::vector<npc_phase_row_t>& npc_reduced_phase() {
    static const std::vector<npc_phase_row_t> rows{{0, 0}};
    return rows;
}

phase_turn_t run_phase_turn(step_context_t& context, int32_t group, size_t orders_before,
                            const std::shared_ptr<unit::unit_t>& unit, int32_t slot, bool skill_first) {
    // Phase 2 marks the extra-turn groups, 1 a fast or slow unit in its ordinary group, 0 the
    // rest.
    const int32_t phase = group == 1 || group == 3 ? 2 : (unit->passive27_check() != 0 ? 1 : 0);
    phase_turn_t turn;
    turn.status = npc_turn(context, unit, phase, slot, skill_first, true);
    // Measured from the start of the pass, not of this turn, so orders added earlier in the same
    // pass count too.
    turn.added = context.orders->size() > orders_before;
    return turn;
}

void run_npc_phases(step_context_t& context, const std::vector<npc_phase_row_t>& rows) {
    if (!context.system || !context.orders) return;
    system_t& system = *context.system;
    const bool reduced = &rows == &npc_reduced_phase();
    // Filled afresh at every pass; kept here so that its room is reused.
    std::vector<weak_unit_t> acting;
    // The row advances only where the body says so; a plain continue repeats it.
    for (size_t r = 0; r < rows.size();) {
        const npc_phase_row_t row = rows[r];
        if (context.trigger_ran && row.group >= 2) context.trigger_ran = false;
        serve_queues(context);
        // Tested after the queues, since a turn served there may already have settled the result.
        if (data::latest_result().value.latest != -1) return;
        if (context.stop) return;
        if (row.slot == 4) {
            if (extra_turn_phase(context, row.group)) {
                ++r;
            } else if (row.group == 3) {
                return;
            } else {
                ++r;
                while (r < rows.size() && rows[r].group == row.group) ++r;
            }
            continue;
        }
        turn_start_phase(context, row.group, !reduced);

        acting.clear();
        acting.reserve(units_of(system).size());
        for (const auto& [id, unit] : units_of(system)) {
            if (!unit || !in_group(*unit, row.group) || not_counted(*unit)) continue;
            const ai_t& ai = unit->ai();
            // The two tests inside do not apply to a unit with side bit 0x01.
            if (!(unit->side_byte() & 0x01)) {
                if (context.world_only && (ai.acted || ai.passed)) continue;
                if (ai.newcomer && unit->enemy_byte() != 0) continue;
            }
            if (!(unit->side_byte() & 0x02) && unit->keep_latch() < 0) continue;
            if (context.acted.count(id)) continue;
            acting.push_back(unit);
        }
        if (acting.empty()) {
            ++r;
            continue;
        }
        if (acting.size() >= 2) {
            // Built anew for each pass, because the commander or other units may have moved since
            // the last one and the memo would be out of date.
            turn_order_context_t order = make_turn_order_context(system, context.commander);
            sort_turn_order(acting, order, row.group <= 1);
        }
        const size_t orders_before = context.orders->size();
        const size_t acted_before = context.acted.size();
        // Leftovers are dropped, so the drain below runs just what this pass's turns have queued.
        queues_of(system).pending_triggers.clear();
        for (const weak_unit_t& weak : acting) {
            const auto unit = weak.lock();
            if (!unit) continue;
            const phase_turn_t first = run_phase_turn(context, row.group, orders_before, unit, row.slot, true);
            // Status 1 earns a second turn when passive 127 answers the current act, and status 2
            // earns one in slot 2 without skills first. Health is tested again because the first
            // turn may have brought the unit down.
            if (first.status == 1 && unit->hp() >= 1.0 && context.act && passive127_answers(*unit, *context.act))
                if (run_phase_turn(context, row.group, orders_before, unit, row.slot, true).added) break;
            if (first.status == 2 && unit->hp() >= 1.0)
                if (run_phase_turn(context, row.group, orders_before, unit, 2, false).added) break;
            // The units behind wait for the next pass, which collects and sorts afresh from the
            // changed positions.
            if (first.added || context.stop) break;
        }
        const size_t orders_after_loop = context.orders->size();
        drain_triggers(context, row.group);
        if (context.stop) return;
        // A pass repeats while units join the acted set, new waiting turns
        // arrive or triggers add orders; orders appended by a command that
        // reported nothing would otherwise repeat the row for ever.
        const bool grew = context.acted.size() > acted_before;
        const bool drained = context.orders->size() > orders_after_loop;
        assert(grew || orders_after_loop == orders_before || queues_of(system).waiting_turns || drained);
        // If three units act one per pass and join the acted set, the fourth pass finds nobody to
        // collect and moves on at the empty test above.
        if (queues_of(system).waiting_turns || grew || drained) continue;
        ++r;
    }
}

}  // namespace dunvel::battle::logic
