/*
 * Gives, copies, shows and removes conditions as part of a skill or attack. The classes that add
 * take their candidates from passive rows or from the skill record and hand them to the shared add
 * functions, while copying writes into the target's table itself. A change is signalled through
 * the updated byte of an actor state, which showing the unit's conditions clears again. Random
 * draws made here come from the dungeon body's generators, or from one local spare while no body
 * exists.
 */
#include "battle/rules/condition_actions.h"

#include "battle/rules/action_callbacks.h"
#include "battle/system/system_units.h"
#include "battle/floor/unit.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/random_helpers.h"
#include "data/unit_params.h"

#include <algorithm>
#include <vector>

namespace dunvel::battle::logic {

namespace {

// Not looked up as a condition: holds_named and remove_conditions compare against it and then work
// on the whole condition table instead of one id.
constexpr uint32_t kEveryRemovable = 0x80000000u;

info::conditioninf_t condition_of(int32_t id) { return data::conditioninf_find(id); }

// The bytes are compared as zero or non-zero, so 1 and 2 are the same side while 0 and 1 are not.
bool on_same_side(const unit::unit_t& a, const unit::unit_t& b) { return (a.side_byte() != 0) == (b.side_byte() != 0); }

// A living unit without the object flag; a rule here never changes any other.
bool changeable(const actor_state_t& state) {
    return state.raw && state.raw->hp() >= 1.0 && !unit::has_object_flag(state.raw->info());
}

// The dungeon record's body, its saved copy made stale since a draw changes
// it; the generators fall back to one of their own while there is none.
data::dungeon_body_t* dungeon_body_for_draw() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}
rng32_t& spare_generator() {
    static rng32_t g;
    return g;
}
// A chance roll about the target: enemies and the others draw from their own generator.
bool roll_about_target(const unit::unit_t& target, double p) {
    data::dungeon_body_t* body = dungeon_body_for_draw();
    if (!body) return data::roll_chance(spare_generator(), p);
    return data::roll_chance_pick(body->chance, p, target.enemy_byte() != 0);
}
rng32_t& duration_stream() {
    data::dungeon_body_t* body = dungeon_body_for_draw();
    return body ? body->duration_shuffle : spare_generator();
}

// Whether the unit holds the condition a removal names: for the catch-all,
// any condition whose granting row is marked removable.
bool holds_named(const unit::unit_t& unit, uint32_t id) {
    if (id != kEveryRemovable) return unit.kind_has_id(id);
    const data::condition_table_t* table = unit.condition_passives();
    if (!table) return false;
    return std::any_of(table->begin(), table->end(), [](const auto& entry) {
        return entry.second.row && (entry.second.row.passive_flags() & 1) != 0;
    });
}

// The bit of a condition record's byte 51 that lets it pass between these two units. The copy and
// its target verdict both use it, so they agree on what can be copied.
uint8_t copy_flag(const unit::unit_t& from, const unit::unit_t& to) { return on_same_side(from, to) ? 0x20 : 0x40; }

}  // namespace

void show_unit_conditions(act::action_t& act, actor_state_t& state) {
    state.updated = 0;
    if (!state.raw) return;
    auto so = std::make_unique<act::actor_condition_so>();
    so->unit_id = state.raw->id();
    so->granted = state.raw->passive_ids();
    std::sort(so->granted.begin(), so->granted.end());
    so->kinds = state.raw->sorted_ids();
    (void)act.push_suborder(std::move(so));
}

// ---- inflict_t ----------------------------------------------------------------------

void inflict_t::take(const info::passiveinf_t& row) {
    inflicted.condition = static_cast<uint32_t>(row.target_id());
    inflicted.modifier = rec_i32(row, 20);
    inflicted.words[0] = rec_i32(row, 24);
    inflicted.words[1] = rec_i32(row, 28);
    inflicted.rates = {rec_f32(row, 32), rec_f32(row, 36), rec_f32(row, 40)};
}

