/*
 * Changes two lasting values of the player and queues skills to run later. The vital action writes
 * straight into the dungeon body and reports each change in the log, while the other two only add
 * entries to the system's queues after the compute step. All of them read their numbers from the
 * action's record and do nothing when what they need is absent.
 */
#include "battle/rules/vital_rules.h"

#include "battle/system/system_turn.h"
#include "battle/floor/unit.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/run_records.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace dunvel::battle::logic {

namespace {

// Does nothing without an order action to log into, and an empty line is not pushed.
void vital_log(action_t& action, int32_t text, const unit::unit_t& unit, int32_t number) {
    if (!action.act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    btText::fill_num(m, number);
    const string_t line = btText::narrow_text(m);
    if (!line.view().empty()) (void)action.act->push_show_log4(line);
}

}  // namespace

bool append_vital_t::is_hit(actor_state_t& target) {
    const unit::unit_t& unit = *target;
    if (!unit.is_player()) return false;
    // In this memo 0 means a hit, so the value stored on the first call makes later calls answer
    // true as well. Units other than the player never enter it.
    if (const auto it = hit_memo.find(unit.id()); it != hit_memo.end()) return it->second == 0;
    hit_memo.emplace(unit.id(), 0);
    return true;
}

bool append_vital_t::apply(act::subject_t& subject, actor_state_t& target) {
    unit::unit_t& unit = *target;
    if (subject.level < 2 || unit.hp() < 1.0 || unit::has_object_flag(unit.info()) || !unit.is_player()) return false;
    data::dungeon_data_t& dungeon = data::dungeon_data();
    data::dungeon_body_t* body = dungeon.parsed();
    if (!body) return false;
    dungeon.blob_valid = 0;

    const float f = rec_f32(record, 52);
    // Only the test and the log use the truncated size; the bonus moves by the full value. A
    // change of -12.7 lowers the bonus by 12.7 and logs 12, while 0.9 truncates to 0 and does
    // nothing.
    const double magnitude = std::isnan(f) ? 0.0 : std::trunc(std::fabs(double{f}));
    if (magnitude != 0.0) {
        (void)unit.set_hp(unit.effective_hp(), true);
        body->max_hp_bonus = std::clamp(body->max_hp_bonus + double{f}, -kVitalBonusLimit, kVitalBonusLimit);
        // The size is capped before the cast, since converting a larger or infinite real to a
        // 32-bit integer is undefined.
        vital_log(*this, f > 0.0f ? 252 : 253, unit, static_cast<int32_t>(std::min(magnitude, double{INT32_MAX})));
        if (act)
            (void)act->push_show_hp(unit.type(), unit.id(), unit.effective_hp(), unit.max_hp(), unit.in_pinch() ? 1 : 0,
                                    1);
    }

    const int32_t n = rec_i32(record, 32);
    // INT32_MIN has no positive counterpart, so the negation for the log below would overflow.
    if (n != 0 && n != INT32_MIN) {
        // The sum is taken in 64 bits and then clamped: 99990 plus 20 gives 100010 and is kept as
        // 99999, while the log still shows 20.
        const int64_t sum = int64_t{body->satiety_modifier} + n;
        body->satiety_modifier =
            static_cast<int32_t>(std::clamp<int64_t>(sum, -kSatietyModifierLimit, kSatietyModifierLimit));
        vital_log(*this, n > 0 ? 254 : 255, unit, n > 0 ? n : -n);
    }
    return true;
}

void ensuite_t::after_compute(exec_locals_t&, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(rec_i32(record, 32));
    if (!skill || !system || !actor || !actor->raw) return;
    const unit::unit_t& unit = *actor->raw;
    if (unit.is_player()) {
        auto& queue = queues_of(*system).player_follow_ups;
        // The second field is 1 only for the entry that finds the queue empty; later ones get 0.
        queue.push_back({skill, static_cast<uint8_t>(queue.empty() ? 1 : 0), 0});
    } else {
        auto& queue = queues_of(*system).npc_follow_ups;
        queue.push_back({skill, static_cast<uint8_t>(queue.empty() ? 1 : 0), static_cast<int32_t>(unit.id())});
    }
}

void handover_t::after_compute(exec_locals_t&, int32_t) {
    const info::skillinf_t skill = info::find_skillinf(rec_i32(record, 32));
    if (!skill || !system) return;
    auto entry = std::make_unique<delayed_skill_t>();
    entry->skill = skill;
    entry->value = 0;
    entry->unit_id = -1;
    entry->key = rec_u32(record, 36);
    entry->flag = 0;
    auto& heap = queues_of(*system).delayed_skills;
    heap.push_back(std::move(entry));
    // Whoever pops this heap must use the same comparison. The key is compared as signed, so
    // 0xFFFFFFFF counts as -1 and comes out before 0.
    std::push_heap(heap.begin(), heap.end(), [](const auto& a, const auto& b) {
        return static_cast<int32_t>(a->key) > static_cast<int32_t>(b->key);
    });
}

}  // namespace dunvel::battle::logic
