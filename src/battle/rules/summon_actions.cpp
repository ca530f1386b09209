/*
 * Carries out the skills that bring units onto the floor or send valets away. The valet skills
 * work in before_compute: they empty the target list, dismiss or replace the valets present and
 * add each newcomer through summon_valet. The enemy skills work in apply behind one shared guard:
 * they choose kinds and cells, have the spawner make the units and pass them to present_new_units,
 * whose answer decides the "called" line. Several random choices draw from a copy of a kept
 * generator that itself moves one step. The usage tests at the end answer 0 to allow a skill and 2
 * to refuse it.
 */
#include "battle/rules/summon_actions.h"

#include "battle/floor/conditional_passives.h"
#include "battle/system/system_turn.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/enemy_unit.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/floor/valet_unit.h"
#include "battle/rules/capture_rules.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/departure_rules.h"
#include "battle/rules/new_units.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/bt_param.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/random_helpers.h"
#include "data/sections.h"
#include "data/skill_tables.h"
#include "data/valets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kSummonQuietText = 236;
constexpr int32_t kSummonDismissText = 233;
constexpr int32_t kSummonCalledText = 89;
constexpr int32_t kSummonHeaderRecord = INT32_MIN;  // the floor table's header row
constexpr info::passive kSummonKeepsLevel{134};
constexpr float kSummonTwoPi = 6.2831855f;
constexpr float kSummonQuarterTurn = 1.5707964f;

bool summon_quiet_floor() { return data::dungeon_state().dungeon_flag != 0; }

// Hands out the run's body for changing and clears blob_valid each time. y_summon_usable only
// reads the body, so it calls parsed() directly and leaves the flag alone. The answer is null when
// there is no body.
data::dungeon_body_t* summon_run_body() {
    data::dungeon_data_t& record = data::dungeon_data();
    data::dungeon_body_t* body = record.parsed();
    if (body) record.blob_valid = 0;
    return body;
}

// A copy of the run's summon state to draw from; the kept state moves one step.
rng32_t summon_state_draws(data::dungeon_body_t& body) {
    // Copied before the step, so the draws start from the state as it stood. However many draws
    // the caller makes, the kept state moves on by exactly one.
    rng32_t copy = body.summon;
    (void)body.summon.next();
    return copy;
}

// A copy of the controller's state to draw from; the kept state moves one step.
rng64_t summon_controller_draws(ai_t& ai) {
    // Same scheme for a controller: a choice that needs one draw and one that needs twenty both
    // cost the kept state a single step.
    rng64_t copy = ai.rng;
    (void)ai.rng.next();
    return copy;
}

// Walks up from index 1 and swaps each item with the one at a drawn index. A list of zero or one
// items takes no draw, so the generator is left as it was.
template <class T> void summon_shuffle64(rng64_t& generator, std::vector<T>& items) {
    for (size_t i = 1; i < items.size(); ++i) {
        const auto j = static_cast<size_t>(data::uniform_index(generator, 0, static_cast<int32_t>(i)));
        if (j != i) std::swap(items[i], items[j]);
    }
}

template <class T> void summon_shuffle_with(rng32_t& generator, std::vector<T>& items) {
    shuffle32(generator, items.data(), items.data() + items.size(), [](T& a, T& b) { std::swap(a, b); });
}

void summon_quiet_line(act::action_t& act, int32_t valet_id) {
    btText::message_t m;
    btText::begin_message(m, kSummonQuietText, 0);
    btText::fill_kind_text(m, valet_id);
    (void)act.push_show_log5(btText::narrow_text(m));
}

[[nodiscard]] bool summon_is_valet(const unit::unit_t& unit) { return dynamic_cast<const unit::valet_unit_t*>(&unit) != nullptr; }

// Either the unit's record or a passive can grant this. s_summon_t tests the record bit alone for
// the valet it is about to call, because no unit exists yet to ask for passives.
[[nodiscard]] bool summon_keeps_level(const unit::unit_t& unit) {
    return (rec_u8(unit.info(), 73) & 0x04) != 0 || unit.has_passive(kSummonKeepsLevel);
}

// Units with this bit cannot be the target of an enemy summon, are left out of the population
// counts and give z_summon_t no cells.
[[nodiscard]] bool summon_marked_object(const info::unitinf_t& info) { return (rec_u8(info, 70) & 0x02) != 0; }

// The guard of the enemy summons.
[[nodiscard]] bool summon_may_call(const act::subject_t& subject, const actor_state_t& target) {
    // The raw pointer is tested before the arrow operator is used, since that operator returns it
    // unchecked.
    return subject.level >= 2 && target.raw && target->hp() >= 1.0 && !summon_marked_object(target->info());
}

horizontal_t<float> summon_centre_of(const unit::rect_t& area) {
    return h_rect_center(h_rect_t<int>{area.x0, area.z0, area.x1, area.z1});
}

// The direction of the vector from one point to another (-1 when it has none).
int32_t summon_direction_towards(horizontal_t<float> from, horizontal_t<float> to) {
    const float dx = to.x - from.x;
    const float dz = to.y - from.y;
    // atan2 still returns an angle for two zeros, which would pass for a real direction; the
    // callers rely on a negative answer to pick their own default.
    if (dx == 0.0f && dz == 0.0f) return -1;
    // The quarter turn puts angle 0 on negative z: (0, -1) has an atan2 of minus a quarter turn
    // and becomes 0, while (1, 0) becomes a quarter turn.
    return stratum::angle_to_dir(std::atan2(dz, dx) + kSummonQuarterTurn);
}

placement_request_t summon_placement_for(const info::unitinf_t& kind, system_t& system) {
    return placement_request_t{false, kind.type(), unit::info_size(kind), kind.id(), &system};
}

