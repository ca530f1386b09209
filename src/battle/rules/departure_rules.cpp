/*
 * Takes units and floor objects off the battle floor, puts reserved units back on it, and queues
 * the orders that show the change. A departure takes the unit's hit points and its place in the
 * unit map before the defeat orders are built, while a return goes through find_returning, which
 * looks the unit up and places it. Grab releases share drop_grab, whose before and after ids go to
 * an order list or into an act action. Hit points under 1.0 count as down, both for a returning
 * unit and for the actor whose lane an order would join.
 */
#include "battle/rules/departure_rules.h"

#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/rules/rule_state.h"
#include "battle/rules/valet_join.h"
#include "battle/step/floor_countdowns.h"
#include "battle/step/turn_support.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/passives.h"
#include "data/reserve.h"

#include <algorithm>
#include <set>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kDepartingGrab = 0x24000007;
constexpr info::passive kDeliveredPassive{134};
constexpr int32_t kDepartureEffect = 31;

// Erases the grab condition of a unit that a grab link touches: the ids
// before and after when an entry went.
struct grab_drop_t {
    bool dropped = false;
    std::vector<uint32_t> before, after;
};
// A unit without a grab link, a condition table or the condition itself yields dropped false and
// empty lists, so callers need to test only that flag.
grab_drop_t drop_grab(unit::unit_t& unit) {
    grab_drop_t out;
    if (unit::hug_role(unit) == 0) return out;
    data::condition_table_t* table = unit.condition_passives_mut();
    if (!table) return out;
    const data::condition_change_t change = data::remove_condition(*table, kDepartingGrab);
    if (!change.changed) return out;
    out.dropped = true;
    // The earlier ids come from the removal itself, since the table no longer holds the condition
    // here; the remaining ids are read from the table and sorted.
    out.before = change.earlier_ids;
    out.after = data::condition_ids(*table);
    std::sort(out.after.begin(), out.after.end());
    return out;
}

void report_to_actor(act::order_list_t& orders, unit::unit_t& unit, const grab_drop_t& drop,
                     const unit::unit_t* actor) {
    if (drop.dropped) turn_hooks().on_conditions_changed(orders, unit, drop.before, drop.after, actor);
}

string_t departure_line(int32_t text, const unit::unit_t& unit) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    return btText::narrow_text(m);
}

// The flag picks the log text and goes on to the defeat hook; only a valet has its delivery
// condition dropped.
bool departs(act::order_list_t& orders, unit::unit_t& unit, system_t& system, bool enemy) {
    // The map may hold the last reference: the unit lives through its departure.
    const std::shared_ptr<unit::unit_t> keep = std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
    if (!enemy) drop_delivery_condition(unit);
    (void)unit.set_hp(0.0, false);
    // Erased before the orders are built, so a lookup in the unit map during the steps below no
    // longer finds the unit; its id and area are read from the object itself.
    units_of(system).erase(static_cast<int32_t>(unit.id()));
    reveal_npc(orders, unit);
    orders.push_back(make_singly_log(unit, nullptr, command_serial(), departure_line(enemy ? 234 : 233, unit)));
    orders.push_back(make_singly(unit, kDepartureEffect, unit.id(), unit.cell_area(), 0.0));
    turn_hooks().defeat_to_hide(orders, unit, nullptr, enemy);
    (void)make_show_dark(system, orders, nullptr, false);
    return true;
}

}  // namespace

void drop_delivery_condition(unit::unit_t& unit) {
    if (!unit.has_passive(kDeliveredPassive)) return;
    // The ids are gathered first and removed after the visit, so the condition table does not
    // change while the passives are being walked. The set holds an id met in several rows once.
    std::set<uint32_t> marked;
    (void)unit.visit_passives(kDeliveredPassive, mark_condition_2b{marked});
    if (data::condition_table_t* table = unit.condition_passives_mut())
        for (const uint32_t condition : marked) (void)data::remove_condition(*table, condition);
}

bool valet_departs(act::order_list_t& orders, unit::unit_t& unit, system_t& system) {
    return departs(orders, unit, system, false);
}

bool enemy_departs(act::order_list_t& orders, unit::unit_t& unit, system_t& system) {
    return departs(orders, unit, system, true);
}

void units_depart(act::order_list_t& orders, const std::vector<std::shared_ptr<unit::unit_t>>& units,
                  system_t& system) {
    for (const auto& unit : units) {
        if (!unit) continue;
        // The grab goes first, while the unit still has its hit points and its place in the map;
        // departs itself does not release it.
        report_to_actor(orders, *unit, drop_grab(*unit), nullptr);
        (void)valet_departs(orders, *unit, system);
    }
}

void release_grab_reported(act::action_t& act, unit::unit_t& unit) {
    const grab_drop_t drop = drop_grab(unit);
    if (!drop.dropped) return;
    conditions_change_t report;
    report.act = &act;
    report.unit = &unit;
    report.before = drop.before;
    report.current = drop.after;
    report.flag = false;
    report.argument = 5;
    on_conditions_changed_default(report);
}

void release_grab_for_actor(act::order_list_t& orders, unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& actor) {
    report_to_actor(orders, unit, drop_grab(unit), actor.get());
}

