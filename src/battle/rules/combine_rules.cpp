/*
 * Carries out the combine action on a target enemy and answers when an NPC should use it. A lookup
 * in the unit map finds the partner; the action then either moves that partner beside the target,
 * or spawns a new enemy, pools HP and conditions into it and takes the two old units off the map.
 * Both branches push a combine suborder and a marker update, then log lines. The NPC question
 * turns counters kept in the AI state into a chance and rolls it.
 */
#include "battle/rules/combine_rules.h"

#include "battle/floor/unit_controllers.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/npc_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/push_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/warp_rules.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/passives.h"
#include "data/random_helpers.h"
#include "data/run_records.h"
#include "data/unit_table.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

namespace dunvel::battle::logic {

namespace combine_rules_detail {

// Tested on both old units in a merge: a holder has its grab ended, and the entry is not copied to
// the new unit.
constexpr uint32_t kMergeGrab = 0x24000007;

bool npc_unit_of(const unit::unit_t& unit) { return dynamic_cast<const unit::npc_unit_t*>(&unit) != nullptr; }

// apply guards against a negative result: it then searches from direction 0 and leaves the
// partner's facing alone.
int32_t centre_direction(const unit::unit_t& from, const unit::unit_t& to) {
    const horizontal_t<float> a = from.center(), b = to.center();
    return direction_of(b.x - a.x, b.y - a.y);
}

void update_marker(act::action_t& act) {
    auto so = std::make_unique<act::update_marker_t>();
    const data::dungeon_body_t* body = data::dungeon_data().parsed();
    so->update_flag = body && (body->scratch & 0x01) != 0;
    (void)act.push_suborder(std::move(so));
}

string_t combine_line(int32_t text, const unit::unit_t& named, const unit::unit_t& other) {
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, named);
    btText::fill_tag_colored(m, btText::kTagStr, btText::text(1, other.info() ? other.info().id() : 0), nullptr);
    return btText::narrow_text(m);
}

}  // namespace combine_rules_detail

using namespace combine_rules_detail;

std::shared_ptr<unit::unit_t> combine_partner(const unit::unit_t& target, const info::skillinf_t& record) {
    system_t* system = target.system();
    if (!system) return nullptr;
    const int32_t kind = rec_i32(record, 36);
    for (const auto& [id, unit] : units_of(*system)) {
        if (!unit || unit.get() == &target) continue;
        if (!unit->info() || unit->info().id() != kind || unit->enemy_byte() == 0 || unit->hp() < 1.0) continue;
        // The first living enemy of the right kind settles the search: if it is no NPC the answer
        // is null, and later units in the map are not tried.
        return npc_unit_of(*unit) ? unit : nullptr;
    }
    return nullptr;
}

