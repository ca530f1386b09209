/*
 * Presents a unit's fall and counts down the reserved departures. Both fall routines go through
 * falls, which applies the tally and answers whether the HP ran out; they differ in which hide
 * orders follow. The countdown works on the run's shared reserve map in two passes, first lowering
 * the values and noting what is due, then taking those entries out one at a time and firing them.
 * What the routines show goes into the caller's order list, in the order in which it is to be
 * played.
 */
#include "battle/step/defeat_step.h"

#include "battle/events/defeat_listeners.h"
#include "battle/events/outcome_orders.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/rules/departure_rules.h"
#include "battle/step/hp_tally.h"
#include "battle/step/hp_tick.h"
#include "data/reserve.h"
#include "data/run_records.h"

#include <algorithm>
#include <vector>

namespace dunvel::battle::logic {

namespace {

// Answers an owning, non-const pointer for a plain one. It is empty for null and also for a unit
// that no shared_ptr owns, because lock() then gives nothing instead of throwing.
std::shared_ptr<unit::unit_t> shared_unit(const unit::unit_t* unit) {
    if (!unit) return nullptr;
    return std::const_pointer_cast<unit::unit_t>(
        std::static_pointer_cast<const unit::unit_t>(unit->weak_from_this().lock()));
}

// Whether the unit fell: the speech and dead animation are appended and it
// is revealed.
bool falls(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander, hp_tally_t& defeat) {
    // A heal of 5 and a damage of 5 leave delta at 0 but two lines, so the tally still goes on and
    // its pop-ups are shown.
    if (defeat.delta == 0 && defeat.lines.empty()) return false;
    if (!make_speak_and_dead_anime(orders, unit, defeat, commander)) return false;
    reveal_npc(orders, unit);
    return true;
}

}  // namespace

void on_unit_fallen_in_step(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                            hp_tally_t& defeat) {
    // make_speak_and_dead_anime takes the fallen unit out of the unit map, and its own hold ends
    // when it returns. This one keeps the unit alive for the reveal and hide orders made
    // afterwards.
    const std::shared_ptr<unit::unit_t> keep = shared_unit(&unit);
    if (falls(unit, orders, commander, defeat)) make_dead_to_hide(orders, unit, shared_unit(commander), 0);
}

void on_unit_defeated(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander,
                      hp_tally_t& defeat) {
    const std::shared_ptr<unit::unit_t> keep = shared_unit(&unit);
    if (falls(unit, orders, commander, defeat))
        make_dead_to_hide_with_listeners(orders, nullptr, unit, 0, shared_unit(commander), 0, true);
}

void count_down_reserves(system_t& system, act::order_list_t& orders, const std::shared_ptr<unit::unit_t>& actor,
                         const std::shared_ptr<unit::unit_t>& second) {
    data::reserve_map_t& slots = data::dungeon2_data().reserves;
    std::vector<data::reserve_t<0>*> due;
    for (auto it = slots.begin(); it != slots.end();) {
        data::reserve_t<0>* entry = it->second.get();
        if (!entry) {
            it = slots.erase(it);
            continue;
        }
        // With a start value of 3, steps of 2 give 1 and then -1, so the entry is due on the
        // second call; steps of 1 give 2, 1, 0, so it is due on the third.
        int32_t step = 2;
        if (const auto unit = units_of(system).find(entry->id); unit != units_of(system).end() && unit->second &&
                                                            unit->second->passive28_check() != 0)
            step = 1;
        // The subtraction is done in 64 bits and held at INT32_MIN, so a very low value cannot
        // wrap round to a positive one.
        entry->value = static_cast<int32_t>(std::max<int64_t>(int64_t{entry->value} - step, INT32_MIN));
        if (entry->value <= 0) due.push_back(entry);
        ++it;
    }
    // Fired by identity: a firing may erase or add entries of the map.
    for (data::reserve_t<0>* entry : due) {
        // The noted pointer is compared but not followed until it is found in the map again, since
        // an earlier firing may have destroyed the entry; one that is gone is skipped.
        auto it = slots.begin();
        while (it != slots.end() && it->second.get() != entry) ++it;
        if (it == slots.end()) continue;
        // Ownership leaves the map and the slot is erased before the firing, so the routine sees
        // the map without this entry while the record stays valid until the end of the pass.
        const std::unique_ptr<data::reserve_t<0>> taken = std::move(it->second);
        slots.erase(it);
        // kind tells which record type stands behind the base pointer, so it has to be tested
        // before the static cast.
        if (taken->kind == 2) {
            remove_unit_actor(static_cast<const data::reserve_t<2>&>(*taken).extra1, orders, system, actor);
        } else if (taken->kind == 3) {
            unit_leave(static_cast<const data::reserve_t<3>&>(*taken), orders, system, second, actor);
        }
    }
}

}  // namespace dunvel::battle::logic
