/*
 * Changes the floor, the bag or a timed state at once and, where the change is to be seen, appends
 * orders that show it. Pick-ups come from a registered source, and the code here only turns its
 * answer into orders. The kind-4 removal serves both its own display function and the defeat of
 * all enemies. Marking an item known in the bag is the common first step of the two wider
 * identification functions.
 */
#include "battle/step/step_orders.h"

#include "battle/events/defeat.h"
#include "battle/events/defeat_listeners.h"
#include "battle/events/item_sweeps.h"
#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/rules/rule_predicates.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/lower.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_orders.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "engine/hook_slot.h"

#include <algorithm>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kPickedUpLine = 9;
constexpr int32_t kLeftLyingLine = 109;
constexpr int32_t kAlertEndedLine = 144;
constexpr int32_t kSilenceEndedLine = 259;
constexpr const char* kPickUpCue = "sb050";
constexpr int32_t kRemovedKind = 4;

dunvel::hook_slot<pickup_source_fn> g_pickup_source{"battle/step/step_orders.pickup_source"};

string_t item_line(int32_t line, const data::item_t& item) {
    btText::message_t m;
    btText::begin_message(m, line, 0);
    data::item_display_name(m, item);
    return btText::narrow_text(m);
}

std::shared_ptr<act::log_t> unit_log(const unit::unit_t& unit, const string_t& text) {
    auto order = make_log_free(text);
    act::set_own_form(*order, unit.id());
    return order;
}

// One turn off the state; when it runs out the overlay goes and the line is logged.
template <class Overlay>
bool count_down(const timed_state_context_t& context, std::unique_ptr<field_state_t::gauge_t>& entry, int32_t line) {
    if (!entry) return false;
    // The counter is lowered in place and the state lasts while at least 1 remains: 2 becomes 1
    // and goes on, 1 becomes 0 and ends.
    if (--entry->a >= 1) return false;
    // The state is dropped before the order list is looked at, so it ends even when nothing can be
    // shown.
    entry.reset();
    if (!context.orders) return true;
    // If the actor is gone, the overlay order takes id 0 and the line is logged without a unit.
    const std::shared_ptr<unit::unit_t> actor = context.current_actor.lock();
    auto overlay = std::make_shared<Overlay>();
    act::set_unit_form(*overlay, actor ? actor->id() : 0);
    overlay->on = false;
    context.orders->push_back(std::move(overlay));
    btText::message_t m;
    btText::begin_message(m, line, 0);
    const string_t text = btText::narrow_text(m);
    context.orders->push_back(actor ? make_log_order(*actor, nullptr, text) : make_log_free(text));
    return true;
}

}  // namespace

pickup_source_fn set_pickup_source(pickup_source_fn fn) { return g_pickup_source.set(fn); }

bool show_floor_pickup(act::order_list_t& orders, unit::unit_t& unit) {
    system_t* system = unit.system();
    const pickup_source_fn source = g_pickup_source.get();
    if (!system || !source) return false;
    const unit::rect_t& area = unit.cell_area();
    // The cell comes from the corner of the unit's area. The loops below only add orders; they do
    // not touch the bag or the floor themselves.
    const floor_pickup_t pickup = source(*system, unit, stratum::to_grid_no({area.x0, area.z0}));
    for (const auto& item : pickup.picked) {
        if (!item) continue;
        auto pop = std::make_shared<act::pop_item_t>();
        act::set_own_form(*pop, 0);
        pop->item = static_cast<int32_t>(item->id());
        pop->cell = {area.x0, area.z0};
        pop->burnt = false;
        orders.push_back(std::move(pop));
        auto gone = make_del_unit_actor(item->id());
        act::set_own_form(*gone, unit.id());
        orders.push_back(std::move(gone));
        auto cue = std::make_shared<act::se_speak_t>();
        act::set_own_form(*cue, unit.id());
        cue->target = unit.id();
        cue->sound = kPickUpCue;
        orders.push_back(std::move(cue));
        orders.push_back(unit_log(unit, item_line(kPickedUpLine, item->item)));
    }
    for (const auto& item : pickup.left)
        if (item) orders.push_back(unit_log(unit, item_line(kLeftLyingLine, item->item)));
    return pickup.stop;
}

