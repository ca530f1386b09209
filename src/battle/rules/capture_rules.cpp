/*
 * Turns enemies into valets of the party, by a capture attempt or automatically on defeat, and
 * calls party valets back. A unit is first paired with its capture row and resulting valet, then
 * screened for refusals, then counted and rolled for; a verdict of 0 means success and other
 * values choose the failure lines. Both actions join the valet through join_captured, then clear
 * the unit's conditions and set the outcome on the subject. Attempt counts, valet records and the
 * capture stream live in the run's data, so a verdict from capture_verdict can change saved state.
 */
#include "battle/rules/capture_rules.h"

#include "battle/rules/hit_tests.h"

#include "battle/exec/rule_executor.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/rules/clearance_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/step/floor_countdowns.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/passives.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "data/unit_params.h"
#include "data/valets.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <vector>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kGrabCondition = 0x24000007;
constexpr uint32_t kDarkCondition = 0x24000028;

// The fields of a capture row past its key and valet (little-endian):
// 8 sure attempt, 12 first chance, 16 last chance, 20 full-health factor,
// 24 pinch factor; 28, the automatic chance, is the row's rate().
int32_t row_i32(const info::captureinf_t& row, size_t offset) {
    // Put together byte by byte, so the result does not depend on the host's byte order or on
    // alignment.
    const auto b = row.bytes();
    return static_cast<int32_t>(uint32_t{b[offset]} | uint32_t{b[offset + 1]} << 8 | uint32_t{b[offset + 2]} << 16 |
                                uint32_t{b[offset + 3]} << 24);
}
double row_chance(const info::captureinf_t& row, size_t offset) {
    // A NaN in the row counts as a chance of 0.
    const float v = std::bit_cast<float>(row_i32(row, offset));
    return std::isnan(v) ? 0.0 : double{v};
}

// The capture state of the run record; its blob goes stale with the draw.
data::dungeon_body_t* capture_body() { return draw_body(); }

