// A battle unit's basic action, skill list and derived values, and the
// condition-table chores that go with the passive queries.
#include "battle/system/system_floor.h"
#include "data/bt_config.h"
#include "battle/floor/unit.h"
#include "data/random_helpers.h"
#include "data/shop_tables.h"
#include "data/unit_params.h"
#include "data/valets.h"

#include <algorithm>
#include <cfloat>

namespace dunvel::battle::unit {

namespace {

// In the skill list, this id marks the entry that the passive-94 replacement may take over, as
// does any skill whose row has flag 0x80.
constexpr int32_t kPlainAttackSkill = 0x10000001;
// Stored in the cached basic action when its skill id has no row. The info functions below answer
// kNoBasicActionAction in that same case, so the two values are not interchangeable.
constexpr int32_t kUnknownSkillAction = 0x22000001;
constexpr int32_t kNoBasicActionAction = 0x220000F1;
constexpr uint32_t kTurnedCondition = 0x24000015;
// The re-apply flags of a condition record's byte 52.
constexpr uint8_t kReapplyA = 0x01;
constexpr uint8_t kReapplyB = 0x02;

// The sort must come first, because std::unique only drops equal neighbours: 7, 3, 7 becomes 3, 7.
std::vector<uint32_t> sorted_distinct(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

}  // namespace

// The entry points at the row just stored, so the container behind rows must not move its elements
// as it grows.
void skill_list_t::append(const skill_row_t& row) {
    rows.push_back(row);
    entries.push_back({&rows.back(), 0, 1});
}

// Pairs of a skill id and the id that supersedes it. skill_list searches them by binary search, so
// they must stay in ascending pair order.
const std::vector<std::pair<int32_t, int32_t>>& skill_upgrades() {
    static const std::vector<std::pair<int32_t, int32_t>> table;
    return table;
}

// ---- Condition-table chores ---------------------------------------------------------------

data::removed_conditions_t unit_t::kind_ids_24000015() {
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond) return {};
    return data::passive_list_from(*cond, kTurnedCondition);
}

data::removed_conditions_t unit_t::purge_condition_passives() {
    data::condition_table_t* cond = condition_passives_mut();
    if (!cond) return {};
    return data::purge_passives_ex(*cond);
}

// Works in two passes: ids and remaining times are first copied out of the table, then each is
// applied again, so no table iterator is held while table_passive_query runs. An entry needs just
// one requested flag; with both flags set and both arguments true it is still picked once.
reapplied_conditions_t unit_t::reapply_conditions(bool first, bool second) {
    const data::condition_table_t* cond = condition_passives();
    if (!cond) return {};
    std::vector<std::pair<uint32_t, double>> picked;
    for (const auto& [kind, held] : *cond) {
        if (!held.condition) continue;
        const uint8_t flags = held.condition.end_flags();
        if ((first && (flags & kReapplyA)) || (second && (flags & kReapplyB))) picked.emplace_back(held.id, held.remaining);
    }
    if (picked.empty()) return {};
    // The ids held are recorded here, before the loop below applies anything again.
    reapplied_conditions_t result{true, data::condition_ids(*cond), {}};
    std::vector<uint32_t> added;
    for (const auto& [id, remaining] : picked) {
        table_passive_query(id, remaining);
        added.push_back(id);
    }
    // Two held entries may share an id; both are applied again, but the id is reported once.
    result.reapplied_ids = sorted_distinct(std::move(added));
    return result;
}

// ---- Basic action ---------------------------------------------------------------------

const basic_action_t& unit_t::basic_action() const {
    // The cached action is tied to whether passive 94 is held, and a flip in either direction
    // drops it. Nothing else is compared here, so a new level shows only after basic_action_ has
    // been reset. A reset also ends the life of references handed out earlier.
    const int32_t s = has_passive(info::passive{94}) ? 1 : 0;
    if (s != passive94_state_) {
        basic_action_.reset();
        passive94_state_ = s;
    }
    if (basic_action_) return *basic_action_;

    int32_t skill_id = 0;
    bool found = false;
    if (s == 1) {
        // The first row with a nonzero target wins. If every row has target 0, the search falls
        // through to the unit's master record, as if the passive were not held.
        for (const auto& [row, count] : passives_of_kind(info::passive{94})) {
            if (row.target_id() != 0) {
                skill_id = row.target_id();
                found = true;
                break;
            }
        }
    }
    if (!found) {
        const int32_t level = best_level();
        if (const info::masterinf_t master = info::find_masterinf(info_id())) {
            for (size_t i = 0; i < info::masterinf_t::skill_count; ++i) {
                const info::skill_entry_t entry = master.skill(i);
                // A first row of id 0 means the record lists no skills.
                if (entry.skill_id() == 0) {
                    if (i == 0) break;
                    continue;
                }
                // The upper level is exclusive: an entry from 5 to 10 serves levels 5 to 9. If no
                // entry fits, the skill id stays 0 and goes into the lookup below as such.
                if (entry.from_level() <= level && level < entry.to_level()) {
                    skill_id = entry.skill_id();
                    break;
                }
            }
        }
    }
    auto record = std::make_unique<basic_action_t>();
    record->skill_id = skill_id;
    if (const info::skillinf_t row = info::find_skillinf(skill_id)) {
        record->row = row;
        record->action_id = row.action_id();
    } else {
        record->action_id = kUnknownSkillAction;
    }
    basic_action_ = std::move(record);
    return *basic_action_;
}

std::pair<basic_action_info_t, int32_t> unit_t::basic_action_info() const {
    basic_action_info_t info;
    info.passives86 = passives_of_kind(info::passive{86});
    const basic_action_t& action = basic_action();
    if (action.row) {
        info.flag = (action.row.skill_flags() & 0x40) != 0;
        info.action_id = action.row.action_id();
        return {std::move(info), action.row.attack_parameter()};
    }
    info.flag = true;
    info.action_id = kNoBasicActionAction;
    return {std::move(info), 0};
}

std::optional<unit_t::plain_basic_action_t> unit_t::plain_basic_action() const {
    // basic_action_info's record without its passive-86 rows: those only
    // read the passive tables, which basic_action() leaves as they are.
    const basic_action_t& action = basic_action();
    // The pointer leads into the unit's cache and is good only until basic_action_ is next reset.
    return plain_basic_action_t{action.row ? action.row.action_id() : kNoBasicActionAction, &action};
}

std::pair<int32_t, data::passive_counts_t> unit_t::passive_map_copy() const {
    basic_action_info_t record = basic_action_record();
    return {record.action_id, std::move(record.passives86)};
}

// ---- Skill list -------------------------------------------------------------------------

const skill_list_t& unit_t::skill_list() const {
    // Building a list may lead back into this function. The depth sends such inner calls to a slot
    // of their own, where passive 94 is ignored, so they cannot disturb the outer list. The guard
    // lowers the depth on every way out, including the early return and exceptions.
    const int32_t depth = skill_nesting_++;
    struct lower_t {
        int32_t& nesting;
        ~lower_t() { --nesting; }
    } lower{skill_nesting_};

    skill_cache_t& slot = depth == 0 ? skill_cache_second_ : skill_cache_first_;
    const int32_t state = depth == 0 && has_passive(info::passive{94}) ? 1 : 0;
    if (slot.state != state) {
        slot.list.reset();
        slot.state = state;
    }
    if (slot.list) return *slot.list;

    auto list = std::make_unique<skill_list_t>();
    skill_list_t* const outer = building_;
    // push_rank_entry appends to whatever building_ points at. The guard puts the outer list back,
    // so that a nested build does not leave a dangling pointer.
    building_ = list.get();
    struct restore_t {
        skill_list_t*& building;
        skill_list_t* outer;
        ~restore_t() { building = outer; }
    } restore{building_, outer};

    for (const data::skill_list_item_t& item : data::skill_rows_for(info_id(), level_for_actions(), skill_rank()))
        list->append({item.entry.skill_id(), item.entry.from_level(), item.entry.to_level(), item.entry.factor()});

    if (state == 1) {
        for (skill_entry_t& entry : list->entries) {
            const info::skillinf_t row = info::find_skillinf(entry.row->skill_id);
            if (entry.row->skill_id != kPlainAttackSkill && !(row && (row.skill_flags() & 0x80))) continue;
            // The basic action's skill takes over the entry's level range and weight. The new row
            // goes to the end of rows and the entry is pointed at it; the old row stays stored
            // without an entry. Only the first matching entry is replaced.
            slot.row = {basic_action().skill_id, entry.row->lowest, entry.row->highest, entry.row->weight};
            list->rows.push_back(slot.row);
            entry.row = &list->rows.back();
            break;
        }
    }

    // Drop skills that another entry of the list supersedes.
    const auto& upgrades = skill_upgrades();
    if (!upgrades.empty()) {
        auto has_skill = [&](int32_t id) {
            return std::any_of(list->entries.begin(), list->entries.end(),
                               [&](const skill_entry_t& e) { return e.row->skill_id == id; });
        };
        std::vector<skill_entry_t> kept;
        for (const skill_entry_t& entry : list->entries) {
            const int32_t id = entry.row->skill_id;
            // INT32_MIN makes the search land on the first pair of this id. Presence is tested
            // against the unpruned list, so with pairs A to B and B to C, and all three present,
            // both A and B go.
            auto it = std::lower_bound(upgrades.begin(), upgrades.end(), std::pair<int32_t, int32_t>{id, INT32_MIN});
            bool superseded = false;
            for (; it != upgrades.end() && it->first == id; ++it)
                if (it->second != id && has_skill(it->second)) superseded = true;
            if (!superseded) kept.push_back(entry);
        }
        list->entries = std::move(kept);
    }

    // Added after the pruning, so the rank entries are not themselves tested for being superseded.
    if ((enemy_byte() & 0x02) && system()) {
        const int32_t rank = played_floor_of(*system()).stage_rank();
        if (rank == 2) push_rank_entry(0x100801B2);
        if (rank == 3) push_rank_entry(0x100801B3);
    }

    slot.list = std::move(list);
    return *slot.list;
}

// append copies the row, so replacing extra_row_ later leaves finished lists intact. Outside a
// list build only extra_row_ changes.
void unit_t::push_rank_entry(int32_t skill_id) const {
    extra_row_ = std::make_unique<skill_row_t>(skill_row_t{skill_id, 0, 32767, 100.0f});
    if (building_) building_->append(*extra_row_);
}

// ---- Derived values ---------------------------------------------------------------------

const data::param_block_t& unit_t::cached_stats() const {
    const int32_t lv = level();
    // Only level and type are compared. The side and enemy bits and the origin are read at a
    // rebuild, so a change to them alone needs valid cleared to take effect.
    if (!stat_cache_.valid || stat_cache_.level != lv || stat_cache_.type != type()) {
        const bool p = (side_byte() & 0x0C) != 0;
        const bool q = (enemy_byte() & 0x04) != 0;
        const bool r = (enemy_byte() & 0x08) != 0;
        stat_cache_.values = data::unit_base_parameters(lv, p, q, r, origin_info());
        stat_cache_.level = lv;
        stat_cache_.type = type();
        stat_cache_.valid = true;
    }
    return stat_cache_.values;
}

// Passive modifiers and equipment are both worked out from the same base, so neither builds on the
// other. The floor of 1 on value 0, the maximum HP, comes last so that no reduction can get below
// it.
data::param_block_t unit_t::stats() const {
    const data::param_block_t base = cached_stats();
    const data::param_block_t modifiers = passive_modifiers(base);
    data::param_block_t values;
    for (size_t i = 0; i < 4; ++i) values[i] = base[i] + modifiers[i];
    add_equipment_parameters(values, base);
    values[0] = std::max(values[0], 1.0);
    return values;
}

double unit_t::max_hp() const { return stats()[0]; }

data::param_block_t unit_t::equipment_parameters() const { return equipment_parameters_for(cached_stats()); }

// ---- Helpers -------------------------------------------------------------------------------

double scaled_by_hp_ratio(const hp_ratio_curve_t& curve, int32_t valet_id, int32_t level, double hp, double max_hp) {
    const double p = btConfig::get_double(26, 0.2);
    const double r = std::clamp(hp / std::max(1.0, max_hp), 0.0, 1.0);
    double base;
    if (data::valet_record(valet_id)) {
        base = curve.last;
    } else {
        // A curve of one level would divide by zero, so it counts as complete. Otherwise level 1
        // gives 0, and level 10 of 19 gives 9 / 18 = 0.5.
        const double t = curve.levels == 1 ? 1.0 : (level - 1.0) / (curve.levels - 1.0);
        base = data::xorshift_uniform_float(t, 0.0, 1.0, curve.first, curve.last);
    }
    if (r <= p) return base;
    // Rescales the part above the threshold to 0 to 1: with p at 0.2, 60 of 100 HP gives 0.4 / 0.8
    // = 0.5.
    const double t = (r - p) / std::max(DBL_MIN, 1.0 - p);
    return base * data::xorshift_uniform_float(t, 0.0, 1.0, curve.pinch_factor, curve.full_factor);
}

}  // namespace dunvel::battle::unit
