/*
 * Pushes units across the floor, trades the places of two units and works out collision damage. A
 * knockback first runs a simulation that really moves the units and notes who moved, who met a
 * wall and who was blocked. The rule turns those notes into records, texts and damage, whereas the
 * NPC test only reads them and then puts everyone back. A swap is checked with both units lifted
 * off the floor before either one moves. When a collision changes a unit's conditions, a fresh
 * list of its condition ids is queued for display.
 */
#include "battle/rules/push_rules.h"

#include "battle/rules/action_callbacks.h"
#include "battle/exec/command_rules.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/orders/act_orders.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/attack_rules.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/rules/warp_rules.h"
#include "battle/rules/reach_tests.h"
#include "data/bt_config.h"
#include "data/bt_message.h"
#include "data/passives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace dunvel::battle::logic {

namespace push_rules_detail {


unit::rect_t rect_shifted(const unit::rect_t& r, int32_t dx, int32_t dz) {
    return {r.x0 + dx, r.z0 + dz, r.x1 + dx, r.z1 + dz};
}

// Both pointers are weak, so a partner that no longer exists counts as none.
bool grabs_unheld(const unit::unit_t& unit) {
    const std::shared_ptr<unit::hug_t>& own = unit.own_hug();
    return own && own->held.unit.lock() && !unit.held_by().lock();
}

// Looks at the main displacement of each subject and at the whole chain of units piled up behind
// it. This keeps a unit from being pushed twice in one action.
bool has_move_record(const act::action_t& act, uint32_t id) {
    for (const act::subject_t& subject : act.subjects) {
        if (subject.displacement && subject.displacement->unit_id == id) return true;
        for (const act::pileup_t* node = subject.pileups.get(); node; node = node->pileups.get())
            if (node->displacement && node->displacement->unit_id == id) return true;
    }
    return false;
}

// Without a floor nothing counts as a wall.
bool touches_wall(const unit::unit_t& unit, const unit::rect_t& area) {
    system_t* system = unit.system();
    const stratum::implement_t* floor = system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
    if (!floor) return false;
    const int64_t width = floor->width(), height = floor->height();
    for (int32_t z = area.z0; z < area.z1; ++z)
        for (int32_t x = area.x0; x < area.x1; ++x) {
            // Leaving the floor counts as hitting a wall. The test also has to come before the
            // cell lookup, whose index is valid only inside the bounds.
            if (x < 0 || z < 0 || x >= width || z >= height) return true;
            if (floor->cell(static_cast<stratum::grid_no>(x + z * width)).kind == 1) return true;
        }
    return false;
}

int32_t push_direction(const unit::unit_t& target, const unit::unit_t& user, const info::skillinf_t& record) {
    // A non-zero value pushes along the user's facing; otherwise the push runs from the user's
    // centre towards the target's.
    if (rec_i32(record, 32) != 0) return user.dir();
    const horizontal_t<float> a = user.center(), b = target.center();
    return direction_of(b.x - a.x, b.y - a.y);
}

// Empty when no shared pointer owns the unit, so callers check the result before they pass it on.
std::shared_ptr<unit::unit_t> owning_ptr(unit::unit_t& unit) {
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

void log6_unit(act::action_t* act, int32_t text, const unit::unit_t& unit) {
    if (!act) return;
    btText::message_t m;
    btText::begin_message(m, text, 0);
    unit::tagged_unit_name(m, unit);
    (void)show_log6(*act, btText::narrow_text(m));
}

// Call this after the unit has moved: the end area and the via cell are read from where it stands
// now, and only the earlier area is passed in.
std::unique_ptr<act::displace_t> displace_record(const unit::unit_t& unit, const unit::rect_t& before, int32_t dir) {
    auto record = std::make_unique<act::displace_t>();
    record->unit_id = unit.id();
    record->type_id = unit.info() ? unit.info().id() : 0;
    record->info = unit.info();
    record->before = before;
    record->after = unit.cell_area();
    record->dir = dir;
    record->via_x = unit.cell_area().x0;
    record->via_y = unit.cell_area().z0;
    return record;
}

// The configuration rate of a collision for the unit's side.
double collision_rate(const unit::unit_t& unit) {
    // The first match wins, in the order player, valet, flagged enemy; 67 is left for the rest.
    uint32_t n = 67;
    if (unit.is_player()) n = 65;
    else if (unit.side_byte() & 0x02) n = 66;
    else if (unit.enemy_byte() & 0x02) n = 68;
    return btConfig::get_double(n, 0.01);
}

}  // namespace push_rules_detail

using namespace push_rules_detail;

// ---- knockback -----------------------------------------------------------------------------

bool pushable(const unit::unit_t& unit, const act::action_t* act) {
    // Bit 1 of byte 70 in the unit's record makes it immovable.
    if (unit.info() && (rec_u8(unit.info(), 70) & 0x02)) return false;
    if (grabs_unheld(unit)) return false;
    if (unit.has_passive(info::passive{0x88})) return false;
    // Without an action, as in the NPC test, earlier moves cannot be known and are not held
    // against the unit.
    if (act && has_move_record(*act, unit.id())) return false;
    return true;
}

// Each entry in the step list is one cell that a unit still has to travel. A blocked unit adds the
// pushable units in its way with as many steps as it has left itself. Take n = 2 along x, the
// target at 0 and another unit at 1: the other is added twice and goes to 3 in the same pass, then
// the target goes to 2 in the next. The units stay moved; undoing that is up to the caller, using
// out.backup.
int32_t knockback_simulate(unit::unit_t& target, const unit::unit_t& user, const info::skillinf_t& record,
                           const act::action_t* act, push_outcome_t& out) {
    const int32_t d = push_direction(target, user, record);
    const horizontal_t<int> step = stratum::dir_offset(d);
    // Zero or a negative distance still pushes by one cell.
    const int32_t n = std::max(1, rec_i32(record, 36));
    system_t* system = target.system();
    // Bounds the passes: a push of 3 with 5 units on the floor gets at most 3 * 6 = 18. A pass
    // without movement ends the work sooner.
    const int64_t unit_count = system ? static_cast<int64_t>(units_of(*system).size()) + 1 : 1;
    const int64_t pass_limit = static_cast<int64_t>(n) * unit_count;

    std::vector<unit::unit_t*> steps(static_cast<size_t>(n), &target);
    for (int64_t pass = 0; pass < pass_limit && !steps.empty(); ++pass) {
        bool moved = false;
        std::set<unit::unit_t*> added;
        // The index advances only when an entry stays, since erasing one slides the next into its
        // place. Units added at the end are still reached in the same pass.
        for (size_t i = 0; i < steps.size();) {
            unit::unit_t* v = steps[i];
            const unit::rect_t to = rect_shifted(v->cell_area(), step.x, step.y);
            if ((step.x != 0 || step.y != 0) && area_free(3, *v, to)) {
                // try_emplace keeps the area from before the first step, so a unit that moves
                // several times can still be returned to its origin.
                out.backup.try_emplace(v, v->cell_area());
                // Ordered by first move, each unit once; the pileup chain is built in this order.
                if (std::find(out.moved.begin(), out.moved.end(), v) == out.moved.end()) out.moved.push_back(v);
                v->move_to(to.x0, to.z0);
                steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(i));
                moved = true;
                out.any_moved = true;
                continue;
            }
            // A wall settles the matter: units that overlap the same area are then neither pushed
            // nor noted as blockers.
            if (touches_wall(*v, to)) {
                out.walls.insert(v);
            } else if (system && (step.x != 0 || step.y != 0)) {
                // Counts the current entry too, so the pushed unit gets exactly as many steps as
                // the pusher still wants.
                const auto left = std::count(steps.begin(), steps.end(), v);
                for (const auto& [id, w] : units_of(*system)) {
                    if (!w || w.get() == v || !rect_overlaps(w->cell_area(), to)) continue;
                    const bool listed = std::find(steps.begin(), steps.end(), w.get()) != steps.end();
                    // A unit already in the list is passed over, as it may still clear the way.
                    // One that is down or cannot be pushed is noted as a blocker instead.
                    if (w->hp() >= 1.0 && pushable(*w, act) && !listed && !added.contains(w.get())) {
                        added.insert(w.get());
                        steps.insert(steps.end(), static_cast<size_t>(std::max<std::ptrdiff_t>(1, left)), w.get());
                    } else if (!listed) {
                        const std::pair<unit::unit_t*, unit::unit_t*> pair{v, w.get()};
                        // Later passes can meet the same pair again, and a second entry would deal
                        // the collision damage twice.
                        if (std::find(out.blocking.begin(), out.blocking.end(), pair) == out.blocking.end())
                            out.blocking.push_back(pair);
                    }
                }
            }
            ++i;
        }
        if (!moved) break;
    }
    return d;
}