// The living enemies that count against a population: enemy byte with any of
// `bits`, not a marked object.
int32_t summon_living_enemies(system_t& system, uint8_t bits) {
    // The caller's bits choose who counts: 0x01 takes enemies with bit 0, 0xFF takes every unit
    // whose enemy byte is not zero. A unit with 0.5 hit points left is not counted as living.
    int32_t n = 0;
    for (const auto& [id, unit] : units_of(system))
        if (unit && (unit->enemy_byte() & bits) && !summon_marked_object(unit->info()) && unit->hp() >= 1.0) ++n;
    return n;
}

std::vector<std::shared_ptr<unit::unit_t>> summon_party_anchors(system_t& system) {
    std::vector<std::shared_ptr<unit::unit_t>> anchors;
    const std::shared_ptr<unit::unit_t> player = party_of(system).current_player_unit();
    // The player comes first and is skipped in the chain below, so it is listed once. The order
    // matters to e_summon_t, which faces the first anchor that yields a direction.
    if (player) anchors.push_back(player);
    party_of(system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if (member && member != player && summon_is_valet(*member)) anchors.push_back(member);
        return true;
    });
    return anchors;
}

void summon_called_line(act::action_t& act) {
    btText::message_t m;
    btText::begin_message(m, kSummonCalledText, 0);
    (void)act.push_show_log4(btText::narrow_text(m));
}

// The discard that lets the new enemies' actors fade in at the anchor.
void summon_release_when_shown(act::action_t& act, const std::shared_ptr<void>& counter) {
    (void)act.push_suborder(act::make_discard_object3(std::shared_ptr<unit::object_t>(counter, nullptr)));
}

weighted_list_t<int32_t> summon_weighted_ids(const btParam::rows_t& rows) {
    weighted_list_t<int32_t> list;
    for (const btParam::row_t& row : rows.rows) {
        list.rows.push_back({row.weight, row.id});
        // The total has to match the rows it travels with: weights 3 and 5 give 8.
        list.total += row.weight;
    }
    return list;
}

size_t summon_deliverable_count(const kdl::node_t& record) {
    const kdl::node_t* v = kdl::map_find(record, string_t("deliverable"));
    const kdl::node_t::list_t* list = v ? v->list() : nullptr;
    // A missing key and a value that is not a list both count as 0, which makes the caller skip
    // its draws.
    return list ? list->size() : 0;
}

// The offset is in bytes, so neighbouring parameters lie 4 apart.
int32_t summon_param(const info::skillinf_t& record, size_t at) { return rec_i32(record, at); }

}  // namespace

// ---- Valets ------------------------------------------------------------------------

std::vector<std::shared_ptr<unit::unit_t>> present_valets(party_t& party) {
    std::vector<std::shared_ptr<unit::unit_t>> valets = party.collect_units(false);
    // Dropping the null entries here is what lets s_summon_t dereference the valets without
    // testing them.
    std::erase_if(valets, [](const std::shared_ptr<unit::unit_t>& u) { return !u || !summon_is_valet(*u); });
    return valets;
}

// Spawns one valet, adds its state to the command's targets, then queues the release of the spawn
// counter, the cockpit entry and the entry message, in that order. A failed spawn returns null
// before anything is added or queued.
std::shared_ptr<unit::unit_t> summon_valet(system_t& system, act::action_t& act, exec_locals_t& locals,
                                           int32_t valet_id, int32_t placement_value, const unit::rect_t* area,
                                           const cell_t* cell, int32_t form, int32_t argument,
                                           actor_state_t** state_out) {
    const spawned_valet_t spawned = spawn_valet(system, valet_id, placement_value, area, cell, argument);
    if (!spawned.unit) return nullptr;
    unit::unit_t& unit = *spawned.unit;
    locals.targets.push_back(make_actor_state(spawned.unit));
    // Points at the state itself, not at its slot in the list, so the pointer stays good when
    // later targets make the list grow. The list still owns the state.
    if (state_out) *state_out = locals.targets.back().get();

    (void)act.push_suborder(act::make_discard_object3(std::shared_ptr<unit::object_t>(spawned.counter, nullptr)));

    auto cockpit = std::make_unique<act::add_valet_cockpit_so>();
    cockpit->first = unit.info_id();
    cockpit->hp = unit.hp();
    cockpit->max_hp = unit.max_hp();
    cockpit->unit_id = unit.id();
    // The record id, party key and spawn flag exist only on a valet unit; for another kind of unit
    // the cockpit order keeps its defaults.
    if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(&unit)) {
        cockpit->second = valet->valet_record().id;
        cockpit->value = static_cast<int32_t>(valet->party_key());
        cockpit->flag = valet->spawn_flag() != 0;
    }
    (void)act.push_suborder(std::move(cockpit));
    (void)act.push_show_log3(valet_entry_message(unit, form, argument));
    return spawned.unit;
}

