/*
 * Changes unit levels, sets and lifts curses on equipment, and resets the party's hunger count. A
 * curse is a flag on an item record in the shared bag, not on the unit, so the curse code walks
 * that bag and matches owner ids against the unit's record id. For levels and curses, is_hit
 * answers first and apply then makes the change, while decurse_t and reset_hunger_t do their work
 * in before_compute. Log lines and the level display go through the action's act, and the state
 * changes do not depend on it.
 */
#include "battle/rules/level_rules.h"

#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/floor/valet_unit.h"
#include "battle/rules/hit_tests.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/item.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/unit_params.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kCurseEquipmentBit = 0x01, kCurseBit = 0x20;
constexpr int32_t kCurseAllTypes = INT32_MIN;
// The use's outcome list learns that a curse changed.
constexpr int32_t kCurseOutcome = 13;

// Both bits must be set: flags 0x21 count as cursed, while 0x20 without the equipment bit does
// not.
bool curse_is_cursed(const data::item_t& item) { return (item.flags & (kCurseEquipmentBit | kCurseBit)) == (kCurseEquipmentBit | kCurseBit); }
// The owner word doubles as a count, so the equipment bit must be tested too: a plain stack of 7
// would otherwise match a unit whose id is 7. Wearer 0 matches nothing, because owner 0 stands for
// a piece nobody wears.
bool curse_worn_by(const data::item_t& item, int32_t wearer) {
    return wearer != 0 && (item.flags & kCurseEquipmentBit) != 0 && item.count_or_owner == wearer;
}

void level_log(action_t& action, btText::message_t& m) {
    if (action.act) (void)action.act->push_show_log4_b(btText::narrow_text(m));
}
void level_log_unit(action_t& action, int32_t text, const unit::unit_t& unit) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    level_log(action, m);
}
void level_log_item(action_t& action, int32_t text, const data::item_t& item) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    data::item_display_name(m, item);
    level_log(action, m);
}

bool level_object_like(const unit::unit_t& unit) { return unit::has_object_flag(unit.info()); }

// The outcome list is extended only for a use whose own outcome is non-zero; otherwise the curse
// change goes unrecorded there.
void curse_note_outcome(const action_t& action, act::subject_t& subject) {
    if (action.use && action.use->outcome != 0) subject.outcomes.push_back(kCurseOutcome);
}

}  // namespace

// ---- level_t ----------------------------------------------------------------------

int32_t level_t::delta_for(const unit::unit_t& unit) const {
    // The three changes lie 4 bytes apart from byte 32, so side index 1 reads byte 36.
    return rec_i32(record, 32 + 4 * static_cast<size_t>(side_index(unit)));
}

bool level_t::is_hit(actor_state_t& target) {
    const unit::unit_t& unit = *target;
    if (level_object_like(unit) || unit.is_player()) return false;
    const int32_t delta = delta_for(unit);
    if (delta == 0) return false;
    // This comes before the memo, so a unit already at its cap misses a gain, and one at level 1
    // misses a loss, even if an earlier call stored a hit.
    if (delta < 0 ? unit.level() <= 1 : unit.level() >= unit.level_cap()) return false;
    if (const auto it = hit_memo.find(unit.id()); it != hit_memo.end()) return it->second == 0;
    hit_memo.emplace(unit.id(), 0);
    return true;
}

// The conditions are tested here again without asking is_hit. True means the target was eligible,
// not that its level moved: if change_level returns nothing, nothing is shown and the result is
// still true.
bool level_t::apply(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& unit = *target;
    if (subject.level < 2 || unit.hp() < 1.0 || level_object_like(unit) || unit.is_player()) return false;
    const std::optional<level_step_t> r = change_level(unit, delta_for(unit));
    if (r && act) {
        // The snapshot is filled after change_level, so it carries the new level and hit points.
        // It is pushed ahead of the log line.
        auto shown = std::make_unique<act::show_levelup_t>();
        shown->flags = unit.type();
        shown->unit_id = unit.id();
        shown->area = unit.cell_area();
        shown->level = unit.level();
        shown->hp = unit.effective_hp();
        shown->max_hp = unit.max_hp();
        shown->pinch = unit.in_pinch() ? 1 : 0;
        shown->kind = -1;
        shown->first = true;
        (void)act->push_suborder(std::move(shown));
        if (!r->line.view().empty()) (void)show_log8(*act, r->line);
    }
    return true;
}