// Pass the subject if the caller has it; with null, the record that receives the change is looked
// up or created here. The return value is the nominal damage, which can differ from the hit points
// really lost.
int32_t collision_damage(action_t& action, unit::unit_t& unit, bool pushing, act::unit_t* own,
                         std::set<const unit::unit_t*>& fallen) {
    (void)pushing;
    const double max_hp = unit.max_hp();
    double d = max_hp * collision_rate(unit);
    if (unit.has_passive(info::passive{7})) {
        float lowest = 0.0f, highest = 0.0f;
        (void)unit.visit_passives(info::passive{7}, widest_x2{lowest, highest});
        // The highest and the lowest modifier both count: 10 points with 0.5 and -0.2 become 10 *
        // 1.3 = 13.
        d *= 1.0 + double{highest} + double{lowest};
    }
    // A unit without a sound maximum (0, negative or NaN) still takes one point.
    if (!(max_hp > 0.0) || std::isnan(d)) d = 1.0;
    // Under the default rounding mode halves go to the even number, so 2.5 gives 2.
    d = std::nearbyint(d);
    // At least one point is dealt, so 0.4 rounds to 0 and ends as 1. The upper limit keeps the
    // conversion to a 32-bit integer in range.
    d = std::clamp(d, 1.0, 2147483647.0);
    const int32_t damage = static_cast<int32_t>(d);

    const double before = unit.hp();
    (void)unit.set_hp_capped(unit.clamp_to_hp(max_hp) - d, true, max_hp);
    // Read back from the unit rather than computed, so the recorded change is what really happened
    // to it.
    const double after = unit.hp();
    const bool falls = after < 1.0;
    // The last subject with this id is taken, else a bystander entry, which is reused if it
    // exists. From here on own is set whenever there is an action, and the hit point record below
    // depends on that.
    if (!own && action.act) {
        for (act::subject_t& subject : action.act->subjects)
            if (subject.unit_id == unit.id()) own = &subject;
        if (!own) own = &action.act->bystanders.try_emplace(unit.id(), unit).first->second;
    }
    const unit::unit_t* user = action.actor ? action.actor->raw : nullptr;
    // True when exactly one of the two has a side byte of 0. It decides the voice and the reason
    // recorded for the fall.
    const bool across = user && ((unit.side_byte() == 0) != (user->side_byte() == 0));
    if (falls) {
        if (own && unit.info() && (rec_u8(unit.info(), 70) & 0x20))
            if (auto* subject = dynamic_cast<act::subject_t*>(own)) subject->voices.push_back(across ? 17 : 16);
        fallen.insert(&unit);
    }
    if (action.act) {
        btText::message_t m;
        btText::begin_message(m, 14, 0);
        unit::tagged_unit_name(m, unit);
        btText::fill_num(m, damage);
        (void)show_log6(*action.act, btText::narrow_text(m));
        add_hp_ex(*own, after - before, before, after, max_hp, unit.in_pinch());
        if (falls) {
            own->fall_state = 1;
            own->fall_reason = across ? 0 : 5;
        }
    }
    // Taken before the cure, so that icons are sent again only if the hit really removed or
    // changed a condition.
    const std::vector<int32_t> held = unit.sorted_ids();
    cure_conditions_on_hit(action.act, unit, nullptr, 2, info::skillinf_t{});
    if (action.act && unit.sorted_ids() != held) push_actor_condition_so(*action.act, unit);
    return damage;
}

