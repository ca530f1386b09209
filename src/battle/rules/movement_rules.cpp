/*
 * Moves the acting unit in a straight line along its facing, testing one cell after another. A
 * walk is tried out by really moving units on the floor, measured and then undone, so that only a
 * walk plan on the actor remains. A dash leaves the user and the valets where they end up, and
 * records the new areas and the orders in the action when there is one. Both depend on two
 * occupancy tests: one lets a player pass its valets, the strict one lets nobody through.
 */
#include "battle/rules/movement_rules.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_run.h"
#include "battle/system/system_units.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/system/system_services.h"
#include "battle/rules/action_callbacks.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/orders/act_records.h"
#include "battle/orders/act_suborders.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "data/bt_message.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::battle::logic {

namespace movement_rules_detail {

// "The way ahead is blocked: <unit> stays put."
constexpr int32_t kDashBlockedText = 262;

// A unit is tracked by its first corner; the y of a cell_t holds the floor's z.
cell_t top_left(const unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }

// Gives the change of cell for one step, with the floor's z change in y.
cell_t facing_step(int32_t facing) {
    const horizontal_t<int> d = stratum::dir_offset(facing);
    return {d.x, d.y};
}

bool area_holds(const unit::rect_t& area, cell_t cell) {
    return cell.x >= area.x0 && cell.x < area.x1 && cell.y >= area.z0 && cell.y < area.z1;
}

// The party's valets in chain order.
std::vector<std::shared_ptr<unit::unit_t>> chain_valets(system_t& system) {
    // Shared pointers, so the valets stay alive while the caller moves units about. Bit 1 of the
    // side byte picks them out.
    std::vector<std::shared_ptr<unit::unit_t>> out;
    (void)party_of(system).visit_party_chain([&out](const std::shared_ptr<unit::unit_t>& member) {
        if (member->side_byte() & 0x02) out.push_back(member);
        return true;
    });
    return out;
}

// The movement test of the user: a player passes its valets.
int32_t pass_type(const unit::unit_t& unit) { return (unit.side_byte() & 0x01) ? 1 : 0; }

// The strict fit: every other unit blocks.
bool fits_alone(const unit::unit_t& unit, cell_t cell) { return area_free_at(3, unit, cell); }

// Cells are numbered row by row: (3, 2) on a floor 10 wide is 23. Without a floor the width is 0
// and just x comes back.
int32_t grid_number(const system_t& system, cell_t cell) {
    const stratum::implement_t* floor = floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr;
    const int32_t width = floor ? static_cast<int32_t>(floor->width()) : 0;
    return cell.x + cell.y * width;
}

}  // namespace movement_rules_detail

using namespace movement_rules_detail;

// Both moves call this before they touch anything. The answer is the same with or without an
// action; just the message needs one.
bool refuse_grabbing_user(action_t& action) {
    if (!action.actor || !action.actor->raw) return false;
    unit::unit_t& user = *action.actor->raw;
    const std::shared_ptr<unit::hug_t>& own = user.own_hug();
    if (!own || !own->held.unit.lock()) return false;
    // A user that is itself held is let through here, even if it holds someone too.
    if (user.held_by().lock()) return false;
    if (action.act) {
        btText::message_t m;
        btText::begin_message(m, 223, 0);
        unit::tagged_unit_name(m, user);
        btText::fill_text_plain(m, action.record.id());
        (void)action.act->push_show_log3(btText::narrow_text(m));
    }
    return true;
}

// ---- walk_t -------------------------------------------------------------------------------