// Takes its own list of pointers, so the caller's list is untouched when the entries are reset.
// Each entry keeps its unit alive while the unit is taken off the map and its last orders are
// made.
void dismiss_valets(unit_map_t& units, act::action_t& act, std::vector<std::shared_ptr<unit::unit_t>> valets,
                    bool silent) {
    for (std::shared_ptr<unit::unit_t>& entry : valets) {
        if (!entry) continue;
        unit::unit_t& unit = *entry;
        act::subject_t& subject = subject_for_unit(act, unit);
        // A level of 0 is raised to 2 and the dismissal goes on. A subject already at level 1 is
        // skipped, and that unit stays on the map.
        if (subject.level == 0) subject.level = 2;
        if (subject.level == 1) continue;
        // The grab is let go and the conditions are cleared while the unit is still on the map,
        // before the removal steps below.
        release_grab_reported(act, unit);
        (void)unit.clear_conditions();
        subject.removal = 3;
        units.erase(static_cast<int32_t>(unit.id()));
        (void)unit.set_hp(0.0, false);
        // The unit's own system may keep another map than the one passed in; it then has to leave
        // both.
        if (system_t* own = unit.system(); own && &units_of(*own) != &units) units_of(*own).erase(static_cast<int32_t>(unit.id()));
        std::vector<uint32_t> hidden{unit.id()};
        if (const std::shared_ptr<unit::hug_t> held = lock_weak_member(unit))
            if (const auto grabber = lock_weak_owner(*held)) hidden.push_back(grabber->id());
        (void)act.push_erase_actors(std::move(hidden));
        // A replacement passes silent, because the newcomer's entry message is already given the
        // replaced valet's kind id.
        if (!silent) {
            btText::message_t m;
            btText::begin_message(m, kSummonDismissText, 0);
            unit::tagged_unit_name(m, unit);
            (void)act.push_show_log3(btText::narrow_text(m));
        }
        entry.reset();
    }
}

bool summon_t::before_compute(exec_locals_t& locals) {
    // Emptied before any test, so a refused summon leaves no targets from earlier.
    locals.targets.clear();
    if (!system || !act || !actor || !use) return false;
    const int32_t chosen = use->command_value;
    // Tested before the dismissal, so that a summon refused on such a floor does not cost the
    // party the valets it has.
    if (summon_quiet_floor()) {
        summon_quiet_line(*act, chosen);
        return false;
    }
    dismiss_valets(units_of(*system), *act, present_valets(party_of(*system)), false);
    const unit::rect_t area = (*actor)->cell_area();
    const std::shared_ptr<unit::unit_t> valet =
        summon_valet(*system, *act, locals, chosen, 0, &area, nullptr, 0, 0, nullptr);
    if (!valet) return false;
    // The action's target area becomes the cells the valet really got, which need not be those
    // asked for.
    act->target_area = valet->cell_area();
    return true;
}