bool knockback_target(knockback_t& action, act::subject_t& subject, actor_state_t& state,
                      std::set<const unit::unit_t*>& fallen) {
    if (!state.raw || !action.actor || !action.actor->raw) return false;
    unit::unit_t& target = *state.raw;
    // Leaves before anything is changed. As the action is passed in, a target that was already
    // pushed along by an earlier one is not pushed again.
    if (subject.level < 2 || !pushable(target, action.act)) return false;

    // A held target slips out of its grabber's hold.
    if (const std::shared_ptr<unit::unit_t> grabber = unit::hug_partner_unit(target))
        (void)end_hug_of(grabber.get(), action.act);

    push_outcome_t out;
    // Must be read before the simulation, which moves the target.
    const unit::rect_t before = target.cell_area();
    const int32_t d = knockback_simulate(target, *action.actor->raw, action.record, action.act, out);
    // The unit ends up facing against the push: direction 2 gives 6 and 7 gives 3. A direction
    // outside 0 to 7 keeps its old facing.
    const int32_t f = d >= 0 && d < 8 ? (d + 4) % 8 : target.dir();

    log6_unit(action.act, target.side_byte() != 0 ? 199 : 200, target);
    target.set_dir(f);
    subject.new_area = target.cell_area();
    subject.facing = f;
    // Written even if the target did not move; the areas before and after are then equal.
    subject.displacement = displace_record(target, before, d);
    // Collected across all targets, for the optional turn at the end of the after-hook.
    action.pushed.push_back(&target);
    if (const auto shared = owning_ptr(target)) push_shared_unit(shared);

    // The units pushed along form a chain that starts at the subject, each node owning the next.
    // Whoever shares the subject can thus reach all of them.
    act::pre_subject_t* tail = &subject;
    for (unit::unit_t* moved : out.moved) {
        if (moved == &target) continue;
        moved->set_dir(f);
        action.pushed.push_back(moved);
        if (const auto shared = owning_ptr(*moved)) push_shared_unit(shared);
        const unit::rect_t from = out.backup[moved];
        auto node = act::make_pileup(*moved, from, moved->cell_area(), nullptr, 0);
        node->displacement = displace_record(*moved, from, d);
        // The plain pointer is taken before ownership passes to the chain, because node is empty
        // after that.
        act::pileup_t* raw = node.get();
        tail->pileups = std::move(node);
        tail = raw;
        // Both sides of such a collision are hurt. Pairs in which the main target is the pusher
        // are handled after the loop.
        for (const auto& [pusher, struck] : out.blocking) {
            if (pusher != moved) continue;
            log6_unit(action.act, 201, *moved);
            (void)collision_damage(action, *moved, true, nullptr, fallen);
            (void)collision_damage(action, *struck, false, nullptr, fallen);
            log6_unit(action.act, 203, *struck);
        }
    }

    const bool walled = out.walls.contains(&target);
    const auto blocker = std::find_if(out.blocking.begin(), out.blocking.end(),
                                      [&target](const auto& pair) { return pair.first == &target; });
    // The target is hurt once, however many obstacles stopped it. If a wall is among them, the
    // wall text is used.
    if (walled || blocker != out.blocking.end()) {
        if (walled) {
            if (action.act) {
                btText::message_t m;
                btText::begin_message(m, 202, 0);
                unit::tagged_unit_name(m, target);
                (void)show_log6(*action.act, btText::narrow_text(m));
            }
        } else {
            // There is a blocker to read here, since the outer condition held without a wall.
            log6_unit(action.act, 201, *blocker->second);
        }
        (void)collision_damage(action, target, false, &subject, fallen);
    }
    return true;
}

