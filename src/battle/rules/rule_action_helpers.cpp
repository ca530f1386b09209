/*
 * Collects helpers for rule actions that mostly stand apart from each other: reporting the change
 * of one NPC condition, sorting and testing units to summon, gathering weighted unit candidates,
 * placing traps with their message, building records, and removing units from the floor. Several
 * come in two forms, one reporting to an act action and one appending to an order list. Callbacks
 * given as function objects may be empty, and the code tests them before the call.
 */
#include "battle/rules/rule_action_helpers.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_walk.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dropped_tables.h"
#include "data/dungeon_state.h"
#include "data/unit_table.h"

#include <algorithm>
#include <set>

namespace dunvel::battle::logic {

namespace {

std::vector<uint32_t> without_hug(std::vector<uint32_t> ids) {
    ids.erase(std::remove(ids.begin(), ids.end(), kNpcHugCondition), ids.end());
    return ids;
}

// The top byte of the id is its kind: 0x26000010 has kind 0x26 and is refused, 0x02000001 has kind
// 2 and passes.
bool candidate_kind_byte(uint32_t id) {
    const uint32_t kind = id >> 24;
    return kind != 0x00 && kind != 0x01 && kind != 0x26 && kind != 0x29 && kind != 0x2A;
}

// The row's rate when it is taken, else 0.
double taken_rate(const info::droppedinf_t& row, int32_t kind, int32_t floor) {
    const uint32_t id = row.id();
    if ((id & 0x80000000u) != 0 || !candidate_kind_byte(id)) return 0.0;
    const double rate = data::rate_by_floor(row, floor);
    // Written as a negated comparison so that a NaN rate is refused along with zero and negative
    // ones.
    if (!(rate > 0.0)) return 0.0;
    const info::unitinf_t record = info::find_unitinf(static_cast<int32_t>(id));
    if (!record || record.type() < 6 || record.type() > 11 || record.group() != kind) return 0.0;
    return rate;
}

// Both sums grow by the same rate: rows of 2.5 and 1.5 add 4 to the list's total and 4 to the
// caller's, which can run on across several lists.
void take(weighted_list_t<int32_t>& list, double& total, double rate, uint32_t id) {
    list.rows.push_back({rate, static_cast<int32_t>(id)});
    list.total += rate;
    total += rate;
}

void rain_remove(system_t& system, unit::unit_t& unit) {
    // This reference keeps the unit alive while the erase drops the floor's pointer to it; it
    // lasts only until this function returns.
    const std::shared_ptr<unit::unit_t> keep = std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
    (void)unit.set_hp(0.0, false);
    units_of(system).erase(static_cast<int32_t>(unit.id()));
}

}  // namespace

// Both lists come from one fold of the kind's passives, so they differ in kNpcHugCondition alone.
// The shorter list is passed as the state before and the full one as the state after;
// hide_npc_conditions passes them the other way round. A unit whose kind lacks the condition gets
// no report and the answer false.
bool reveal_npc_conditions(act::order_list_t& orders, unit::unit_t& unit) {
    if (!unit.kind_has_id(kNpcHugCondition)) return false;
    const std::vector<uint32_t> all = unit.fold_kind_passives();
    on_conditions_changed_to_orders(orders, unit, without_hug(all), all, {kNpcHugCondition}, nullptr);
    return true;
}

bool hide_npc_conditions(act::action_t& action, unit::unit_t& unit) {
    if (!unit.kind_has_id(kNpcHugCondition)) return false;
    const std::vector<uint32_t> all = unit.fold_kind_passives();
    const CL_TIMING timing = 0;
    on_conditions_changed_default(action, unit, all, without_hug(all), {kNpcHugCondition}, false, timing);
    return true;
}

// Nothing is erased: able units move to the front in their old order, and the iterator marks the
// first of the rest, where null pointers also land. Able A, null, able B becomes A, B, null with
// the iterator on the null.
unit_list_t::iterator s_summon_keep_able(unit_list_t& units) {
    return std::stable_partition(units.begin(), units.end(),
                                 [](const std::shared_ptr<unit::unit_t>& u) { return u && valet_able(*u); });
}

// Looks only at the front entry and leaves it in the list. The answer is 0 for an empty list, -1
// when the entry has no unit record or the record lacks bit 0x04 of byte 73, and 1 otherwise, even
// if store is empty.
int32_t s_summon_valet_skill(data::skill_list_t& list, const std::function<void(data::skill_list_item_t&)>& store) {
    if (list.empty()) return 0;
    data::skill_list_item_t& entry = list.front();
    const info::unitinf_t record = info::find_unitinf(entry.entry.skill_id());
    if (!record || !(rec_u8(record, 73) & 0x04)) return -1;
    if (store) store(entry);
    return 1;
}

void unit_kind_candidates(int32_t kind, int32_t floor, int32_t difficulty, weighted_list_t<int32_t>& list,
                          double& total) {
    std::set<uint32_t> considered;
    const uint8_t bit = info::dropped_mode_bit();
    if (bit != 0)
        for (const info::droppedinf_t row : info::dropped_table_by_difficulty(difficulty).records()) {
            if ((row.mode_flags() & bit) == 0) continue;
            // The id is noted before its rate is known, so a difficulty row overrides the mode
            // table even when it is not taken itself: with a rate of 0 here, the same id at rate 3
            // below is skipped. Rows without the mode bit are not noted and leave the mode table's
            // row in force.
            considered.insert(row.id());
            if (const double rate = taken_rate(row, kind, floor); rate > 0.0) take(list, total, rate, row.id());
        }
    for (const info::droppedinf_t row : info::dropped_table_by_mode().records()) {
        if (considered.count(row.id())) continue;
        if (const double rate = taken_rate(row, kind, floor); rate > 0.0) take(list, total, rate, row.id());
    }
}

void push_trap_message(act::action_t* act, int32_t text, const unit::unit_t* unit) {
    // Text 0 stands for no message.
    if (!act || text == 0) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    if (unit) unit::tagged_unit_name(m, *unit);
    (void)act->push_show_log5(btText::narrow_text(m));
}

void trap_message_fr(act::action_t* act, const unit::unit_t* unit, int32_t text, const trap_place_fn& place) {
    const std::shared_ptr<void> group = std::make_shared<int32_t>(0);
    // The callback runs before the message is pushed, and each call hands it a newly made group
    // object.
    if (place) place(group);
    push_trap_message(act, text, unit);
}

void trap_message_eff(lower_index_t& lowers, act::action_t* act, const unit::unit_t* unit, int32_t text,
                      const trap_object_fn& place) {
    const std::shared_ptr<void> group = std::make_shared<int32_t>(0);
    if (place)
        if (std::shared_ptr<unit::lower_t> object = place(group)) (void)lowers.insert(std::move(object));
    push_trap_message(act, text, unit);
}

std::unique_ptr<move_record_t> make_move_record(const move_record_init_t& init) {
    auto record = std::make_unique<move_record_t>();
    record->a = init.a;
    record->b = init.b;
    record->c = init.c;
    record->value = init.value;
    record->unit = init.unit;
    // The record's array must be at least as long as the one in init, since the copy is bounded by
    // the source only.
    std::copy(std::begin(init.w), std::end(init.w), std::begin(record->w));
    record->from = init.from;
    record->to = init.to;
    record->e = init.e;
    record->f = init.f;
    record->g = init.g;
    // flag and negated are kept as opposites: a true flag gives 1 and 0, a false one 0 and 1.
    record->flag = init.flag ? 1 : 0;
    record->negated = init.flag ? 0 : 1;
    record->last = init.last;
    return record;
}

std::unique_ptr<drop_entry_t> make_drop_entry(int32_t value, const std::weak_ptr<unit::unit_t>& unit) {
    auto entry = std::make_unique<drop_entry_t>();
    entry->value = value;
    // An expired pointer locks to null, so the entry is still made but without a unit.
    entry->unit = unit.lock();
    return entry;
}

std::shared_ptr<drop_entry_t> make_drop_entry_b(int32_t value, const std::weak_ptr<unit::unit_t>& unit) {
    return std::shared_ptr<drop_entry_t>(make_drop_entry(value, unit));
}

void rain_unit_leave(act::action_t& act, system_t& system, const unit_list_t& units, const rain_leave_fn& leave) {
    for (const auto& unit : units) {
        // With no leave test every non-null unit in the list is removed.
        if (!unit || (leave && !leave(*unit))) continue;
        rain_unit_remove(act, system, *unit);
    }
}

void rain_unit_leave_b(act::order_list_t& orders, system_t& system, const unit_list_t& units,
                       const rain_leave_fn& leave) {
    for (const auto& unit : units) {
        if (!unit || (leave && !leave(*unit))) continue;
        rain_remove(system, *unit);
        auto erase = std::make_shared<act::del_unit_actor_t>();
        // The list's own pointer keeps the unit alive after its removal from the floor, so the id
        // can still be read here.
        erase->unit_id = unit->id();
        orders.push_back(std::move(erase));
    }
}

void rain_unit_remove(act::action_t& act, system_t& system, unit::unit_t& unit) {
    rain_remove(system, unit);
    (void)act.push_erase_actors({unit.id()});
}

}  // namespace dunvel::battle::logic