bool walk_t::before_compute(exec_locals_t&) {
    if (!actor || !actor->raw || !system) return false;
    if (refuse_grabbing_user(*this)) return false;
    unit::unit_t& user = *actor->raw;
    const cell_t start = top_left(user);
    const cell_t step = facing_step(user.dir());
    // Zero or a negative count runs neither loop, so the end equals the start and no plan is made.
    const int32_t n = rec_i32(record, 32);
    const std::vector<std::shared_ptr<unit::unit_t>> valets = chain_valets(*system);

    // The free run, backed off the cells the valets stand on.
    cell_t probe = start;
    // Nothing is moved in this run, only the probe. As a player may pass its valets, the probe can
    // stop on a cell where one of them stands.
    for (int32_t i = 0; i < n; ++i) {
        const cell_t next{probe.x + step.x, probe.y + step.y};
        if (!area_free_at(pass_type(user), user, next)) break;
        probe = next;
    }
    // Used to step the probe back. With valets on the third and fourth cells of a free run of
    // four, it returns to the second. It goes no further back than the start.
    const auto on_valet = [&valets](cell_t cell) {
        for (const auto& valet : valets)
            if (area_holds(valet->cell_area(), cell)) return true;
        return false;
    };
    while (probe != start && on_valet(probe)) probe = {probe.x - step.x, probe.y - step.y};

    // Every party-side unit (and the user) is put back afterwards.
    std::vector<std::pair<std::shared_ptr<unit::unit_t>, cell_t>> remembered;
    bool user_listed = false;
    // A side byte of 0 leaves a unit out: the trial walk moves just the user and party valets.
    for (const auto& [id, unit] : units_of(*system)) {
        if (!unit || unit->side_byte() == 0) continue;
        remembered.emplace_back(unit, top_left(*unit));
        if (unit.get() == &user) user_listed = true;
    }
    // Covers a user that the loop above skipped or that is not among the floor's units; otherwise
    // the trial walk would leave it displaced.
    if (!user_listed) remembered.emplace_back(std::static_pointer_cast<unit::unit_t>(user.weak_from_this().lock()), start);

    // The test walk, swapping places with the valets in the way.
    for (int32_t i = 0; i < n; ++i) {
        // Read from the unit anew each round, because the previous round has moved it.
        const cell_t here = top_left(user);
        const cell_t next{here.x + step.x, here.y + step.y};
        if (fits_alone(user, next)) {
            user.move_to(next.x, next.y);
            continue;
        }
        // Only a living valet that covers the wanted cell can change places; anything else in the
        // way ends the walk.
        std::shared_ptr<unit::unit_t> valet;
        for (const auto& v : valets)
            if (v->hp() >= 1.0 && area_holds(v->cell_area(), next)) {
                valet = v;
                break;
            }
        if (!valet) break;
        const cell_t valet_cell = top_left(*valet);
        // The valet has to leave first, or the strict test would still find it on the wanted cell.
        // For a moment both units share the user's cell.
        valet->move_to(here.x, here.y);
        if (fits_alone(user, next)) {
            user.move_to(next.x, next.y);
            continue;
        }
        // Something besides the valet blocks the cell, so this swap is taken back. Earlier swaps
        // stay, as they belong to the distance already walked.
        valet->move_to(valet_cell.x, valet_cell.y);
        break;
    }

    // Must be read before the units are put back below.
    const cell_t walked = top_left(user);
    cell_t end = probe;
    std::map<uint32_t, int32_t> displaced;
    // Swapping has to gain distance. With a probe at 2 cells and a trial walk of 4, the walk wins;
    // at 2 and 2 the probe wins, and no valet is listed as displaced.
    if (chebyshev_distance(start, walked) > chebyshev_distance(start, probe)) {
        end = walked;
        for (const auto& [unit, cell] : remembered) {
            // Players and units that ended on their old cell are left out, so the map names just
            // those the plan has to shift.
            if (!unit || unit->is_player() || top_left(*unit) == cell) continue;
            displaced[unit->id()] = grid_number(*system, top_left(*unit));
        }
    }
    // Runs after the displaced cells were noted, and on every path, even when no plan follows.
    for (const auto& [unit, cell] : remembered)
        if (unit) unit->move_to(cell.x, cell.y);

    if (end == start) return false;
    auto plan = std::make_unique<walk_plan_t>();
    // The plan holds the starting cell and the number of steps; the end cell itself is not stored.
    plan->distance = chebyshev_distance(start, end);
    plan->flags = 1;
    plan->x = start.x;
    plan->z = start.y;
    plan->displaced = std::move(displaced);
    actor->walk_plan = std::move(plan);
    return true;
}

// ---- dash_t -------------------------------------------------------------------------------