// Runs after the targets were computed. Those already under one hit point go into the fallen set
// first, then each target is pushed in list order, so an earlier push can change where a later one
// starts.
void knockback_t::after_compute(exec_locals_t& locals, int32_t) {
    if (!act) return;
    std::set<const unit::unit_t*> fallen;
    for (const auto& state : locals.targets)
        if (state && state->raw && state->raw->hp() < 1.0) fallen.insert(state->raw);
    for (const auto& state : locals.targets) {
        if (!state || !state->raw) continue;
        const auto found = find_last_with_id(act->subjects.begin(), act->subjects.end(), *state);
        // Confirms that the subject found really belongs to this unit before it is changed.
        if (found != act->subjects.end() && found->unit_id == state->raw->id())
            (void)knockback_target(*this, *found, *state, fallen);
    }
    // The pushed units already face against the push, so a half turn makes them look along it:
    // pushed in direction 2 they face 6, then 2 again.
    if (rec_i32(record, 40) != 0) {
        std::set<unit::unit_t*> turned;
        for (unit::unit_t* unit : pushed) {
            // Each unit turns once, because a second half turn would cancel the first.
            if (!turned.insert(unit).second) continue;
            const int32_t facing = (unit->dir() + 4) % 8;
            unit->set_dir(facing);
            for (act::subject_t& subject : act->subjects)
                if (subject.unit_id == unit->id()) subject.facing = facing;
        }
    }
}