std::optional<level_step_t> change_level(unit::unit_t& unit, int32_t delta) {
    // Both values must be read before set_level, since the rise is measured against the old
    // maximum and added to the old hit points.
    const double m0 = unit.stat_max_hp();
    const double h0 = unit.effective_hp();
    // The sum is made in 64 bits so that a large change cannot overflow, then held between 1 and
    // INT32_MAX. Level 3 with a change of -5 gives -2, which becomes 1.
    const int64_t wanted = std::max<int64_t>(1, int64_t{unit.level()} + delta);
    const unit::level_result_t result = unit.set_level(static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX)));
    if (result.change == 0) return std::nullopt;
    // Each maximum is floored before subtracting, so the gain is in whole points: from 40.6 to
    // 43.2 it is 43 - 40 = 3, and a unit with 25 hit points goes to 28. After a loss the
    // difference is not positive and set_hp is not called.
    const double rise = std::floor(unit.stat_max_hp()) - std::floor(m0);
    if (rise >= 1.0) (void)unit.set_hp(h0 + rise, false);
    btText::message_t m;
    btText::begin_message(m, result.change > 0 ? 3 : 4, 0);
    unit::tagged_unit_name(m, unit);
    return level_step_t{btText::narrow_text(m), result.change};
}

// ---- curse_t ----------------------------------------------------------------------

int32_t curse_verdict(action_t& action, has_is_hit_t&, actor_state_t& target) {
    return curse_resists(action, target, action.record);
}

bool curse_t::is_hit(actor_state_t& target) { return curse_verdict(*this, *this, target) == 0; }

bool curse_t::apply(act::subject_t& subject, actor_state_t& target) {
    // NaN in the chance field selects the mode for every worn piece. It needs isnan, as NaN
    // compares unequal even to itself.
    return std::isnan(rec_f32(record, 52)) ? apply_all(subject, target) : apply_one(subject, target);
}

bool curse_t::apply_all(act::subject_t& subject, actor_state_t& target) {
    if (subject.level < 2 || !is_hit(target)) return false;
    const unit::unit_t& unit = *target;
    const bool curse = rec_i32(record, 32) != 0;
    const int32_t wearer = unit.info_id();
    // Pieces already in the wanted state are rewritten unchanged, and the log line and outcome
    // follow even if no flag changed.
    for (data::item_t& item : data::items_mut().records) {
        if (!curse_worn_by(item, wearer)) continue;
        item.flags = curse ? (item.flags | kCurseBit) : (item.flags & ~kCurseBit);
    }
    level_log_unit(*this, curse ? 82 : 84, unit);
    curse_note_outcome(*this, subject);
    return true;
}