bool dash_t::before_compute(exec_locals_t& locals) {
    // The return value says only whether there are targets. Every exit gives it back, so a blocked
    // or refused dash does not stop the rest of the action.
    const bool result = !locals.targets.empty();
    if (!actor || !actor->raw) return result;
    if (refuse_grabbing_user(*this)) return result;
    unit::unit_t& user = *actor->raw;
    // A copy, since it is compared with the position reached later on.
    const unit::rect_t area = user.cell_area();
    const int32_t width = area.x1 - area.x0, height = area.z1 - area.z0;
    const int32_t facing = user.dir();
    cell_t step = facing_step(facing);
    const int32_t count = rec_i32(record, 32);
    // A count of -3 turns the step round and gives n = 3; the facing stays as it was.
    if (count < 0) step = {-step.x, -step.y};
    // Widened to 64 bits before the sign is dropped, because the smallest 32-bit value has no
    // positive 32-bit counterpart.
    const int64_t n = std::llabs(static_cast<int64_t>(count));
    std::shared_ptr<main_i> driver = system ? driver_of(*system).lock() : nullptr;

    cell_t at{area.x0, area.z0};
    for (int64_t i = 0; i < n; ++i) {
        const cell_t next{at.x + step.x, at.y + step.y};
        // The dash stops in front of the action's target area, even if the cell itself is free.
        if (act && area_holds(act->target_area, next)) break;
        if (!area_free_at(pass_type(user), user, next)) break;
        at = next;
        // The driver hears of each area on the way, at the user's full size, while the user itself
        // moves only once after the loop.
        if (driver) driver->pass_area({at.x, at.y, at.x + width, at.y + height}, false);
    }
    if (at == cell_t{area.x0, area.z0}) {
        // The turn is spent all the same: the player is told why nothing moved.
        if (act && user.is_player()) {
            btText::message_t m;
            btText::begin_message(m, kDashBlockedText, 0);
            unit::tagged_unit_name(m, user);
            (void)act->push_show_log3(btText::narrow_text(m));
        }
        return result;
    }

    user.move_to(at.x, at.y);
    user.set_dir(facing);
    if (act) {
        act->user.area_after = user.cell_area();
        act->user.dir_after = facing;
        if (rec_i32(record, 36) != 0) {
            auto so = std::make_unique<act::dash_actor_t>();
            so->unit_id = user.id();
            so->dir = facing;
            so->x = at.x;
            so->y = at.y;
            so->flag = user.is_player();
            so->regard_unit = user.id();
            (void)act->push_suborder(std::move(so));
        }
        act::action_t& a = *act;
        // Lets the helper report a moved hug partner back, so that the partner's subject in this
        // action gets its new area as well.
        const area_fn to_subject = [&a](unit::unit_t& moved, const unit::rect_t& old_area) {
            update_subject_area(a, moved, old_area);
        };
        carry_hug_partner(user, area_callback{to_subject});
    }

    if (user.is_player() && system) {
        // The valets step back, one at a time, until none stands in the way.
        const std::vector<std::shared_ptr<unit::unit_t>> valets = chain_valets(*system);
        std::vector<std::shared_ptr<unit::unit_t>> moved;
        // One valet moves per round and the search starts over, because each step can crowd or
        // free another. All steps go the same way, so no valet can swing back.
        for (bool again = true; again;) {
            again = false;
            for (const auto& valet : valets) {
                const cell_t c = top_left(*valet);
                bool crowded = c == top_left(user);
                for (const auto& other : valets)
                    if (other != valet && top_left(*other) == c) crowded = true;
                if (!crowded) continue;
                // Against the direction of travel: if a dash towards higher x ends on a valet at x
                // = 5, that valet goes to 4. After a backward dash the step is reversed and the
                // valets shift forward.
                const cell_t back{c.x - step.x, c.y - step.y};
                // A valet with no room behind it stays put, and the next one is tried.
                if (!fits_alone(*valet, back)) continue;
                const unit::rect_t before = valet->cell_area();
                valet->move_to(back.x, back.y);
                if (act) {
                    // The first area of a valet is kept and just the last one is updated: going
                    // from 5 to 4 to 3 is recorded as 5 to 3.
                    const auto [it, fresh] = act->moved.try_emplace(valet->id(), before, valet->cell_area());
                    if (!fresh) it->second.second = valet->cell_area();
                }
                // Each valet is listed once, however many steps it took, so it gets a single order
                // to its final cell.
                if (std::find(moved.begin(), moved.end(), valet) == moved.end()) moved.push_back(valet);
                again = true;
                break;
            }
        }
        if (act)
            for (const auto& valet : moved) {
                auto so = std::make_unique<act::dash_actor_t>();
                so->unit_id = valet->id();
                so->dir = valet->dir();
                so->x = valet->cell_area().x0;
                so->y = valet->cell_area().z0;
                so->flag = false;
                so->regard_unit = valet->id();
                (void)act->push_suborder(std::move(so));
            }
    }
    return result;
}

}  // namespace dunvel::battle::logic