// Does one of two things: with a living level-keeping valet present it only sends such valets
// away; otherwise it calls a valet, which takes the place of those present. Everything the
// newcomer inherits from the old valet is read before that one is dismissed.
bool s_summon_t::before_compute(exec_locals_t& locals) {
    locals.targets.clear();
    if (!system || !act || !actor) return false;
    std::vector<std::shared_ptr<unit::unit_t>> present = present_valets(party_of(*system));
    const bool recall = std::any_of(present.begin(), present.end(), [](const std::shared_ptr<unit::unit_t>& u) {
        return u->hp() >= 1.0 && summon_keeps_level(*u);
    });
    if (recall) {
        // Filters by the level test alone, so a level-keeping valet with no hit points leaves too,
        // while the other valets stay. The action then succeeds with an empty target list.
        std::erase_if(present, [](const std::shared_ptr<unit::unit_t>& u) { return !summon_keeps_level(*u); });
        dismiss_valets(units_of(*system), *act, std::move(present), false);
        return true;
    }

    int32_t valet_id = summon_param(record, 32);
    // A parameter of -1 asks for a weighted draw from the rows kept under the record's id.
    if (valet_id == -1) {
        // Bit 23 is cleared to get the key: a record id of 0x800005 looks up 5. The detour through
        // unsigned keeps the bit operation free of sign trouble.
        const kdl::node_t& params = btParam::find(static_cast<int32_t>(static_cast<uint32_t>(record.id()) & ~0x800000u));
        weighted_list_t<int32_t> rows = summon_weighted_ids(btParam::deliverable_rows(params, 0, false));
        // Tested before the run body is fetched, so an empty list neither moves the kept generator
        // nor clears blob_valid.
        if (!rows.rows.empty())
            if (data::dungeon_body_t* body = summon_run_body()) {
                rng32_t draws = summon_state_draws(*body);
                if (const int32_t* picked = pick_weighted(draws, rows)) valet_id = *picked;
            }
    }
    if (valet_id == 0) return false;
    if (summon_quiet_floor()) {
        summon_quiet_line(*act, valet_id);
        return false;
    }

    std::optional<cell_t> cell;
    int32_t argument = 0;
    // Whoever the newcomer takes its levels from: the user, unless a valet is being replaced.
    std::shared_ptr<unit::unit_t> reference = actor->unit;
    if (!present.empty()) {
        // Only the first valet present hands down its cell, kind id and levels, though all of them
        // are dismissed below.
        const std::shared_ptr<unit::unit_t>& replaced = present.front();
        reference = replaced;
        argument = replaced->info_id();
        const unit::rect_t area = replaced->cell_area();
        cell = cell_t{area.x0, area.z0};
        if (const std::shared_ptr<unit::hug_t> hug = lock_weak_member(*replaced))
            if (const auto holder = lock_weak_owner(*hug); holder && holder->hp() >= 1.0 && replaced->hp() >= 1.0) {
                // Where the held valet would be put down now (the floor may
                // have filled since the grab began); lifted off the grid for
                // the search, so that it does not stand in its own way.
                const unit::rect_t held_area = replaced->cell_area();
                replaced->restore_area({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
                const horizontal_t<int> drop = unit::drop_cell(*replaced, unit::hug_point(*hug), *holder).first;
                // The real area goes back as soon as the search is over, before the hug and the
                // cell are updated.
                replaced->restore_area(held_area);
                // The new point is stored in the hug first and then read back through hug_point,
                // so the newcomer's cell and the hug agree.
                hug->point_x = drop.x;
                hug->point_z = drop.y;
                const horizontal_t<int> point = unit::hug_point(*hug);
                cell = cell_t{point.x, point.y};
            }
    }

    // A kind that keeps its level takes the player's or the reference's.
    const info::unitinf_t called = info::find_unitinf(valet_id);
    if (data::valet_t* roster = data::get_or_create_valet(valet_id, std::numeric_limits<int32_t>::max()).first;
        roster && called && (rec_u8(called, 73) & 0x04)) {
        data::level_state_t levels;
        const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
        const auto from_player = [&levels] {
            const data::player_record_t& pc = data::player_record().value;
            levels.level = pc.level;
            levels.best_level = pc.best_level;
            levels.exp = pc.exp;
        };
        // The first case that fits wins: the player when parameter 40 asks for it, then a valet's
        // own record, then the player as reference, and last the bare level of another unit.
        if (summon_param(record, 40) != 0 && player) {
            from_player();
        } else if (const auto* valet = dynamic_cast<const unit::valet_unit_t*>(reference.get())) {
            levels = valet->valet_record();
        } else if (reference && reference == std::static_pointer_cast<unit::unit_t>(player)) {
            from_player();
        } else if (reference) {
            // Such a unit has no experience record to copy: one of level 12 gives level 12, best
            // level 12 and no experience.
            levels.level = levels.best_level = reference->level();
            levels.exp = 0;
            levels.refresh(1);
        }
        (void)data::store_level_state(*roster, levels);
    }

    // Comes after the cell, kind id and levels were read and before the spawn. The list is passed
    // as a copy, and the reference keeps its unit alive in any case.
    dismiss_valets(units_of(*system), *act, present, true);
    actor_state_t* state = nullptr;
    const unit::rect_t area = (*actor)->cell_area();
    const std::shared_ptr<unit::unit_t> valet =
        summon_valet(*system, *act, locals, valet_id, record.id(), &area, cell ? &*cell : nullptr,
                     summon_param(record, 40) == 0 ? 1 : 2, argument, &state);
    if (!valet) return false;
    // The condition goes on after the valet has its state, because the report writes to that state
    // and needs the ids held before the change. The valet counts as both giver and receiver.
    if (const int32_t id = summon_param(record, 36); id != 0 && state)
        if (const info::conditioninf_t condition = data::conditioninf_find(id)) {
            const put_result_t put = put_condition(*valet, *valet, condition, 0, static_cast<int32_t>(0x80000000u), 0);
            report_condition_change(*act, subject_for_unit(*act, *valet), *state, condition, put.ids_before, true);
        }
    act->target_area = valet->cell_area();
    return true;
}

bool r_summon_t::before_compute(exec_locals_t& locals) {
    locals.targets.clear();
    if (!system || !act || !actor) return false;
    std::vector<int32_t> ids;
    // Leaves out excluded entries and valets already in the party, so the same valet is not called
    // twice.
    for (const summon_entry_t& entry : roster_summon_entries())
        if (!entry.excluded && !party_of(*system).unit_exists(entry.id, false)) ids.push_back(entry.id);
    data::dungeon_body_t* body = summon_run_body();
    if (!body) return false;
    // Drawn before the list is tested, so the kept generator moves a step even when no id is left
    // to call.
    rng32_t draws = summon_state_draws(*body);
    summon_shuffle_with(draws, ids);
    if (ids.empty()) return false;
    info::conditioninf_t condition;
    if (const int32_t id = summon_param(record, 36); id != 0) condition = data::conditioninf_find(id);
    body = summon_run_body();
    // While count_a is still below 1, y_summon_usable answers 0 at once when it finds this byte
    // set, unless the floor is quiet; y_summon_t clears it.
    body->switch_a = true;  // the summon byte: the run's random valets came
    const unit::rect_t area = (*actor)->cell_area();
    int32_t came = 0;
    // Counts arrivals, not attempts: with 3 wanted and one failed spawn, four ids are used up. The
    // loop also ends when the ids run out.
    while (came < summon_param(record, 32) && !ids.empty()) {
        const int32_t id = ids.back();
        ids.pop_back();
        const std::shared_ptr<unit::unit_t> valet =
            summon_valet(*system, *act, locals, id, record.id(), &area, nullptr, 0, 1, nullptr);
        // The id was already taken off the list, so a failed spawn is not tried again.
        if (!valet) continue;
        if (condition) (void)put_condition(*valet, *valet, condition, 0, summon_param(record, 40), 0);
        ++came;
    }
    return came > 0;
}

// ---- Enemies -------------------------------------------------------------------------

bool call_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!system || !act || !summon_may_call(subject, target)) return false;
    const unit::rect_t area = target->cell_area();
    // The spawner gets only the first corner of the target's area, whatever the target's size.
    const std::vector<std::shared_ptr<unit::enemy_unit_t>> made = spawner_of(*system).spawn_random_enemies(
        horizontal_t<int>{area.x0, area.z0}, target->dir(), summon_param(record, 32), true, rec_f32(record, 52));
    const std::vector<std::shared_ptr<unit::unit_t>> units(made.begin(), made.end());
    // The line follows the answer of present_new_units; the action itself reports success even
    // when no unit came.
    if (present_new_units(act, units, summon_param(record, 36) != 0, 1, true, nullptr)) summon_called_line(*act);
    if (use && use->reaction) subject.voices.push_back(13);
    return true;
}