bool show_alert(const timed_state_context_t& context, std::unique_ptr<field_state_t::gauge_t>& entry) {
    return count_down<act::show_alert_t>(context, entry, kAlertEndedLine);
}

bool show_anacoustic(const timed_state_context_t& context, std::unique_ptr<field_state_t::gauge_t>& entry) {
    return count_down<act::show_anacoustic_t>(context, entry, kSilenceEndedLine);
}

void push_order(act::order_list_t& orders, std::unique_ptr<act::order_t> order) {
    if (order) orders.push_back(std::shared_ptr<act::order_t>(std::move(order)));
}

std::vector<uint32_t> remove_kind4_objects(lower_index_t& lowers) {
    // Ids are gathered first because removing an object during the walk would change the entries
    // being walked. The search keeps an id once even if several entries hold its object.
    std::vector<uint32_t> ids;
    for (const lower_index_t::entry_t& e : lowers.entries())
        if (e.object && e.object->info() && rec_i32(e.object->info(), 0x0C) == kRemovedKind &&
            std::find(ids.begin(), ids.end(), e.object->id()) == ids.end())
            ids.push_back(e.object->id());
    for (const uint32_t id : ids) (void)lowers.remove_object(id);
    if (!ids.empty()) lowers.touch();
    return ids;
}

void show_kind4_removal(system_t& system, act::order_list_t& orders) {
    for (const uint32_t id : remove_kind4_objects(lowers_of(system))) orders.push_back(make_del_unit_actor(id));
}

act::order_list_t defeat_all_enemies(system_t& system) {
    act::order_list_t orders;
    show_kind4_removal(system, orders);
    for (const bool party_side : {false, true}) {
        for (;;) {
            // The search starts afresh after each defeat because the erase, and whatever the
            // builders do to the units, could upset a running iteration. The shared pointer keeps
            // the unit alive once it is off the list.
            std::shared_ptr<unit::unit_t> found;
            for (const auto& [id, unit] : units_of(system))
                if (dynamic_cast<unit::enemy_unit_t*>(unit.get()) && ((unit->enemy_byte() & 0x02) != 0) == party_side) {
                    found = unit;
                    break;
                }
            if (!found) break;
            // The erase goes by the unit's id, which must equal its map key, or the same unit
            // would be found again without end.
            units_of(system).erase(static_cast<int32_t>(found->id()));
            auto dead = std::make_shared<act::dead_anime_t>();
            act::set_own_form(*dead, 0);
            dead->target = found->id();
            orders.push_back(std::move(dead));
            reveal_npc(orders, *found);
            make_dead_to_hide_with_listeners(orders, nullptr, *found, party_side ? 0 : kQuietDefeat, nullptr, 0,
                                             false);
        }
    }
    return orders;
}

void mark_item_known(int32_t id) {
    if (id == 0) return;
    data::item_list_t& bag = data::items_mut();
    // Bits 3 and 4 form one field that is set to 2 with the other flags kept: 0x1D becomes 0x15.
    // The loop does not stop at the first match, so records sharing the id are marked too.
    for (data::item_t& record : bag.records)
        if (record.id == id) record.flags = (record.flags & ~0x18u) | 0x10u;
}

void forward_pair(system_t* system, act::action_t* act, const std::set<int32_t>& ids) {
    if (ids.empty()) return;
    for (const int32_t id : ids) mark_item_known(id);
    if (!system) return;
    const item_id_predicate_t made_known = make_item_id_predicate(ids);
    // An item with id 0 is refused here even if the set holds 0.
    sweep_items_to_action(*system, act,
                          [&made_known](data::item_t& probe) { return probe.id != 0 && made_known(probe.id); });
}

bool mark_item_known_and_check(int32_t id) {
    if (id == 0) return false;
    mark_item_known(id);
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    // The bag is already marked at this point, but without a body there is no record of what was
    // seen, so the answer is false.
    if (!body) return false;
    data::item_knowledge_t& known = body->knowledge_map()[id];
    // State 0 counts as unseen, so the first call sets it to 1 and answers true, and a second with
    // the same id answers false.
    if (known.state != 0) return false;
    known.state = 1;
    record.blob_valid = 0;
    return true;
}

}  // namespace dunvel::battle::logic