// Only valets weigh this; any other actor gets 0 at once. The answer is 1 when the push would
// carry a unit out of reach of the player's basic action while something on the party's side makes
// that matter.
int32_t knockback_npc_test(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& record) {
    if (!(actor.side_byte() & 0x02)) return 0;
    // The simulation moves units for real, so the const is lifted for a while. Every path from
    // here has to reach the restore at the end.
    auto& pushed = const_cast<unit::unit_t&>(target);
    push_outcome_t out;
    (void)knockback_simulate(pushed, actor, record, nullptr, out);
    int32_t answer = 0;
    system_t* system = actor.system();
    const std::shared_ptr<unit::player_unit_t> player = system ? party_of(*system).current_player_unit() : nullptr;
    if (out.any_moved && player && player->basic_action().row) {
        bool watched = false;
        // Either a condition on the player with bit 7 of byte 51 or a valet with passive 131 turns
        // the reach test on.
        if (const data::condition_table_t* table = player->condition_passives())
            for (const auto& entry : *table)
                if (entry.second.condition && (rec_u8(entry.second.condition, 51) & 0x80)) watched = true;
        if (!watched && system)
            for (const auto& [id, unit] : units_of(*system))
                if (unit && (unit->side_byte() & 0x02) && unit->has_passive(info::passive{131})) watched = true;
        if (watched)
            for (unit::unit_t* moved : out.moved)
                if (moved->cell_area() != out.backup[moved] &&
                    !can_attack(*player, *moved, player->basic_action().row))
                    answer = 1;
    }
    // Uses the areas saved before the first step, so units that moved several cells return in one
    // go.
    for (auto it = out.moved.rbegin(); it != out.moved.rend(); ++it) (*it)->restore_area(out.backup[*it]);
    return answer;
}

// ---- swap ---------------------------------------------------------------------------------

namespace push_rules_detail {

// Allows a unit in hug role 1, or one with no part in any hug.
bool grab_ok(const unit::unit_t& unit) {
    return unit::hug_role(unit) == 1 || (!unit.own_hug() && !unit.held_by().lock());
}

// The comparisons include equality, so areas that share an edge or just a corner count: x ranges 0
// to 1 and 1 to 2 touch, while 0 to 1 and 2 to 3 do not. Overlapping areas are excluded.
bool adjacent(const unit::rect_t& a, const unit::rect_t& b) {
    const bool x_near = a.x0 <= b.x1 && b.x0 <= a.x1;
    const bool z_near = a.z0 <= b.z1 && b.z0 <= a.z1;
    return x_near && z_near && !rect_overlaps(a, b);
}

// The cell of `area` nearest `point` (its first corner for one cell).
horizontal_t<int32_t> nearest_cell(const unit::rect_t& area, horizontal_t<int32_t> point) {
    // Upper bounds are exclusive, hence the minus one: for a 2 by 2 area starting at (4, 4), the
    // point (3, 5) gives (4, 5).
    return {std::clamp(point.x, area.x0, area.x1 - 1), std::clamp(point.y, area.z0, area.z1 - 1)};
}

}  // namespace push_rules_detail

// The user must cover a single cell; the target may be larger, but may not be an object.
bool swap_check(const unit::unit_t& a, const unit::unit_t& t) {
    if (&a == &t || t.is_object_like()) return false;
    if (!grab_ok(a) || !grab_ok(t)) return false;
    return adjacent(a.cell_area(), t.cell_area()) && a.size() == 1;
}