bool inflict_t::before_compute(exec_locals_t&) {
    if (!actor || !actor->raw || !actor->raw->has_passive(info::passive{62})) return true;
    // Taken aside first: an addition changes the tables the query walks.
    const data::passive_counts_t entries = actor->raw->passives_of_kind(info::passive{62});
    // Each row is tried once, its count unused, and a success does not end the walk, so the actor
    // can gain several conditions here.
    for (const auto& [row, count] : entries) {
        const info::conditioninf_t condition = condition_of(row.target_id());
        if (!can_receive_condition(*this, *actor, condition)) continue;
        take(row);
        if (try_add_condition(*actor, condition, false) && act) {
            (void)add_condition_default(*this, act->user, *actor, condition, kTableDuration, 0, false);
            actor->updated = 1;
        }
    }
    return true;
}

bool inflict_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !changeable(target) || (use && use->reaction) || !actor || !actor->raw) return false;
    data::passive_counts_t entries;
    bool from_item = false;
    if (common && use) {
        const std::shared_ptr<data::item_t> item = use->item_copy ? use->item_copy : use->item_object.lock();
        if (item && (item->type() == 6 || item->type() == 7)) {
            entries = data::item_passive_counts(*item, info::passive{2}, actor->raw->info_id(), false);
            // Set even if the item grants nothing of kind 2, so the actor's own passives are then
            // not used in its place.
            from_item = true;
        }
    }
    if (!from_item) entries = actor->raw->passives_of_kind(info::passive{2});
    bool added = false;
    for (const auto& [row, count] : entries) {
        take(row);
        const info::conditioninf_t condition = condition_of(row.target_id());
        if (!can_receive_condition(*this, target, condition)) continue;
        // A condition with a non-zero word at byte 16 is dropped when the target blocks added
        // effects; rows after it still get their turn.
        if (rec_u32(condition, 16) != 0 && blocks_added_effects(*this, target) != 0) continue;
        // The count is a number of tries, not of conditions: a row held three times is tried up to
        // three times and stops at the first success. That success ends the outer walk too, so one
        // call adds at most one condition.
        for (int32_t i = 0; i < count && !added; ++i)
            added = try_add_condition(target, condition, false) &&
                    add_condition_default(*this, subject, target, condition, kTableDuration, rec_i32(row, 20), true);
        if (added) break;
    }
    if (added && rec_i32(record, 32) != 0) target.updated = 1;
    return added;
}

int32_t inflict_t::rate_verdict(actor_state_t& target, const info::conditioninf_t&) {
    const double rate = inflicted.rates[static_cast<size_t>(std::clamp(target.side, 0, 2))];
    // Rates from 100 up answer 1, and those from 1 to below 100 answer 0 without a roll here. A
    // rate of 0.4 is rolled about the target and gives 0 on success, -1 on failure; zero, a
    // negative rate, or a fractional rate without a unit gives -1.
    if (rate >= 100.0) return 1;
    if (rate >= 1.0) return 0;
    if (rate > 0.0 && target.raw && roll_about_target(*target.raw, rate)) return 0;
    return -1;
}

// ---- greed_t ------------------------------------------------------------------------

bool greed_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !changeable(target) || (use && use->reaction)) return false;
    if (!target.raw->has_passive(info::passive{78})) return false;
    std::vector<info::conditioninf_t> conditions;
    // Unknown ids drop out before the shuffle, while an id listed twice keeps two places in the
    // draw.
    for (const size_t at : {size_t{36}, size_t{40}, size_t{44}})
        if (const info::conditioninf_t c = condition_of(rec_i32(record, at))) conditions.push_back(c);
    shuffle32(duration_stream(), conditions.data(), conditions.data() + conditions.size(),
              [](info::conditioninf_t& a, info::conditioninf_t& b) { std::swap(a, b); });
    // The shuffled order is the choice: the first condition that takes ends the walk, and a
    // refused one passes the chance to the next.
    for (const info::conditioninf_t& condition : conditions)
        if (add_condition_default(*this, subject, target, condition, rec_i32(record, 32), 0, true)) {
            target.updated = 1;
            return true;
        }
    return false;
}

// ---- bad_condition_t and hug_condition_t -----------------------------------------------