// Turns a skill's level parameter into a level from 1 to 99. Values below 1 are relative to the
// floor: -2 on floor level 10 gives 8, and a factor of 1.5 makes that 12.
int32_t summon_level(int32_t level, int32_t floor_level, float factor) {
    // Widened to 64 bits so that adding the floor level cannot overflow.
    int64_t base = level;
    if (base < 1) base += floor_level;
    // In the default rounding mode halves go to the even number: level 5 with factor 0.5 is 2.5
    // and becomes 2.
    const double value = std::nearbyint(static_cast<double>(base) * static_cast<double>(factor));
    // Not-a-number and small values are caught here, and large ones below, before the cast, which
    // is undefined for values an int32_t cannot hold.
    if (std::isnan(value) || value < 1.0) return 1;
    return value > 99.0 ? 99 : static_cast<int32_t>(value);
}

// Chooses the kinds to call, at most as many as parameter 40 says, and moves the controller's
// serial on. Each call can therefore give another answer, so apply calls it once and keeps the
// list.
std::vector<info::unitinf_t> e_summon_t::unit_kinds() {
    std::vector<info::unitinf_t> kinds;
    if (!actor || !actor->raw || !is_npc(**actor) || !system) return kinds;
    ai_t& ai = (*actor)->ai();
    const int32_t count = std::max(summon_param(record, 40), 0);
    const int32_t selector = summon_param(record, 32);
    // Bounds the attempts, since ids without a unit record are dropped and would otherwise keep
    // the loop running: 3 wanted units allow 16 draws.
    const int32_t draws = count * 2 + 10;
    const auto keep = [&kinds](int32_t id) {
        if (const info::unitinf_t kind = info::find_unitinf(id)) kinds.push_back(kind);
    };
    const auto full = [&kinds, count] { return static_cast<int32_t>(kinds.size()) >= count; };
    if (selector > 0) {
        // A positive selector is a unit id and fills the whole list with that one kind; no draw is
        // made.
        if (const info::unitinf_t kind = info::find_unitinf(selector)) kinds.assign(static_cast<size_t>(count), kind);
    } else if (selector == -1 || selector == -2) {
        const kdl::node_t& params = btParam::find(static_cast<int32_t>(static_cast<uint32_t>(record.id()) & ~0x800000u));
        if (selector == -1) {
            // All draws of one use share a single row set, chosen by how often this controller has
            // called before.
            const size_t index = static_cast<size_t>(std::max(ai.summon_serial, 0));
            weighted_list_t<int32_t> rows = summon_weighted_ids(btParam::deliverable_rows(params, index, true));
            if (!rows.rows.empty()) {
                rng64_t copy = summon_controller_draws(ai);
                for (int32_t i = 0; i < draws && !full(); ++i)
                    if (const int32_t* id = pick_weighted_xorshift(copy, rows)) keep(*id);
            }
        } else if (const size_t entries = summon_deliverable_count(params); entries > 0) {
            rng64_t copy = summon_controller_draws(ai);
            weighted_list_t<int32_t> rows;
            for (int32_t i = 0; i < draws && !full(); ++i) {
                // Draw i uses entry i while there is one, then stays on the last: with 2 entries,
                // draw 0 uses entry 0 and every later draw entry 1. An empty entry simply costs
                // its draw.
                if (static_cast<size_t>(i) < entries)
                    rows = summon_weighted_ids(btParam::deliverable_rows(params, static_cast<size_t>(i), true));
                if (rows.rows.empty()) continue;
                if (const int32_t* id = pick_weighted_xorshift(copy, rows)) keep(*id);
            }
        }
    } else {
        race_distributer_t& races = spawner_of(*system).make_race_distributer();
        for (int32_t i = 0; i < draws && !full(); ++i) keep(static_cast<int32_t>(races.draw(gameid::RACE_ID{})));
    }
    // Moves on even when no kind was found, so the next use with selector -1 asks for the
    // following index.
    ++ai.summon_serial;
    return kinds;
}

