/*
 * Brings a valet onto the floor in three layers: one has the party create the unit and marks its
 * controller as finished for the turn, one wraps that in the orders showing the arrival, and one
 * first draws which valet is delivered. Orders are appended only once a unit exists, so a refused
 * placement leaves the order list untouched. A counter made before the unit is shared between the
 * party's spawn call and the discard order, which keeps it alive. Two conversions carry a delivery
 * to and from its saved record.
 */
#include "battle/rules/valet_join.h"

#include "battle/events/order_builders.h"
#include "battle/events/outcome_orders.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/orders/act_orders.h"
#include "battle/rules/capture_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_utils.h"
#include "data/dungeon_body.h"
#include "data/skill_tables.h"

namespace dunvel::battle::logic {

namespace {

// The arrival effect on the valet's area.
constexpr int32_t kArrivalEffect = 35;

// A shared counter rides in a discard order as an object reference that
// owns the counter and points at nothing.
std::shared_ptr<unit::object_t> held_counter(const std::shared_ptr<int32_t>& counter) {
    // The aliasing constructor shares ownership of the counter but stores a null pointer. The
    // reference therefore tests as false and must not be dereferenced, yet the counter lives until
    // the last holder lets go.
    return std::shared_ptr<unit::object_t>(counter, static_cast<unit::object_t*>(nullptr));
}

}  // namespace

// The word numbers must pair up exactly as in to_record; otherwise a delivery that is saved and
// read back would mix up its cell, facing and ids.
delivery_t delivery_t::from_record(const data::delivery_record_t& record) {
    delivery_t d;
    d.x = record.word1;
    d.z = record.word2;
    d.dir = record.word3;
    d.levels = record.levels;
    d.departed_id = record.word4;
    d.deliverer_id = record.word5;
    return d;
}

data::delivery_record_t delivery_t::to_record() const {
    data::delivery_record_t r;
    r.word1 = x;
    r.word2 = z;
    r.word3 = dir;
    r.levels = levels;
    r.word4 = departed_id;
    r.word5 = deliverer_id;
    return r;
}

spawned_valet_t spawn_valet(system_t& system, int32_t valet_id, int32_t entry_value, const unit::rect_t* area,
                            const cell_t* wanted, int32_t mode) {
    if (valet_id == 0 || !party_of(system).can_add_valet(valet_id)) return {};
    auto counter = std::make_shared<int32_t>(0);
    unit::rect_t aim_area{};
    // With neither an area nor a living party member this stays false, and a null aim is passed
    // on. The zeroed rectangle would otherwise read as a real aim at cell 0, 0.
    bool aimed = area != nullptr;
    if (area) aim_area = *area;
    else if (const auto reference = party_of(system).first_living_member()) {
        aim_area = reference->cell_area();
        aimed = true;
    }
    const horizontal_t<int> aim{aim_area.x0, aim_area.z0};
    // Only mode 1 is told apart here; a mode of 0, 2 or a large source id all pass 0.
    const spawn_t made = party_of(system).add_valet_unit(valet_id, entry_value, true, counter, aimed ? &aim : nullptr,
                                                         {}, wanted, mode == 1 ? 1 : 0);
    if (!made.unit) return {};
    // The newcomer has had its turn: it acted, passed and moved, it is new,
    // and it was summoned (the four flags before `woken` and the third one
    // after it).
    ai_t& ai = made.unit->ai();
    ai.acted = true;
    ai.passed = true;
    ai.moved = true;
    ai.newcomer = true;
    ai.summoned = true;
    push_shared_unit(made.unit);
    return {std::move(counter), made.unit};
}

std::shared_ptr<unit::unit_t> add_valet(system_t& system, act::order_list_t& orders, int32_t valet_id,
                                        int32_t entry_value, const cell_t* wanted, int32_t source_id,
                                        const act::toppable_t* actor_order) {
    // The null area makes the valet aim at the first living party member, and the source id
    // doubles as the spawn mode.
    const spawned_valet_t spawned = spawn_valet(system, valet_id, entry_value, nullptr, wanted, source_id);
    if (!spawned.unit) return nullptr;
    unit::unit_t& unit = *spawned.unit;
    const auto in_actor_lane = [actor_order](act::toppable_t& order) {
        if (actor_order) act::set_unit_form(order, actor_order->actor);
    };

    std::shared_ptr<act::discard_t> discard;
    if (actor_order) discard = make_discard(unit, held_counter(spawned.counter));
    else {
        // Without an actor order the discard is a bare one whose only object is the counter
        // reference, and the lane helper leaves the other three orders in their default form.
        discard = std::make_shared<act::discard_t>();
        discard->objects.push_back(held_counter(spawned.counter));
    }
    orders.push_back(discard);

    auto arrival = std::make_shared<act::singly_od>();
    in_actor_lane(*arrival);
    arrival->effect = kArrivalEffect;
    arrival->source = arrival->target = unit.id();
    arrival->place = arrival->place2 = unit.cell_area();
    arrival->delay = 0.0;
    orders.push_back(arrival);

    auto cockpit = std::make_shared<act::add_valet_cockpit_t>();
    in_actor_lane(*cockpit);
    cockpit->wait_mode = 1;
    cockpit->first = unit.info_id();
    cockpit->hp = unit.hp();
    cockpit->max_hp = unit.max_hp();
    cockpit->unit_id = unit.id();
    // For a unit of another class the valet id, spawn value and flag keep the order's defaults.
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&unit)) {
        cockpit->second = valet->valet_record().id;
        cockpit->value = valet->spawn_value();
        cockpit->flag = valet->spawn_flag() != 0;
    }
    orders.push_back(cockpit);

    auto line = std::make_shared<act::log_t>();
    in_actor_lane(*line);
    line->serial = command_serial();
    line->text = valet_entry_message(unit, 2, source_id);
    orders.push_back(line);
    return spawned.unit;
}