bool combine_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!target.raw || !act || !system) return false;
    unit::unit_t& t = *target.raw;
    if (subject.level < 2 || t.hp() < 1.0 || (t.info() && (rec_u8(t.info(), 70) & 0x02)) || t.enemy_byte() == 0)
        return false;
    const info::unitinf_t made_record = info::find_unitinf(rec_i32(record, 40));
    if (!made_record) return false;
    const std::shared_ptr<unit::unit_t> partner = combine_partner(t, record);
    if (!partner) return false;
    const std::shared_ptr<unit::unit_t> target_shared = std::static_pointer_cast<unit::unit_t>(t.weak_from_this().lock());
    std::vector<std::shared_ptr<unit::unit_t>> taking{target_shared, partner};
    const bool gather = rec_i32(record, 32) == 0;

    std::unique_ptr<act::combine_t::placement_t> moves;
    std::shared_ptr<unit::unit_t> made;
    if (gather) {
        moves = std::make_unique<act::combine_t::placement_t>();
        moves->a_x = INT32_MIN;
        moves->a_y = INT32_MIN;
        moves->a_dir = -1;
        moves->b_x = t.cell_area().x0;
        moves->b_y = t.cell_area().z0;
        moves->b_dir = t.dir();
        for (const auto& u : taking) {
            if (u.get() == &t) continue;
            const int32_t d = centre_direction(t, *u);
            const horizontal_t<int> offset = stratum::dir_offset(d);
            const unit::rect_t old = u->cell_area();
            // The partner is lifted off the floor while a free cell is sought, so its own present
            // cells do not stand in the way. Both outcomes put the old area back, and a move then
            // starts from the real position.
            u->restore_area({INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN});
            // Two cells from the target's corner toward the partner: with the corner at (10, 5)
            // and an offset of (1, 0) the search starts at (12, 5).
            const cell_t point{t.cell_area().x0 + 2 * offset.x, t.cell_area().z0 + 2 * offset.y};
            const std::optional<cell_t> found = free_cell_near_unit(point, d < 0 ? 0 : d, *u);
            // Without a free cell the partner stays where it is and the placement keeps INT32_MIN
            // and -1; the suborder and log lines still follow, and the action still counts as
            // applied.
            if (!found) {
                u->restore_area(old);
                continue;
            }
            u->restore_area(old);
            u->move_to(found->x, found->y);
            if (d >= 0) u->set_dir(d);
            moves->a_x = found->x;
            moves->a_y = found->y;
            moves->a_dir = d;
            push_shared_unit(u);
        }
    } else {
        // The spawn comes before the old units are touched, so a failure returns false with both
        // unchanged. Corner, facing, level and the enemy byte's bit values 2 and 4 come from the
        // target, not the partner.
        const uint8_t bits = t.enemy_byte();
        const spawn_t spawn =
            spawner_of(*system).add_enemy(made_record, {t.cell_area().x0, t.cell_area().z0}, t.dir(), 0, t.level(),
                                      (bits & 0x02) != 0, (bits & 0x04) != 0, false, nullptr, false, 0);
        if (!spawn.unit) return false;
        made = spawn.unit;
        double total = 0.0;
        for (const auto& u : taking) {
            if (u->kind_has_id(kMergeGrab)) (void)end_hug_of(u.get(), act);
            // Each share is rounded down before adding: 10.7 and 5.9 give 15, not 16.
            total += std::floor(u->effective_hp());
        }
        // The report uses HP read back from the unit, so it gives the change that took hold even
        // if set_hp stored something other than the total.
        const double before = made->hp();
        (void)made->set_hp(std::max(1.0, total), true);
        add_hp_ex(subject_for_unit(*act, *made), made->hp() - before, before, made->hp(), made->max_hp(),
                  made->in_pinch());
        bool added = false;
        if (data::condition_table_t* into = made->condition_passives_mut())
            for (const auto& u : taking)
                if (const data::condition_table_t* from = u->condition_passives())
                    for (const auto& entry : *from) {
                        if (entry.second.id == kMergeGrab) continue;
                        into->insert(entry);
                        added = true;
                    }
        if (added) push_actor_condition_so(*act, *made);
    }

    auto so = std::make_unique<act::combine_t>();
    so->unit_a = partner->id();
    so->unit_b = t.id();
    so->dir_1 = centre_direction(*partner, t);
    so->dir_2 = t.dir();
    so->value_a = rec_i32(record, 44);
    so->held = std::make_shared<int32_t>(0);
    so->placement = std::move(moves);
    (void)act->push_suborder(std::move(so));
    update_marker(*act);
    // Ends the gather count for this NPC: for a gather record in mode 0, combine_gather answers
    // false on a negative counter and does not raise it again.
    if (actor && actor->raw && npc_unit_of(*actor->raw)) actor->raw->ai().combine_id = -1;

    if (gather) {
        // Sorted by kind id so the line is the same whichever of the two was the target: with ids
        // 30 and 12, the unit of kind 30 is passed as the named one.
        std::vector<std::shared_ptr<unit::unit_t>> named = taking;
        std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) {
            return (a->info() ? a->info().id() : 0) < (b->info() ? b->info().id() : 0);
        });
        (void)act->add_suborder(combine_line(138, *named[1], *named[0]));
        btText::message_t m;
        btText::begin_message(m, 167, 0);
        (void)show_log6(*act, btText::narrow_text(m));
    } else {
        if (actor && actor->raw) act->add_suborder(act::make_show_log0(combine_line(138, *actor->raw, *partner)));
        btText::message_t m;
        btText::begin_message(m, 139, 0);
        unit::tagged_unit_name(m, *made);
        (void)show_log6(*act, btText::narrow_text(m));
        // Comes last because the suborder and log line above still read from these units; the
        // taking list keeps them alive until the function returns.
        for (const auto& u : taking) units_of(*system).erase(static_cast<int32_t>(u->id()));
    }
    return true;
}

bool combine_gather(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record,
                    int32_t mode) {
    if (target.enemy_byte() == 0 || !info::find_unitinf(rec_i32(record, 40))) return false;
    double x = 0.0;
    if (rec_i32(record, 32) != 0) {
        const std::shared_ptr<unit::unit_t> partner = combine_partner(target, record);
        if (!partner) return false;
        if (!npc_unit_of(target)) return true;
        auto& t = const_cast<unit::unit_t&>(target);
        x = static_cast<double>(t.ai().merge_value) + partner->ai().merge_value;
    } else {
        if (mode != 0) return mode == 1;
        logic::ai_t& ai = const_cast<unit::unit_t&>(actor).ai();
        if (ai.combine_id < 0) return false;
        const system_t* system = actor.system();
        const int32_t turn = system ? static_cast<int32_t>(turn_of(*system).player) : 0;
        // Counted once per player turn, however often the question is put: a counter of 2 last
        // raised in turn 7 becomes 3 in turn 8 and stays 3 for further calls in that turn. It
        // stops at INT32_MAX instead of overflowing.
        if (ai.combine_turn != turn) {
            if (ai.combine_id < INT32_MAX) ++ai.combine_id;
            ai.combine_turn = turn;
        }
        x = ai.combine_id;
    }
    const double a = rec_f32(record, 52), b = rec_f32(record, 56), c = rec_f32(record, 60), e = rec_f32(record, 64);
    // Linear between the ends and not clamped. With a = 2, b = 6, c = 10 and e = 50, x = 3 gives t
    // = 0.25 and p = 20, while x = 8 gives t = 1.5 and p = 70. Equal a and b yield e, which avoids
    // a division by zero.
    const double t = a == b ? 1.0 : (x - a) / (b - a);
    const double p = c == e ? c : c + (e - c) * t;
    data::dungeon_data_t& dungeon = data::dungeon_data();
    data::dungeon_body_t* body = dungeon.parsed();
    if (!body) return p >= 1.0;
    // The roll advances the generator stored in the body, so the record has to be marked as
    // changed.
    dungeon.mark_changed();
    return data::roll_chance32(body->uniform, p);
}

int32_t combine_npc_test(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record) {
    return combine_gather(actor, target, record, 0) ? 0 : 2;
}

}  // namespace dunvel::battle::logic