// Calls enemies around the player and the party's valets, or on the caller's own cells when
// nothing there fits. Kinds, cells and levels are settled first; then each kind is spawned at its
// own candidate.
bool e_summon_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!system || !act || !actor || !summon_may_call(subject, target)) return false;
    const std::vector<info::unitinf_t> kinds = unit_kinds();
    if (kinds.empty()) return false;

    using candidate_t = std::array<int32_t, 3>;  // cell x, cell y, facing
    const std::vector<std::shared_ptr<unit::unit_t>> anchors = summon_party_anchors(*system);
    const int32_t d = summon_param(record, 48);
    std::vector<candidate_t> candidates;
    for (const auto& anchor : anchors) {
        const unit::rect_t a = anchor->cell_area();
        for (int32_t dir = 0; dir < 8; ++dir) {
            const horizontal_t<int> step = stratum::dir_offset(dir);
            // Two distances in eight directions give 16 candidates for each anchor. The facing
            // points back at it: a cell in direction 1 faces 5, one in direction 6 faces 2.
            for (const int32_t n : {d, d + 1})
                candidates.push_back({a.x0 + step.x * n, a.z0 + step.y * n, (dir + 4) % 8});
        }
    }
    // Sorting brings equal entries together for unique and gives the shuffle a fixed starting
    // order. A cell reached from two anchors stays twice if the facings differ.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    const info::unitinf_t& first = kinds.front();
    // Only the first kind's size and type are tested here; find_free_cell_near fits each kind on
    // its own later.
    std::erase_if(candidates, [&](const candidate_t& c) {
        return !can_place(system, horizontal_t<int>{c[0], c[1]}, 0, unit::info_size(first), first.type(), false);
    });
    const unit::rect_t own = (*actor)->cell_area();
    // Nothing fits near the party, so the caller's own cells serve as starting points, all facing
    // the first anchor that gives a direction, or 4 if none does.
    if (candidates.empty()) {
        int32_t facing = -1;
        for (const auto& anchor : anchors)
            if ((facing = summon_direction_towards(summon_centre_of(own), summon_centre_of(anchor->cell_area()))) >= 0) break;
        if (facing < 0) facing = 4;
        for (int32_t z = own.z0; z < own.z1; ++z)
            for (int32_t x = own.x0; x < own.x1; ++x) candidates.push_back({x, z, facing});
    }
    if (candidates.empty()) return false;

    if (data::dungeon_body_t* body = summon_run_body()) {
        // Draws from the body's placement generator itself, not from a copy, so every draw here
        // moves the kept state.
        shuffle_triples(body->placement, candidates.data(), candidates.data() + candidates.size());
        const std::vector<candidate_t> base = candidates;
        // Adds whole shuffled rounds until there is a cell for each kind: 5 cells for 12 kinds
        // grow to 10 and then 15.
        while (!base.empty() && candidates.size() < kinds.size()) {
            std::vector<candidate_t> copy = base;
            shuffle_triples(body->placement, copy.data(), copy.data() + copy.size());
            candidates.insert(candidates.end(), copy.begin(), copy.end());
        }
    }
    // Reached with too few cells when there was no run body to extend the list; no unit has been
    // made by then.
    if (candidates.size() < kinds.size()) return false;

    const int32_t floor_level = floor_record_of(*system) ? floor_record_of(*system)->level : 0;
    const int32_t level = summon_level(summon_param(record, 36), floor_level, rec_f32(record, 52));
    // Shared by all spawns of this call and by the discard order, which holds on to it until that
    // order is released.
    const auto counter = std::make_shared<int32_t>(0);
    std::vector<std::shared_ptr<unit::unit_t>> made;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const candidate_t& c = candidates[i];
        const std::optional<cell_t> cell =
            find_free_cell_near(cell_t{c[0], c[1]}, c[2], summon_placement_for(kinds[i], *system), 0, std::nullopt);
        // A kind without a free cell is given up, and the rest still come.
        if (!cell) continue;
        const spawn_t spawned = spawner_of(*system).add_enemy(kinds[i], horizontal_t<int>{cell->x, cell->y}, c[2],
                                                                    1, level, false, false, false, counter, true, 0);
        if (spawned.unit) made.push_back(spawned.unit);
    }
    if (!made.empty()) summon_release_when_shown(*act, counter);
    if (present_new_units(act, made, false, 1, true, counter)) summon_called_line(*act);
    return true;
}

// Lists the cells bordering an area, ordered by how far each lies from the facing direction, so
// the cell straight ahead leads. Each carries its angle and a sector number taken from that angle.
std::vector<ring_cell_t> ring_cells(const unit::rect_t& area, int32_t facing) {
    const horizontal_t<float> centre = summon_centre_of(area);
    const auto wrap = [](float a) {
        a = std::fmod(a, kSummonTwoPi);
        return a < 0.0f ? a + kSummonTwoPi : a;
    };
    // With a negative facing every key is not-a-number; such keys compare as equivalent in the
    // map, so only the first cell is kept.
    const float f = facing >= 0 ? static_cast<float>(facing) * kSummonTwoPi / 8.0f : std::numeric_limits<float>::quiet_NaN();
    std::map<float, cell_t> keyed;
    // The end bounds are exclusive, so x1 and z1 already name the cells just outside. An area of
    // one cell has 8 neighbours, one of two by two has 12.
    for (int32_t z = area.z0 - 1; z <= area.z1; ++z)
        for (int32_t x = area.x0 - 1; x <= area.x1; ++x) {
            if (x >= area.x0 && x < area.x1 && z >= area.z0 && z < area.z1) continue;
            const horizontal_t<float> c = summon_centre_of(unit::rect_t{x, z, x + 1, z + 1});
            const float a = std::atan2(c.y - centre.y, c.x - centre.x) + kSummonQuarterTurn;
            float d = wrap(a) - wrap(f);
            // Brings the difference into half a turn to either side: seven eighths of a turn
            // clockwise becomes one eighth the other way.
            if (d >= kSummonTwoPi / 2.0f) d -= kSummonTwoPi;
            if (d < -kSummonTwoPi / 2.0f) d += kSummonTwoPi;
            // Cells mirrored left and right have the same absolute angle, and emplace would drop
            // the second. The tiny nudge keeps both and puts the negative side first.
            const float key = d >= 0.0f ? std::nextafter(std::fabs(d), std::numeric_limits<float>::infinity())
                                        : std::nextafter(std::fabs(d), -std::numeric_limits<float>::infinity());
            (void)keyed.emplace(key, cell_t{x, z});
        }
    std::vector<ring_cell_t> out;
    out.reserve(keyed.size());
    // The map yields its keys in rising order. The key has lost its sign, so mirrored cells get
    // the same sector.
    for (const auto& [key, cell] : keyed) out.push_back({cell, key, std::max(stratum::angle_to_dir(key), 0)});
    return out;
}