void bad_condition_t::react(actor_state_t& state) {
    if (!act || !state.raw || state.bad_condition_count == 0) return;
    unit::unit_t& unit = *state.raw;
    const info::passive reacting{0x72};
    if (!unit.has_passive(reacting)) return;
    btText::message_t m;
    btText::begin_message(m, state.bad_condition_count == 1 ? 212 : 213, 0);
    unit::tagged_unit_name(m, unit);
    btText::fill_text_plain(m, static_cast<int32_t>(state.bad_condition_min));
    const string_t line = btText::narrow_text(m);
    act::subject_t& subject = subject_for_unit(*act, unit);
    // The line goes with the first condition that takes; the holder lets go of it then.
    std::shared_ptr<void> held = std::make_shared<string_t>(line);
    const hug_begin_fn begin = [&](const info::conditioninf_t& condition, int32_t modifier) {
        const string_t text = held ? *static_cast<const string_t*>(held.get()) : string_t{};
        return add_condition(*this, subject, state, condition, modifier, kTableDuration, 0, true, {}, text).added != 0;
    };
    bool any = false;
    const condition_passive_apply apply{begin, any, held};
    // Taken aside first: an addition changes the tables a walk would read.
    for (const auto& [row, count] : unit.passives_of_kind(reacting)) (void)apply(row);
    // Shown once after the rows are done, and not at all if none took.
    if (any) show_unit_conditions(*act, state);
}

void bad_condition_t::after_compute(exec_locals_t& locals, int32_t) {
    if (actor) react(*actor);
    // The size is read again on each pass and elements are reached by index, so a target appended
    // during a reaction would not invalidate the walk.
    for (size_t i = 0; i < locals.targets.size(); ++i)
        if (locals.targets[i]) react(*locals.targets[i]);
}

void hug_condition_t::after_compute(exec_locals_t&, int32_t) {
    // Works on the actor alone, and only when hug_made is set. The scheme is that of
    // bad_condition_t::react, but the subject's level goes to the apply helper and no log line is
    // passed.
    if (!act || !actor || !actor->raw || !actor->hug_made) return;
    unit::unit_t& unit = *actor->raw;
    const info::passive reacting{0x78};
    if (!unit.has_passive(reacting)) return;
    act::subject_t& subject = subject_for_unit(*act, unit);
    const hug_begin_fn begin = [&](const info::conditioninf_t& condition, int32_t modifier) {
        return add_condition(*this, subject, *actor, condition, modifier, kTableDuration, 0, true, {}, {}).added != 0;
    };
    bool any = false;
    const hug_passive_apply apply{begin, subject.level, any};
    // Taken aside first: an addition changes the tables a walk would read.
    for (const auto& [row, count] : unit.passives_of_kind(reacting)) (void)apply(row);
    if (any) show_unit_conditions(*act, *actor);
}

// ---- copy_conditions_t and balloon_t ---------------------------------------------------

bool copy_conditions_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !changeable(target) || (use && use->reaction)) return false;
    if (!actor || !actor->raw || actor->raw == target.raw) return false;
    const unit::unit_t& from = *actor->raw;
    unit::unit_t& to = *target.raw;
    const data::condition_table_t* source = from.condition_passives();
    data::condition_table_t* table = to.condition_passives_mut();
    // A missing table counts as applied with nothing to copy, unlike the refusals above.
    if (!source || !table) return true;
    const uint8_t flag = copy_flag(from, to);
    std::vector<data::held_condition_t> copies;
    for (const auto& [kind, held] : *source)
        if (held.condition && (rec_u8(held.condition, 51) & flag)) copies.push_back(held);
    if (copies.empty()) return true;
    // Folded before the first insertion, since the reports need the state the target had; taken
    // later it would already contain the copies.
    const std::vector<uint32_t> before = to.fold_kind_passives();
    // Inserted directly: can_receive_condition and a rate verdict are not asked here. The copies
    // are all in before the first report, so each report meets the finished table.
    for (const data::held_condition_t& held : copies) data::insert_condition(*table, held);
    if (act)
        for (const data::held_condition_t& held : copies)
            report_condition_change(*act, subject, target, held.condition, before, true);
    return true;
}

bool balloon_t::apply(act::subject_t&, actor_state_t& target) {
    // No level, HP or reaction check comes first, as the action changes no condition and merely
    // shows. Without an act there is nowhere to record the order, and the answer is still true.
    if (!act) return true;
    show_unit_conditions(*act, target);
    if (rec_i32(record, 32) != 0 && actor) show_unit_conditions(*act, *actor);
    return true;
}