void log_group2(action_t& action, int32_t text, const unit::unit_t& unit) {
    if (!action.act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    (void)action.act->push_show_log4_b(btText::narrow_text(m));
}

void log7(action_t& action, int32_t text, const unit::unit_t& unit) {
    if (!action.act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    (void)show_log7(*action.act, btText::narrow_text(m));
}

// A lost roll (-2) logs two lines, while 1, a lost roll against a target in a pinch, falls to the
// default and logs 93 alone. A verdict of 0 also lands there when the subject's level was too low.
void report_failure(action_t& action, int32_t verdict, const unit::unit_t& unit) {
    switch (verdict) {
    case -4: log_group2(action, 251, unit); break;
    case -2:
        log_group2(action, 93, unit);
        log_group2(action, 250, unit);
        break;
    case -1: log_group2(action, 90, unit); break;
    default: log_group2(action, 93, unit); break;
    }
}

bool is_party_valet(const unit::unit_t& unit) { return (unit.side_byte() & 0x02) != 0; }

// The level cap of a joining valet: the player's level while a player
// stands on the floor.
int32_t join_cap(system_t* system) {
    if (system && party_of(*system).current_player_unit()) return data::player_record().value.level;
    // With no player on the floor the cap is INT32_MAX, in effect none.
    return INT32_MAX;
}

}  // namespace

capture_candidate_t capture_candidate(const unit::unit_t& unit) {
    if (unit.is_object_like()) return {};
    // A unit with a side needs no capture row: it stands for itself, by its own id. The row stays
    // empty, which is harmless for a party valet because capture_refusal accepts it before looking
    // at the row.
    if (unit.side_byte() != 0) return {unit.info().id(), info::captureinf_t{}, unit.info()};
    const info::captureinf_t row = data::captureinf_find(unit.origin_info().id());
    if (!row) return {};
    const int32_t valet_id = row.result_id();
    // A valet id of 0 gives an empty valet, which capture_refusal answers with -1.
    return {valet_id, row, valet_id != 0 ? info::find_unitinf(valet_id) : info::unitinf_t{}};
}

double capture_chance(const info::captureinf_t& row, int32_t attempt, double hp, double max_hp) {
    unit::hp_ratio_curve_t curve;
    // At least one level, even for a row that holds 0 or less.
    curve.levels = std::max(1, row_i32(row, 8));
    curve.first = row_chance(row, 12);
    curve.last = row_chance(row, 16);
    curve.full_factor = row_chance(row, 20);
    curve.pinch_factor = row_chance(row, 24);
    const double p = unit::scaled_by_hp_ratio(curve, row.result_id(), attempt, hp, max_hp);
    // Not clamped to 0..1; capture_verdict treats 1 and above as won and 0 and below as lost.
    return std::isnan(p) ? 0.0 : p;
}

// A manual attempt in modes 1 and 3 is refused with -4; automatic capture simply does not happen.
bool capture_allowed() {
    const int32_t mode = data::dungeon_state().dungeon_mode;
    return mode != 1 && mode != 3;
}

// When set, a new valet's joining line is 215 instead of 178, and automatic capture is off.
bool quiet_start() { return data::dungeon_state().dungeon_flag != 0; }

int32_t capture_refusal(const action_t& action, actor_state_t& target, const capture_candidate_t& candidate) {
    const unit::unit_t& unit = *target;
    if (unit.side_byte() & 0x01) return -1;
    // Stands before the mode test, so a party valet can be called back even in modes 1 and 3.
    if (is_party_valet(unit)) return 0;
    if (action.actor && action.actor->raw && action.actor->raw->id() == unit.id()) return -1;
    if (!capture_allowed()) return -4;
    if (unit.enemy_byte() & 0x06) return -1;
    if (!candidate.capture || !candidate.valet) return -1;
    return 0;
}

int32_t capture_verdict(const action_t& action, actor_state_t& target, const capture_candidate_t& candidate) {
    const unit::unit_t& unit = *target;
    if (const int32_t refused = capture_refusal(action, target, candidate); refused != 0) return refused;
    // The refusal check gives 0 for a party valet too, so it is asked again here: calling one back
    // must neither count as an attempt nor be rolled.
    if (is_party_valet(unit)) return 0;
    auto& counts = data::int_map_cache_get(data::int_map_section::cvalet);
    // Counted before the outcome is known, and per resulting valet rather than per unit, so
    // attempts on different units of one kind add up.
    const int32_t attempt = ++counts.value[candidate.valet_id];
    counts.blob_valid = 0;
    // With 3 in the row, attempts 1 and 2 are rolled and the third succeeds without a roll; 1 or
    // less makes the first attempt sure.
    const int32_t sure = std::max(1, row_i32(candidate.capture, 8));
    if (attempt >= sure) return 0;
    const double p = capture_chance(candidate.capture, attempt, unit.hp(), unit.max_hp());
    data::dungeon_body_t* body = capture_body();
    // The stream is drawn from only for chances strictly between 0 and 1. Without a dungeon body
    // such a chance counts as lost.
    const bool won = p >= 1.0 || (p > 0.0 && body && data::roll_chance(body->capture, p));
    if (won) return 0;
    return unit.in_pinch() ? 1 : -2;
}

int32_t capture_t::verdict(actor_state_t& target, const capture_candidate_t&) {
    // Both is_hit and apply get their answer through here, and 0 means a hit.
    return valet_item_effect(*this, target, record);
}

bool capture_t::is_hit(actor_state_t& target) { return verdict(target, capture_candidate(*target)) == 0; }

// False means there was no unit at all; a unit without a condition table or without the grab still
// gives true. apply relies on this to decide whether to turn to the target itself.
bool capture_t::release_grab(unit::unit_t* unit) {
    if (!unit) return false;
    data::condition_table_t* table = unit->condition_passives_mut();
    if (!table) return true;
    const data::condition_change_t change = data::remove_condition(*table, kGrabCondition);
    if (change.changed) {
        // The change is reported only if the grab was really there, with the ids from before the
        // removal and the sorted ids after it.
        conditions_change_t report;
        report.act = act;
        report.unit = unit;
        report.before = change.earlier_ids;
        report.current = data::condition_ids(*table);
        std::sort(report.current.begin(), report.current.end());
        report.flag = false;
        report.argument = 5;
        on_conditions_changed_default(report);
    }
    return true;
}

// Removes conditions without reporting the change, unlike release_grab, so a grab that needs a
// report has to be released first.
void clear_conditions(unit::unit_t& unit) {
    data::condition_table_t* table = unit.condition_passives_mut();
    if (!table) return;
    for (const uint32_t id : data::condition_ids(*table)) (void)data::remove_condition(*table, id);
}

joined_t join_captured(action_t& action, unit::unit_t& target, int32_t valet_id, bool grow_roster_always) {
    const auto [record, created] = data::record_valet(valet_id, join_cap(action.system));
    if (!record) return {};
    // The generation moves on for each new valet; automatic capture asks for it whatever
    // record_valet says.
    if (created || grow_roster_always) ++summon_generation();
    if (created) {
        std::shared_ptr<unit::unit_t> player;
        if (action.system) player = party_of(*action.system).current_player_unit();
        // A new valet's id is stored with the grid cell of the player, or of the captured unit
        // when no player is on the floor.
        const unit::unit_t& centre_of = player ? *player : target;
        const int32_t cell = stratum::float_to_grid_no(centre_of.center());
        data::dungeon2_data().pairs.emplace_back(record->id, static_cast<uint32_t>(cell));
    }
    return {record, created};
}

bool capture_t::apply(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& u = *target;
    if (u.hp() < 1.0) return false;
    const capture_candidate_t candidate = capture_candidate(u);
    // Asked even for a subject whose level is too low, because the verdict picks the failure
    // lines.
    const int32_t v = verdict(target, candidate);
    if (subject.level < 2) {
        if (subject.level == 0) subject.level = 1;
        report_failure(*this, v, u);
        return false;
    }
    if (v != 0) {
        report_failure(*this, v, u);
        return false;
    }
    const bool valet = is_party_valet(u);
    const joined_t joined = join_captured(*this, u, candidate.valet_id, false);
    if (!joined.record) {
        log7(*this, 90, u);
        return false;
    }
    const bool created = joined.created;
    if (system && (difficulty_of(*system).rule_flags() & 0x08)) {
        // Experience is only ever raised here: with a best of 500, a record at 120 goes to 500 and
        // one at 600 stays.
        const int32_t best = data::best_exp(joined.record->id);
        if (joined.record->exp < best) (void)joined.record->set_exp(best, data::valet_max_level());
    }
    // The grab is taken off the hug partner; without one, a target with hug role -1 is released
    // itself. This has to precede clear_conditions, which would drop the condition silently.
    if (!capture_t::release_grab(unit::hug_partner_unit(u).get()) && unit::hug_role(u) == -1) (void)release_grab(&u);
    if (data::condition_table_t* table = u.condition_passives_mut()) {
        // The order is pushed only if the condition was present, so this too must come before the
        // general clearing.
        if (data::remove_condition(*table, kDarkCondition).changed && system && act) (void)push_show_dark_so(*system, *act);
    }
    if (!created && valet) subject.called_back = 1;
    // 3 is a party valet called back, 1 a kind new to the party, 2 a kind already on record.
    const int32_t outcome = valet ? 3 : created ? 1 : 2;
    clear_conditions(u);
    subject.outcome = outcome;
    // A captured enemy leaves the floor alive, owned kind or new: the HP
    // report takes it off the unit map without a defeat, and the action's
    // presentation plays its fall as a capture (the outcome is its capture
    // value): it sinks down and the scripts are asked "seize", with 1 for a
    // kind new to the party and 0 for one it owns; no line names it.
    if (!valet) {
        subject.removal = kRemovedAmount;
        subject.capture = outcome;
    }
    if (created) log7(*this, quiet_start() ? 215 : 178, u);
    else if (valet) log7(*this, 233, u);
    return true;
}

int32_t store_valet_level(int32_t valet_id, const data::level_state_t& state) {
    // The record is fetched or created without a level cap before its row is checked. The result
    // is 0 without a record, -1 when the row is absent or lacks flag 0x04, and 1 once the state is
    // stored.
    data::valet_t* record = data::get_or_create_valet(valet_id, INT32_MAX).first;
    if (!record) return 0;
    const info::unitinf_t row = info::find_unitinf(record->id);
    if (!row || !(row.flags_e() & 0x04)) return -1;
    (void)data::store_level_state(*record, state);
    return 1;
}

string_t valet_entry_message(const unit::unit_t& unit, int32_t mode, int32_t source_id) {
    // Mode 2 names its source in every case, mode 1 only for ids other than 0 and 1. Mode 1 with
    // source 5 gives text 238 and names text 5; with source 1 it gives the plain text 88; mode 2
    // gives 243.
    const bool named = mode == 2 || (mode == 1 && source_id != 0 && source_id != 1);
    btText::message_t m;
    btText::begin_message(m, !named ? 88 : mode == 1 ? 238 : 243, 0);
    if (named) btText::fill_tag_colored(m, btText::kTagStr, btText::text(1, source_id), nullptr);
    unit::tagged_unit_name(m, unit);
    return btText::narrow_text(m);
}

bool auto_capture_t::apply(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& u = *target;
    // The reverse of capture_t's test: the target must already be down, and must belong to no
    // side.
    if (u.hp() >= 1.0 || u.is_object_like() || u.side_byte() != 0 || (u.enemy_byte() & 0x02)) return false;
    if (!actor || !actor->raw || actor->raw->side_byte() == 0) return false;
    if (quiet_start() || !capture_allowed()) return false;
    const info::captureinf_t row = data::captureinf_find(u.origin_info().id());
    // Only for kinds the party does not own yet, whereas capture_t also accepts owned ones.
    if (!row || data::valet_exists(row.result_id())) return false;

    bool roll = true;
    // Below level 3, damage that covers the whole HP cap joins the unit without a roll, but only
    // with an attack present. Fractions are cut off first: 50.3 damage against a cap of 50.9
    // compares 50 with 50 and qualifies. Smaller damage, or level 3 and above, goes to the roll.
    if (subject.level < 3) {
        const auto damage = static_cast<int64_t>(std::trunc(target.damage_taken));
        const auto maximum = static_cast<int64_t>(std::trunc(target.hp_cap));
        if (damage >= maximum) {
            if (!attack) return false;
            roll = false;
        }
    }
    if (roll) {
        data::dungeon_body_t* body = capture_body();
        // Without a dungeon body there is no stream to draw from, and the capture fails.
        if (!body || !data::roll_chance(body->capture, double{row.rate()})) return false;
    }
    const joined_t joined = join_captured(*this, u, row.result_id(), true);
    if (!joined.record) return false;
    clear_conditions(u);
    // 4 sets automatic capture apart from the outcomes 1 to 3 of capture_t.
    subject.outcome = 4;
    subject.capture = 4;
    log7(*this, 237, u);
    return true;
}

}  // namespace dunvel::battle::logic