void send_off_grid(act::action_t& act, actor_state_t& target) {
    unit::unit_t& unit = *target;
    system_t* system = unit.system();
    // A unit already out of the map, such as one that has departed, is left alone: no grab
    // release, no move, and the user record stays as it was.
    if (!system || !units_of(*system).count(static_cast<int32_t>(unit.id()))) return;
    release_grab_reported(act, unit);
    unit.restore_area(off_grid_area(unit::info_size(unit.info())));
    // Read after restore_area, so the user record gets the off-grid area and not the cell the unit
    // left.
    act.user.dir_after = unit.dir();
    act.user.new_area = unit.cell_area();
}

found_return_t find_returning(const data::reserve_t<3>& entry, system_t& system,
                              const std::optional<unit::rect_t>& reference) {
    const auto it = units_of(system).find(entry.id);
    // Callers recognise this empty result by its null unit, not by the flags, which can both be
    // false for a unit that was found.
    if (it == units_of(system).end() || !it->second || it->second->hp() < 1.0) return {};
    const returned_t r = place_returning({entry.extra1, entry.extra2}, system, *it->second, reference);
    return {r.turned, r.placed, it->second};
}

void unit_leave_check(const data::reserve_t<3>& entry, act::action_t& act) {
    if (!act.system) return;
    // The act action's user is the unit coming back or the one calling it
    // back. Only a caller on the grid draws it near: a user's area off the
    // grid (the returning unit's own parking place) would leave it there.
    const bool returning_user = static_cast<int32_t>(act.user.unit_id) == entry.id;
    std::optional<unit::rect_t> reference;
    if (!returning_user && act.user.new_area.x0 >= 0) reference = act.user.new_area;
    const found_return_t r = find_returning(entry, *act.system, reference);
    if (!r.unit) return;
    release_grab_reported(act, *r.unit);
    if (!returning_user) {
        // The caller keeps its own record; the returning unit's shows where it came back.
        subject_for_unit(act, *r.unit).new_area = r.unit->cell_area();
        return;
    }
    // Area and facing are copied separately: a unit that turned without being placed leaves the
    // user's area alone, and one placed without turning leaves the facing and the changed mark.
    if (r.placed) act.user.new_area = r.unit->cell_area();
    if (r.turned) {
        act.user.dir_after = r.unit->dir();
        act.user.changed = 1;
    }
}

void unit_leave(const data::reserve_t<3>& entry, act::order_list_t& orders, system_t& system,
                const std::shared_ptr<unit::unit_t>& second, const std::shared_ptr<unit::unit_t>& actor) {
    const found_return_t r = find_returning(entry, system, std::nullopt);
    if (r.unit) {
        release_grab_for_actor(orders, *r.unit, actor);
        if (r.turned || r.placed) push_imm_move(orders, *r.unit, actor);
        // Without this test a second unit that is also the reserved one would be placed and shown
        // moving twice.
        if (second == r.unit) return;
    }
    // The second unit is placed even when the reserved one was not found, and its move is queued
    // whether or not it changed place.
    if (!second) return;
    (void)place_returning({entry.extra1, entry.extra2}, system, *second, std::nullopt);
    push_imm_move(orders, *second, actor);
}

void push_imm_move(act::order_list_t& orders, const unit::unit_t& unit, const std::shared_ptr<unit::unit_t>& actor) {
    auto move = std::make_shared<act::imm_move_t>();
    // A null or fallen actor gives the order the free form: with 0.5 hit points left, for example,
    // the actor's lane is not used.
    if (actor && actor->hp() >= 1.0) act::set_unit_form(*move, actor->id());
    else act::set_free_form(*move);
    move->wait_mode = 1;
    move->unit_id = unit.id();
    move->x = unit.cell_area().x0;
    move->y = unit.cell_area().z0;
    move->dir = unit.dir();
    orders.push_back(move);
}

removed_objects_t remove_unit_helper(lower_index_t& lowers, int32_t record_id) {
    // In the order the objects were placed.
    std::vector<lower_index_t::entry_t> entries = lowers.entries();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const lower_index_t::entry_t& a, const lower_index_t::entry_t& b) { return a.serial < b.serial; });
    removed_objects_t out;
    for (const lower_index_t::entry_t& e : entries) {
        if (!e.object) continue;
        if (e.object->info_id() != record_id) continue;
        // An object met in several entries keeps one id, at its lowest serial: serial 9 for id 5,
        // serial 3 for id 8 and serial 4 for id 5 give the ids 8, 5.
        if (std::find(out.ids.begin(), out.ids.end(), e.object->id()) == out.ids.end()) out.ids.push_back(e.object->id());
    }
    for (const uint32_t id : out.ids) (void)lowers.remove_object(id);
    out.found = !out.ids.empty();
    if (out.found) lowers.touch();
    return out;
}

void remove_unit_actor(const unit::object_t& source, act::order_list_t& orders, system_t& system,
                       const std::shared_ptr<unit::unit_t>& actor) {
    remove_unit_actor(source.info_id(), orders, system, actor);
}

void remove_unit_actor(int32_t record_id, act::order_list_t& orders, system_t& system,
                       const std::shared_ptr<unit::unit_t>& actor) {
    const removed_objects_t removed = remove_unit_helper(lowers_of(system), record_id);
    if (!removed.found) return;
    // Tested once for the whole batch; without a living actor the orders keep the form
    // make_del_unit_actor gave them.
    const bool live = actor && actor->hp() >= 1.0;
    for (const uint32_t id : removed.ids) {
        auto order = make_del_unit_actor(id);
        if (live) act::set_unit_form(*order, actor->id());
        orders.push_back(order);
    }
}

}  // namespace dunvel::battle::logic