// The actor's own cursed pieces are the first choice; only if there are none does the search widen
// to cursed pieces with any owner. The target does not affect which pieces are candidates, it only
// takes the hit test.
bool curse_t::apply_one(act::subject_t& subject, actor_state_t& target) {
    const int32_t wearer = actor && actor->raw ? actor->raw->info_id() : 0;
    std::vector<size_t> candidates;
    const auto& bag = data::items().value.records;
    for (size_t i = 0; i < bag.size(); ++i)
        if (curse_is_cursed(bag[i]) && curse_worn_by(bag[i], wearer)) candidates.push_back(i);
    if (candidates.empty())
        for (size_t i = 0; i < bag.size(); ++i)
            if (curse_is_cursed(bag[i]) && bag[i].count_or_owner != 0) candidates.push_back(i);
    // Leaving here comes before the draw, so a use with nothing to lift does not touch the
    // appraisal state.
    if (candidates.empty()) {
        btText::message_t m;
        btText::begin_message(m, 145, 0);
        level_log(*this, m);
        return false;
    }
    // The piece is drawn before the hit test, hit or miss.
    data::dungeon_data_t& dungeon = data::dungeon_data();
    data::dungeon_body_t* body = dungeon.parsed();
    // Without a parsed dungeon record there is no state to draw from, and the first candidate in
    // bag order is taken.
    size_t drawn = candidates.front();
    if (body) {
        dungeon.blob_valid = 0;
        const int32_t last = static_cast<int32_t>(candidates.size()) - 1;
        // The draw picks a position in the candidate list, which in turn holds a bag index. With
        // candidates 2, 5 and 9 the range is 0 to 2, and a draw of 1 selects bag entry 5.
        drawn = candidates[static_cast<size_t>(random_int({0, last}, body->appraisal))];
    }
    if (subject.level < 2 || !is_hit(target)) {
        // The miss line names the drawn piece, which keeps its curse.
        level_log_item(*this, 146, data::items().value.records[drawn]);
        return false;
    }
    data::item_t& item = data::items_mut().records[drawn];
    item.flags &= ~kCurseBit;
    level_log_item(*this, 83, item);
    curse_note_outcome(*this, subject);
    return true;
}

int32_t curse_usable(const unit::unit_t&, const unit::unit_t& unit, const info::skillinf_t& record) {
    // Valets are ruled out before the player test, since the next line would return 0 for a valet
    // that is not the player.
    if (dynamic_cast<const unit::valet_unit_t*>(&unit)) return 2;
    if (!unit.is_player()) return 0;
    if (rec_i32(record, 32) == 0) return 0;
    const int32_t wearer = unit.info_id();
    const auto& bag = data::items().value.records;
    // One worn piece without a curse is enough. A player wearing nothing, or only cursed pieces,
    // gives 2, as a curse would change nothing.
    const bool uncursed_piece = std::any_of(bag.begin(), bag.end(), [wearer](const data::item_t& i) {
        return curse_worn_by(i, wearer) && !curse_is_cursed(i);
    });
    return uncursed_piece ? 0 : 2;
}

// ---- decurse_t and reset_hunger_t -------------------------------------------------

bool decurse_t::before_compute(exec_locals_t&) {
    if (!actor || !actor->raw) return true;
    const unit::unit_t& unit = *actor->raw;
    const int32_t wearer = unit.info_id();
    const int32_t type = rec_i32(record, 32);
    std::vector<data::item_t>& bag = data::items_mut().records;
    // This mode writes a single line naming the unit, even when none of its pieces was cursed. The
    // mode for one type below logs each piece it frees and stays silent if there are none.
    if (type == kCurseAllTypes) {
        for (data::item_t& item : bag)
            if (curse_worn_by(item, wearer)) item.flags &= ~kCurseBit;
        level_log_unit(*this, 84, unit);
        return true;
    }
    for (data::item_t& item : bag) {
        // The info link is tested before type() is read through it; a piece without one is passed
        // over here, though the mode for all types still frees it.
        if (!curse_is_cursed(item) || !item.info || item.info.type() != type || !curse_worn_by(item, wearer)) continue;
        item.flags &= ~kCurseBit;
        level_log_item(*this, 83, item);
    }
    return true;
}

bool reset_hunger_t::before_compute(exec_locals_t&) {
    // Only the running count goes back to 0; satiety itself is not changed here. Without a system
    // nothing happens, and the hook still returns true.
    if (system) upkeep_of(*system).hunger_accumulator = 0;
    return true;
}

}  // namespace dunvel::battle::logic
