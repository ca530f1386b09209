/*
 * Ends the fighting on a floor once no living flagged enemy is left: reserves are settled, kind 4
 * objects removed, a thunderstorm stopped, and the remaining enemies hidden with their carried
 * items dropped. floor_clearance adds these steps to a running action, while
 * make_dead_to_hide_orders puts them in an order list. While a flagged enemy lives, both settle
 * only the pending reserves and stop. defeat_in_command has the shape of the callback that
 * floor_clearance calls for each enemy.
 */
#include "battle/rules/clearance_rules.h"

#include "battle/events/defeat.h"
#include "battle/events/defeat_listeners.h"
#include "battle/events/order_builders.h"
#include "battle/system/system_items.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/reserve_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/usage_rules.h"
#include "battle/step/step_orders.h"
#include "engine/log.h"

#include <deque>
#include <vector>

namespace dunvel::battle::logic {

namespace {

int32_t info_record_id(const unit::unit_t& unit) { return unit.info() ? unit.info().id() : 0; }

// Every order made here: lane flag 0, sub flag 1, armed byte 1.
void stamp(act::toppable_t& order, uint32_t actor, std::vector<uint32_t> targets, int32_t wait_mode) {
    order.actor = actor;
    order.targets = std::move(targets);
    order.use_lanes = 0;
    order.in_sub = 1;
    order.wait_mode = wait_mode;
    order.pending = 1;
}

// The enemies of the unit map, ascending by id, held for the caller.
std::vector<std::shared_ptr<unit::unit_t>> floor_enemies(system_t& system) {
    // The enemies are copied out first because both clearances can erase units from the map during
    // their loop, which would break a walk over the map itself. The shared pointers keep an erased
    // enemy alive until its items are dropped.
    std::vector<std::shared_ptr<unit::unit_t>> enemies;
    for (const auto& [id, unit] : units_of(system))
        if (unit && unit->enemy_byte() != 0) enemies.push_back(unit);
    return enemies;
}

// The carried items of an enemy with a non-empty drop list, each on a free
// cell near it (placement kind 5), in list order.
void drop_carried(unit::unit_t& unit, const item_drop_fn& dropped) {
    auto* enemy = dynamic_cast<unit::enemy_unit_t*>(&unit);
    // Other kinds of unit and enemies carrying nothing leave here, before anything is taken from
    // the record.
    if (!enemy || enemy->record().carried.empty()) return;
    const std::deque<data::item_t> items = enemy->take_carried_items();
    for (const data::item_t& item : items)
        if (item.id != 0) (void)drop_at_free_cell(unit, item, 5, dropped);
}

}  // namespace

void defeat_in_command(act::action_t& act, act::subject_t& record, int32_t&, int32_t&,
                       const std::shared_ptr<unit::unit_t>& actor, const std::shared_ptr<unit::unit_t>& enemy, bool,
                       std::shared_ptr<void>&) {
    // A null enemy gives a null cast as well, so it is ignored like a unit of another kind.
    auto* defeated = dynamic_cast<unit::enemy_unit_t*>(enemy.get());
    if (!defeated) return;
    record.fall_state = 1;
    // The enemy leaves the map before its defeat is handled. The caller must hold its own pointer,
    // as floor_clearance does: a reference to the map's entry would dangle after this erase.
    if (system_t* system = enemy->system()) units_of(*system).erase(static_cast<int32_t>(enemy->id()));
    const uint8_t participation = participation_of(actor.get());
    defeat_unit_default(act, &participation, *defeated, nullptr, 0, nullptr);
}

void floor_clearance(act::action_t& act, const std::shared_ptr<unit::unit_t>& actor,
                     const std::unordered_set<int32_t>& fallen, const defeat_callback_t& defeat) {
    // The action's own system takes precedence; the actor's is used only when the action has none.
    system_t* system = act.system ? act.system : (actor ? actor->system() : nullptr);
    if (!system) return;
    if (has_living_flagged_enemy(units_of(*system))) {
        settle_pending_reserves(act, *system, fallen);
        return;
    }
    settle_all_reserves(act, *system);
    if (std::vector<uint32_t> removed = remove_kind4_objects(lowers_of(*system)); !removed.empty())
        (void)act.push_erase_actors(std::move(removed));
    if (field_state_of(*system).thunderstorm) {
        // Clearing the storm also keeps a later clearance from ordering the end of the rain again.
        field_state_of(*system).thunderstorm.reset();
        condition_aura_refresh(*system, act);
        auto rain = std::make_unique<act::_show_rain_so>();
        rain->value = 1;
        rain->flag = false;
        (void)act.push_suborder(std::move(rain));
    }
    // A missing callback does not stop the clearance: the enemies are still hidden and their items
    // dropped, but no defeat is handled for them.
    if (!defeat) DV_LOG_ERROR << "floor clearance without a defeat callback: the enemies are hidden undefeated" << LOG::end_line;
    const item_drop_fn dropped = item_drop_into_action(act, items_of(*system));
    for (const std::shared_ptr<unit::unit_t>& enemy : floor_enemies(*system)) {
        act::subject_t& record = subject_for_unit(act, *enemy);
        record.removal = kRemovedAmount;
        auto hide = std::make_unique<act::dead_to_hide_like_so>();
        hide->unit_id = enemy->id();
        hide->type_id = info_record_id(*enemy);
        // The hide order is pushed before the callback runs, so any order the callback pushes
        // comes after it.
        hide->animate = true;
        (void)act.push_suborder(std::move(hide));
        if (defeat) {
            std::shared_ptr<void> out;
            // The removal and result fields are passed by reference, so the callback can change
            // what the record says about this enemy.
            defeat(act, record, record.removal, record.result_kind, actor, enemy, false, out);
        }
        drop_carried(*enemy, dropped);
    }
}

void make_dead_to_hide_orders(act::order_list_t& orders, unit::unit_t& unit, const unit::unit_t* commander,
                              double delay) {
    system_t* system = unit.system();
    if (!system) return;
    std::shared_ptr<unit::unit_t> lane;
    // Locking the weak pointer gives null for a commander that no shared pointer owns, where
    // shared_from_this would throw.
    if (commander)
        lane = std::const_pointer_cast<unit::unit_t>(
            std::static_pointer_cast<const unit::unit_t>(commander->weak_from_this().lock()));
    if (has_living_flagged_enemy(units_of(*system))) {
        // Only this one unit is named as fallen; floor_clearance passes on the whole set it was
        // given.
        settle_pending_reserves(orders, *system, {static_cast<int32_t>(unit.id())}, lane);
        return;
    }
    settle_all_reserves(orders, *system, lane);
    show_kind4_removal(*system, orders);
    make_show_rain(*system, orders, commander, unit);
    const item_drop_fn dropped = item_drop_into_orders(orders, items_of(*system));
    for (const std::shared_ptr<unit::unit_t>& enemy : floor_enemies(*system)) {
        // No defeat callback runs on this path, so the enemy is taken off the map here. The list
        // from floor_enemies keeps it valid for the lines below.
        units_of(*system).erase(static_cast<int32_t>(enemy->id()));
        auto hide = std::make_shared<act::dead_to_hide_like_t>();
        // With a commander the order has no actor and names both units as targets; without one the
        // enemy is its own actor. The target field holds the enemy's id in both cases.
        if (commander)
            stamp(*hide, 0, {enemy->id(), commander->id()}, 2);
        else
            stamp(*hide, enemy->id(), {}, 1);
        hide->target = enemy->id();
        hide->race = info_record_id(*enemy);
        // Every enemy gets the same delay, so the delay does not stagger them.
        hide->time = delay;
        orders.push_back(std::move(hide));
        drop_carried(*enemy, dropped);
    }
}

void make_show_rain(system_t& system, act::order_list_t& orders, const unit::unit_t* commander,
                    const unit::unit_t& unit) {
    // Without a storm no order is made. The reset below makes a second call end here too.
    if (!field_state_of(system).thunderstorm) return;
    field_state_of(system).thunderstorm.reset();
    make_change_aura(system, orders);
    auto rain = std::make_shared<act::_show_rain_t>();
    if (commander)
        stamp(*rain, 0, pair_ids(unit, *commander), 0);
    else
        stamp(*rain, unit.id(), {}, 0);
    rain->rain = 1;
    rain->on = false;
    orders.push_back(std::move(rain));
}

}  // namespace dunvel::battle::logic