bool y_summon_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!system || !act || !actor || !summon_may_call(subject, target)) return false;
    if (data::dungeon_body_t* body = summon_run_body()) {
        // Counted before any enemy is made: from now on y_summon_usable refuses the skill, even if
        // no unit finds a place.
        body->count_a += 1;      // the enemies called around the user
        body->switch_a = false;  // the summon byte
    }
    unit::unit_t& user = **actor;
    const int32_t count = std::max(summon_param(record, 32), 0);

    std::vector<info::unitinf_t> kinds;
    if (const info::floorinf_t header = floorinf_find(kSummonHeaderRecord)) {
        // The header row's weight columns are read as unit ids; the clamp keeps the index between
        // 0 and 15.
        const int32_t columns = std::clamp(summon_param(record, 36), 0, 16);
        for (int32_t k = 0; k < columns; ++k)
            if (const info::unitinf_t kind = info::find_unitinf(to_int32(header.group_weight(k)))) kinds.push_back(kind);
    }
    // With no usable id in the header, races are drawn instead, again with a bounded number of
    // attempts.
    if (kinds.empty()) {
        race_distributer_t& races = spawner_of(*system).make_race_distributer();
        for (int32_t i = 0; i < count * 2 + 10 && static_cast<int32_t>(kinds.size()) < count; ++i)
            if (const info::unitinf_t kind = info::find_unitinf(static_cast<int32_t>(races.draw(gameid::RACE_ID{}))))
                kinds.push_back(kind);
    }

    const std::vector<ring_cell_t> ring = ring_cells(user.cell_area(), user.dir());
    const int32_t floor_level = floor_record_of(*system) ? floor_record_of(*system)->level : 0;
    const uint8_t bits = user.enemy_byte();
    int32_t level = user.level() - level_band_lookup(floor_level,
                                                     (bits & 0x02) ? difficulty_of(*system).bands_b()
                                                                   : difficulty_of(*system).bands_a(),
                                                     0);
    if (bits & 0x0C) level -= btConfig::get_int(113, 0);
    // The subtractions above can push the level to zero or below; the spawned units get at least
    // 1.
    level = std::max(level, 1);

    std::vector<info::conditioninf_t> conditions;
    for (const size_t at : {size_t{44}, size_t{48}}) {
        const int32_t id = summon_param(record, at);
        // Both 0 and INT32_MIN stand for an empty condition slot.
        if (id == 0 || id == INT32_MIN) continue;
        if (const info::conditioninf_t condition = data::conditioninf_find(id)) conditions.push_back(condition);
    }

    std::vector<std::shared_ptr<unit::unit_t>> made;
    // The controller is asked for only after is_npc has agreed. A list of kinds that is not empty
    // also means a refilled bag has something to take.
    if (!kinds.empty() && !ring.empty() && is_npc(user)) {
        rng64_t draws = summon_controller_draws(user.ai());
        std::vector<info::unitinf_t> bag = kinds;
        summon_shuffle64(draws, bag);
        size_t next = 0;
        const horizontal_t<float> centre = summon_centre_of(user.cell_area());
        for (int32_t i = 0; i < count; ++i) {
            // Each listed kind comes up once before any repeats: two kinds and a count of 5 use
            // two full bags and one unit of a third.
            if (bag.empty()) {
                bag = kinds;
                summon_shuffle64(draws, bag);
            }
            const info::unitinf_t kind = bag.back();
            bag.pop_back();
            // After the last ring cell the walk starts over at the front; find_free_cell_near then
            // looks for room near a cell that may be taken by now.
            if (next >= ring.size()) next = 0;
            const ring_cell_t& slot = ring[next++];
            // The sector is relative to the user, so its facing is added: facing 6 and sector 3
            // give 9, which wraps to 1.
            const int32_t side = user.dir() >= 0 ? (user.dir() + slot.sector) % 8 : 0;
            const std::optional<cell_t> cell = find_free_cell_near(slot.cell, side, summon_placement_for(kind, *system), 0,
                                                                   std::nullopt);
            // The attempt is spent together with its kind and ring cell, so fewer units than asked
            // for may come.
            if (!cell) continue;
            // The newcomer looks away from the user's centre, judged by the cell it really got;
            // the -1 for no direction becomes 0 in the spawn call.
            const int32_t facing = summon_direction_towards(centre, summon_centre_of(unit::rect_t{cell->x, cell->y, cell->x + 1, cell->y + 1}));
            const spawn_t spawned =
                spawner_of(*system).add_enemy(kind, horizontal_t<int>{cell->x, cell->y}, std::max(facing, 0), 1, level,
                                          false, false, false, nullptr, true, 0);
            if (!spawned.unit) continue;
            for (const info::conditioninf_t& condition : conditions)
                (void)put_condition(*spawned.unit, *spawned.unit, condition, 0, summon_param(record, 40), 0);
            subject_for_unit(*act, *spawned.unit).level = 2;
            made.push_back(spawned.unit);
        }
    }
    if (present_new_units(act, made, true, 2, true, nullptr)) summon_called_line(*act);
    return true;
}