std::shared_ptr<unit::unit_t> deliver_valet(system_t& system, act::order_list_t& orders, const delivery_t& delivery,
                                            const act::toppable_t* actor_order) {
    const std::vector<data::unit_row_t> candidates = deliverable_candidates(delivery.deliverer_id, delivery.departed_id);
    if (candidates.empty()) return nullptr;
    weighted_list_t<int32_t> list;
    for (const data::unit_row_t& row : candidates) {
        // A row without a unit record still takes its share of the total, but under id 0. If it is
        // drawn, spawn_valet refuses the id and the delivery brings nobody.
        list.rows.push_back({row.weight, row.unit ? row.unit.id() : 0});
        list.total += row.weight;
    }
    int32_t valet_id = 0;
    {
        data::dungeon_data_t& record = data::dungeon_data();
        data::dungeon_body_t* body = record.parsed();
        if (!body) return nullptr;
        // The pick draws from a copy; the kept generator moves one step.
        rng32_t copy = body->delivery;
        (void)body->delivery.next();
        // The body has just changed, so the stored blob no longer matches it. The generator has
        // moved by now even if the pick or the placement then fails; the earlier returns leave it
        // alone.
        record.blob_valid = 0;
        const int32_t* picked = pick_weighted(copy, list);
        if (!picked) return nullptr;
        valet_id = *picked;
    }
    (void)store_valet_level(valet_id, delivery.levels);
    // The level is stored before the unit is made, and it stays stored when the placement fails.
    const cell_t wanted{delivery.x, delivery.z};
    auto unit = add_valet(system, orders, valet_id, delivery.deliverer_id, &wanted, delivery.departed_id, actor_order);
    // The condition is applied only when its record exists; the valet is returned either way.
    if (unit && data::conditioninf_find(static_cast<int32_t>(kDeliveredCondition)))
        (void)unit->table_passive_query(kDeliveredCondition, kDeliveredTurns);
    return unit;
}

}  // namespace dunvel::battle::logic
