/*
 * Builds the use record in its several forms and the snapshot of a unit that one command works on.
 * A snapshot reads its figures from the unit once, in the constructor; afterwards only apply_hp
 * renews one of them, the hit-point cap. Later changes to the unit's parameters or side therefore
 * do not reach a snapshot already made.
 */
#include "battle/rules/rule_state.h"

#include "battle/exec/rule_executor.h"
#include "battle/floor/unit.h"

namespace dunvel::battle::logic {

use_t::use_t(info::skillinf_t skill, int32_t command_value, int32_t skill_argument, std::weak_ptr<unit::unit_t> target,
             bool named_source)
    : skill(skill), named_source(named_source), skill_argument(skill_argument), target_unit(std::move(target)),
      command_value(command_value) {}

use_t::use_t(info::skillinf_t skill, int32_t source_id, int32_t source_value, bool target_tests)
    : skill(skill), source_id(source_id), source_value(source_value), target_tests(target_tests) {}

// The item itself is held weakly and the copy strongly, so the copied values outlive the item. A
// null item gives id 0 and no copy.
use_t::use_t(const std::shared_ptr<data::item_t>& item, info::skillinf_t skill, info::skillinf_t override_record,
             std::shared_ptr<void> holder)
    : skill(skill), skill_override(override_record), item_id(item ? item->id : 0), item_object(item),
      item_copy(item ? std::make_shared<data::item_t>(item_use_copy(*item)) : nullptr), holder(std::move(holder)) {}

use_t::use_t(int32_t target_cell, info::skillinf_t item_record, int32_t command_value)
    : skill(item_record), item_id(item_record ? item_record.id() : 0), target_cell(target_cell),
      command_value(command_value) {}

use_t::use_t(const std::shared_ptr<data::item_t>& item, info::skillinf_t skill, int32_t command_value)
    : skill(skill), item_id(item ? item->id : 0), item_object(item), command_value(command_value) {}

use_t::~use_t() = default;

data::item_t item_use_copy(const data::item_t& item) {
    // Start from a cleared record: without bit 0 only half of the appended
    // values are taken, and the other half must not be left undefined.
    data::item_t copy;
    copy.id = item.id;
    copy.info = item.info;
    copy.flags = item.flags;
    copy.count_or_owner = item.count_or_owner;
    copy.level = item.level;
    if (item.flags & 1u) copy.append = item.append;
    return copy;
}

int32_t side_index(const unit::unit_t& unit) {
    const uint8_t enemy = unit.enemy_byte();
    // Bit 1 is tested first because it outranks the rest: 0x03 gives 2, while 0x01 or 0x04 gives
    // 1.
    if (enemy & 0x02) return 2;
    return enemy != 0 ? 1 : 0;
}

std::unique_ptr<actor_state_t> make_actor_state(std::shared_ptr<unit::unit_t> unit) {
    return std::make_unique<actor_state_t>(std::move(unit));
}

void make_actor_states(std::vector<std::unique_ptr<actor_state_t>>& states,
                       const std::vector<std::shared_ptr<unit::unit_t>>& units) {
    for (const std::shared_ptr<unit::unit_t>& u : units)
        if (u) states.push_back(make_actor_state(u));
}

actor_state_t::actor_state_t(std::shared_ptr<unit::unit_t> unit_ref) : unit(std::move(unit_ref)) {
    // Read from the member, since the parameter has already been moved from. With a null unit the
    // other fields keep their defaults and is_down answers true.
    raw = unit.get();
    if (!raw) return;
    hp_cap = raw->max_hp();
    enemy = raw->enemy_byte() != 0 ? 1 : 0;
    side = side_index(*raw);
    base_stats = raw->cached_stats();
    const data::param_block_t bonus = raw->passive_modifiers(base_stats);
    // Stores the sum and not the bonus alone: a base of 10 with a bonus of 3 is kept as 13.
    for (size_t i = 0; i < 4; ++i) passive_modifiers[i] = base_stats[i] + bonus[i];
    equipment_parameters = raw->equipment_parameters_for(base_stats);
    in_pinch = raw->in_pinch();
    blocks = raw->form_flag() != 0 || raw->is_hidden();
}

actor_state_t::~actor_state_t() = default;

double actor_state_t::hp_figure_clamped() const { return raw ? raw->clamp_to_hp(hp_cap) : 0.0; }

bool actor_state_t::is_down() const { return !raw || raw->hp() < 1.0; }

void actor_state_t::apply_hp(double value) {
    if (!raw) return;
    // The old cap limits this change; only when the unit reports true is its present maximum
    // taken, for later calls.
    if (raw->set_hp_capped(value, false, hp_cap)) hp_cap = raw->max_hp();
}

}  // namespace dunvel::battle::logic