bool z_summon_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!system || !act || !actor || !summon_may_call(subject, target)) return false;
    // Fills the population up to parameter 36: with 6 wanted and 4 alive, 2 are called, and with
    // none missing the action fails.
    const int32_t missing = summon_param(record, 36) - summon_living_enemies(*system, 0x01);
    const info::unitinf_t kind = info::find_unitinf(summon_param(record, 32));
    if (missing <= 0 || !kind) return false;
    const int32_t level = target->level();

    // Cells near party-side units go to a, cells near units with enemy-byte bit 1 go to b. A unit
    // that is both adds to both.
    std::vector<cell_t> a, b;
    for (const auto& [id, unit] : units_of(*system)) {
        if (!unit || unit->hp() < 1.0 || summon_marked_object(unit->info())) continue;
        const bool party = unit->side_byte() != 0;
        const bool ally = (unit->enemy_byte() & 0x02) != 0;
        if (!party && !ally) continue;
        const unit::rect_t area = unit->cell_area();
        // Three cells beyond each edge: a unit of one cell covers a square of 7 by 7, its own cell
        // included.
        for (int32_t z = area.z0 - 3; z < area.z1 + 3; ++z)
            for (int32_t x = area.x0 - 3; x < area.x1 + 3; ++x) {
                if (party) a.push_back(cell_t{x, z});
                if (ally) b.push_back(cell_t{x, z});
            }
    }
    const auto by_xz = [](const cell_t& l, const cell_t& r) { return std::tie(l.x, l.y) < std::tie(r.x, r.y); };
    const auto same = [](const cell_t& l, const cell_t& r) { return l.x == r.x && l.y == r.y; };
    // unique and the binary search below both need this order, so the shuffles must come after
    // them.
    for (std::vector<cell_t>* set : {&a, &b}) {
        std::sort(set->begin(), set->end(), by_xz);
        set->erase(std::unique(set->begin(), set->end(), same), set->end());
    }
    // A cell in both lists stays in a only, so the joined list holds it once.
    std::erase_if(b, [&](const cell_t& c) { return std::binary_search(a.begin(), a.end(), c, by_xz); });

    std::vector<std::shared_ptr<unit::unit_t>> made;
    if (is_npc(**actor)) {
        rng64_t draws = summon_controller_draws((*actor)->ai());
        summon_shuffle64(draws, a);
        summon_shuffle64(draws, b);
        // Cells are taken from the back, so those of a are used first and those of b only once a
        // is spent.
        std::vector<cell_t> cells = b;
        cells.insert(cells.end(), a.begin(), a.end());
        std::vector<int32_t> facings;
        // Rounded up to whole sets of eight: 10 missing units give 16 facings, each direction
        // twice. At most one is used per unit, so the list cannot run dry.
        for (int32_t i = 0; i < 8 * ((missing + 7) / 8); ++i) facings.push_back(i % 8);
        summon_shuffle64(draws, facings);
        for (int32_t n = 0; n < missing && !cells.empty(); ++n) {
            // Tries cells until one takes the unit. A cell that fails is gone for the later units
            // as well.
            while (!cells.empty()) {
                const cell_t c = cells.back();
                cells.pop_back();
                // Tested just before each spawn, because units placed earlier in this loop may
                // have filled the cell.
                if (!can_place(system, horizontal_t<int>{c.x, c.y}, 0, unit::info_size(kind), 1, false)) continue;
                const spawn_t spawned = spawner_of(*system).add_enemy(
                    kind, horizontal_t<int>{c.x, c.y}, facings.back(), 1, level, false, false, false, nullptr, true, 0);
                if (!spawned.unit) continue;
                facings.pop_back();
                subject_for_unit(*act, *spawned.unit).level = 2;
                made.push_back(spawned.unit);
                break;
            }
        }
    }
    if (present_new_units(act, made, true, 5, true, nullptr)) summon_called_line(*act);
    return true;
}

// ---- Usage tests -----------------------------------------------------------------------

int32_t e_summon_usable(const unit::unit_t& user, const info::skillinf_t& record) {
    const int32_t cap = summon_param(record, 44);
    // The largest int32_t means no limit, and the units are not counted at all.
    if (cap == 0x7FFFFFFF) return 0;
    system_t* system = user.system();
    if (!system) return 0;
    // Only a count above the cap refuses: with a cap of 5, five living enemies still allow the
    // skill and six do not.
    return summon_living_enemies(*system, 0xFF) > cap ? 2 : 0;
}

namespace {
int32_t summon_by_chance(const unit::unit_t& user, double chance) {
    // Written as a negation so that not-a-number is refused along with zero and negative chances.
    if (!(chance > 0.0)) return 2;
    if (chance >= 1.0) return 0;
    if (!is_npc(user)) return 2;
    // Draws from the controller's own generator, not a copy, hence the const_cast: asking twice
    // moves the state twice and may give two answers.
    return data::canonical64(const_cast<unit::unit_t&>(user).ai().rng) < chance ? 0 : 2;
}
}  // namespace

int32_t y_summon_usable(const unit::unit_t& user, const info::skillinf_t& record) {
    if (summon_quiet_floor()) return 2;
    const data::dungeon_body_t* body = data::dungeon_data().parsed();
    // Tested ahead of switch_a, so a skill already used in the run is refused even when that byte
    // is set.
    if (body && body->count_a >= 1) return 2;
    if (body && body->switch_a) return 0;
    // A maximum of at least 1 keeps the division below defined.
    const double m = std::max(1.0, user.max_hp());
    const double r = user.clamp_to_hp(m) / m;
    // With a maximum of 90, 29 hit points use the chance at byte 56, 45 use the one at byte 52,
    // and 60 or more refuse the skill.
    if (r < 1.0 / 3.0) return summon_by_chance(user, rec_f32(record, 56));
    if (r < 2.0 / 3.0) return summon_by_chance(user, rec_f32(record, 52));
    return 2;
}

int32_t z_summon_usable(const unit::unit_t& user, const info::skillinf_t& record) {
    system_t* system = user.system();
    const int32_t c = system ? summon_living_enemies(*system, 0x01) : 0;
    const int32_t threshold = summon_param(record, 40);
    // With no such enemy alive the skill is allowed without a draw. Past this and the next test
    // the threshold is at least 1, so it can be divided by.
    if (c < 1) return 0;
    if (c > threshold) return 2;
    const double p52 = rec_f32(record, 52);
    const double p56 = rec_f32(record, 56);
    const double t = static_cast<double>(threshold - c) / static_cast<double>(threshold);
    // The chance runs from byte 52 at the threshold towards byte 56 as enemies get fewer: with 0.2
    // and 0.6, threshold 4 and one enemy, t is 0.75 and the chance 0.5.
    const double chance = p52 == p56 ? p52 : p52 + (p56 - p52) * t;
    if (chance >= 1.0) return 0;
    // The draw comes last, so the controller's generator moves only when the chance lies between 0
    // and 1 and the user is an NPC.
    if (chance > 0.0 && is_npc(user) && data::canonical64(const_cast<unit::unit_t&>(user).ai().rng) < chance) return 0;
    return 2;
}

}  // namespace dunvel::battle::logic
