/*
 * Builds the function objects that rule walks call on each passive row, floor object or item id.
 * The id tests only answer, while the other two also do their work during the walk: one gathers
 * skill levels into the caller's map, the other uncovers traps and queues what the player sees of
 * it.
 */
#include "battle/rules/rule_predicates.h"

#include "battle/floor/lower.h"
#include "battle/floor/rule_record.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "data/bt_message.h"

#include <algorithm>
#include <memory>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kListEnd = static_cast<int32_t>(0x80000000u);
constexpr size_t kListFirst = 16, kListLast = 28;
constexpr uint8_t kHideableTrap = 0x01;  // byte 71 of the trap's unit record
constexpr int32_t kTrapShownText = 72;

}  // namespace

passive_predicate_t make_passive_id_predicate(int32_t id) {
    return [id](const info::passiveinf_t& row) { return row.source_id() == id; };
}

passive_predicate_t make_passive_predicate(skill_levels_t& levels) {
    return [&levels](const info::passiveinf_t& row) {
        const int32_t level = rec_i16(row, 4);
        const int32_t group = rec_i16(row, 6);
        for (size_t at = kListFirst; at <= kListLast; at += 4) {
            const int32_t skill = rec_i32(row, at);
            // The list stops at the marker, so slots behind it are not read even if they hold
            // something.
            if (skill == kListEnd) break;
            if (!info::find_skillinf(skill)) continue;
            std::map<int32_t, int32_t>& skills = levels[group];
            const auto [it, inserted] = skills.emplace(skill, level);
            // An existing entry survives emplace: with 3 stored, a row of level 5 makes it 5 and a
            // row of level 2 leaves 3.
            if (!inserted) it->second = std::max(it->second, level);
        }
        return false;
    };
}

lower_predicate_t make_lower_predicate(act::action_t* act) {
    return [act](unit::lower_t& object) {
        auto* trap = dynamic_cast<unit::ltrap_t*>(&object);
        if (!act || !trap || !trap->extended || !(trap->info().flags_f() & kHideableTrap)) return false;
        // Cleared before the orders are queued; a second visit to the same trap then fails the
        // test above and adds no second ignite.
        trap->extended = false;
        auto shown = std::make_unique<act::ignite_actor_t>();
        shown->unit_id = trap->id();
        shown->first = true;
        shown->second = true;
        (void)act->push_suborder(std::move(shown));
        btText::message_t m;
        btText::begin_message(m, kTrapShownText, 0);
        (void)act->push_show_log4_b(btText::narrow_text(m));
        return true;
    };
}

item_id_predicate_t make_item_id_predicate(const std::set<int32_t>& ids) {
    return [&ids](int32_t id) { return ids.count(id) != 0; };
}

}  // namespace dunvel::battle::logic