// Computes both destination corners and tells whether the units fit there. Both stand where they
// were when it returns, so the caller makes the real move.
bool swap_places(unit::unit_t& a, unit::unit_t& t, horizontal_t<int32_t>& a_cell, horizontal_t<int32_t>& t_cell) {
    const unit::rect_t aa = a.cell_area(), ta = t.cell_area();
    a_cell = nearest_cell(ta, {aa.x0, aa.z0});
    t_cell = {aa.x0, aa.z0};
    if (t.size() > 1) {
        // A wide target keeps its size: its corner moves by the user's step.
        t_cell = {ta.x0 + (aa.x0 - a_cell.x), ta.z0 + (aa.z0 - a_cell.y)};
    }
    // An empty area far off the floor. With both units lifted, neither blocks the cell the other
    // is to take.
    const unit::rect_t lifted{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    a.restore_area(lifted);
    t.restore_area(lifted);
    system_t* system = a.system();
    const bool fits = can_place(system, a_cell, a.info() ? a.info().id() : 0, a.size(), 1, false) &&
                      can_place(system, t_cell, t.info() ? t.info().id() : 0, t.size(), 1, false);
    // Put back whether or not the places fit, which also lets the NPC test call this.
    a.restore_area(aa);
    t.restore_area(ta);
    return fits;
}

bool swap_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!actor || !actor->raw || !target.raw) return false;
    unit::unit_t& a = *actor->raw;
    unit::unit_t& t = *target.raw;
    // A locked target is refused here, before any cell is worked out.
    if (!swap_check(a, t) || target.locked) return false;
    horizontal_t<int32_t> a_cell, t_cell;
    if (!swap_places(a, t, a_cell, t_cell)) return false;
    int32_t d = a.dir();
    if (rec_i32(record, 32) == 0) {
        // The centres must be read before the move, as they give the direction from the old
        // positions. A negative result, meaning no direction, leaves the user's facing unchanged.
        const horizontal_t<float> ca = a.center(), ct = t.center();
        d = direction_of(ct.x - ca.x, ct.y - ca.y);
        if (d < 0) d = a.dir();
    }
    const unit::rect_t t_before = t.cell_area();
    if (a_cell != horizontal_t<int32_t>{a.cell_area().x0, a.cell_area().z0}) {
        a.move_to(a_cell.x, a_cell.y);
        a.set_dir(d);
        if (act) {
            act->user.area_after = a.cell_area();
            act->user.dir_after = d;
            act->user.changed = 1;
            // The presentation of the user's move is optional; its new area is recorded either
            // way.
            if (rec_i32(record, 36) != 0) {
                auto so = std::make_unique<act::dash_actor_t>();
                so->unit_id = a.id();
                so->dir = d;
                so->x = a_cell.x;
                so->y = a_cell.y;
                so->flag = a.is_player();
                so->regard_unit = a.id();
                (void)act->push_suborder(std::move(so));
            }
        }
    }
    // A target that keeps its cell also keeps its hold and its facing, and the swap still counts
    // as done.
    if (t_cell == horizontal_t<int32_t>{t_before.x0, t_before.z0}) return true;
    // The hold is broken only now, when the swap is certain; a refused one leaves it alone.
    if (const std::shared_ptr<unit::unit_t> grabber = unit::hug_partner_unit(t)) (void)end_hug_of(grabber.get(), act);
    t.move_to(t_cell.x, t_cell.y);
    // The target turns opposite to the user: a user facing 1 leaves the target facing 5.
    t.set_dir((d + 4) % 8);
    subject.new_area = t.cell_area();
    subject.facing = t.dir();
    return true;
}

// Answers 0 if the swap would work and 2 if not. Lifting the const is possible because swap_places
// returns both areas to what they were.
int32_t swap_npc_test(const unit::unit_t& actor, const unit::unit_t& target) {
    if (!swap_check(actor, target)) return 2;
    horizontal_t<int32_t> a_cell, t_cell;
    return swap_places(const_cast<unit::unit_t&>(actor), const_cast<unit::unit_t&>(target), a_cell, t_cell) ? 0 : 2;
}

// ---- condition icons ----------------------------------------------------------------------

namespace {

// The distinct ids of the conditions the unit holds, ascending: the icons'
// second list (the first is the passive-32 ids).
std::vector<int32_t> held_condition_ids(const unit::unit_t& unit) {
    const std::vector<uint32_t> held = unit.fold_kind_passives();
    return std::vector<int32_t>(held.begin(), held.end());
}

}  // namespace

// Puts a snapshot of the unit's ids into an order list. The caches are dropped first, so that the
// ids reflect changes made just before the call.
void push_actor_condition(unit::unit_t& unit, act::order_list_t& orders) {
    unit.invalidate_caches();
    auto order = std::make_shared<act::actor_condition_t>();
    order->target = unit.id();
    order->granted = unit.passive_ids();
    // Sorted so that the order of the ids does not depend on how the unit stores its passives.
    std::sort(order->granted.begin(), order->granted.end());
    order->kinds = held_condition_ids(unit);
    orders.push_back(std::move(order));
}

// Takes the same snapshot for use inside a running action, where it becomes a suborder and so
// keeps its place among the action's other steps.
void push_actor_condition_so(act::action_t& act, unit::unit_t& unit) {
    unit.invalidate_caches();
    auto so = std::make_unique<act::actor_condition_so>();
    so->unit_id = unit.id();
    so->granted = unit.passive_ids();
    std::sort(so->granted.begin(), so->granted.end());
    so->kinds = held_condition_ids(unit);
    (void)act.push_suborder(std::move(so));
}

}  // namespace dunvel::battle::logic