// ---- refresh_t ----------------------------------------------------------------------

bool refresh_t::remove_conditions(actor_state_t& state, bool show) {
    if (!state.raw) return false;
    unit::unit_t& unit = *state.raw;
    // Must precede the removal; it is the earlier side of the change report.
    const std::vector<uint32_t> before = unit.fold_kind_passives();
    const uint32_t id = rec_u32(record, 32);
    bool removed = false;
    if (id == kEveryRemovable) {
        if (data::condition_table_t* table = unit.condition_passives_mut())
            removed = !data::purge_passives(*table).empty();
    } else {
        removed = unit.erase_condition(id).changed;
    }
    if (!removed) return false;
    // Set before the showing: with show and an act the mark is cleared again at the end, otherwise
    // it stays for a later reader.
    state.updated = 1;
    conditions_change_t change;
    change.act = act;
    change.unit = &unit;
    change.before = before;
    change.current = unit.fold_kind_passives();
    on_conditions_changed_default(change);
    if (show && act) show_unit_conditions(*act, state);
    return true;
}

bool refresh_t::apply(act::subject_t& subject, actor_state_t& target) {
    // A floor-wide record is left to after_compute; handling it here too would repeat the removal
    // for the hit targets.
    if (rec_i32(record, 36) != 0 || rec_i32(record, 40) != 0) return false;
    if (subject.level < 2 || !changeable(target)) return false;
    (void)remove_conditions(target, false);
    return true;
}

void refresh_t::after_compute(exec_locals_t& locals, int32_t) {
    const bool allies = rec_i32(record, 36) != 0, others = rec_i32(record, 40) != 0;
    if ((!allies && !others) || !system || !actor || !actor->raw) return;
    const uint32_t id = rec_u32(record, 32);
    // Taken aside: the reports may change the map the walk would stand on.
    std::vector<std::shared_ptr<unit::unit_t>> units;
    units.reserve(units_of(*system).size());
    for (const auto& [key, unit] : units_of(*system)) units.push_back(unit);
    for (const std::shared_ptr<unit::unit_t>& unit : units) {
        // An object-flagged unit is passed over like a dead one; the units
        // after it are still swept.
        if (!unit || unit->hp() < 1.0 || unit::has_object_flag(unit->info())) continue;
        if (!holds_named(*unit, id)) continue;
        // With both words set the side does not matter and this test is skipped. With 36 set and
        // 40 zero, a unit of the actor's side passes and one of the other side is left out; the
        // actor counts as its own side.
        if (allies != others) {
            const bool ally = on_same_side(*actor->raw, *unit);
            if (ally ? !allies : !others) continue;
        }
        // A unit that is already a target keeps its state, so its updated byte is not split over
        // two; another unit gets a new state owned by the target list.
        actor_state_t* state = nullptr;
        for (const auto& s : locals.targets)
            if (s && s->raw && s->raw->id() == unit->id()) state = s.get();
        if (!state) {
            locals.targets.push_back(make_actor_state(unit));
            state = locals.targets.back().get();
        }
        (void)remove_conditions(*state, true);
    }
}

// ---- Verdicts -----------------------------------------------------------------------

int32_t refresh_target_verdict(const unit::unit_t&, const unit::unit_t& target, const info::skillinf_t& record) {
    if (rec_i32(record, 36) != 0 || rec_i32(record, 40) != 0 || target.is_object_like()) return 2;
    return holds_named(target, rec_u32(record, 32)) ? 0 : 2;
}

int32_t copy_conditions_target_verdict(const unit::unit_t& user, const unit::unit_t& target,
                                       const info::skillinf_t&) {
    const data::condition_table_t* table = user.condition_passives();
    if (!table) return 2;
    const uint8_t flag = copy_flag(user, target);
    // Looks for a copyable kind the target lacks. This is narrower than the copy itself, which
    // also inserts kinds the target already holds; when none is missing the skill is to be
    // avoided.
    for (const auto& [kind, held] : *table)
        if (held.condition && (rec_u8(held.condition, 51) & flag) && !target.kind_has_id(held.id)) return 0;
    return 2;
}

}  // namespace dunvel::battle::logic
