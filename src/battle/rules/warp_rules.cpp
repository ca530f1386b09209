/*
 * Warps units across the floor, moves conditions from a target to the user, and gives the verdicts
 * for both actions. A warp on a party unit first widens the target list to the whole living party
 * and sorts it, because each party unit is then placed near the one handled before it. Other units
 * head for the exit or a trap, then for cells around it, and failing that for a random room cell.
 * Placement ends a hug before it moves the unit. A separate deferred move carries out its
 * relocation once, when solved or released.
 */
#include "battle/rules/warp_rules.h"

#include "battle/exec/rule_executor.h"
#include "battle/floor/unit_controllers.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_units.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/lower.h"
#include "battle/floor/placement.h"
#include "battle/floor/player_unit.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_hug.h"
#include "battle/rules/action_callbacks.h"
#include "battle/rules/cell_rules.h"
#include "battle/rules/condition_rules.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "data/bt_message.h"
#include "data/bt_text.h"
#include "data/dungeon_body.h"
#include "data/passives.h"
#include "data/run_records.h"

#include <algorithm>
#include <map>
#include <set>
#include <vector>

namespace dunvel::battle::logic {

namespace {

constexpr uint32_t kHugCondition = 0x24000007;

// Null when no shared pointer owns the unit, so callers test the result.
std::shared_ptr<unit::unit_t> shared_unit_of(unit::unit_t& unit) {
    return std::static_pointer_cast<unit::unit_t>(unit.weak_from_this().lock());
}

// Sides are compared only as zero or non-zero: side bytes 1 and 2 match each other, and 0 matches
// only 0.
bool sides_match(const unit::unit_t& a, const unit::unit_t& b) { return (a.side_byte() != 0) == (b.side_byte() != 0); }

const stratum::implement_t* floor_grid_of(const system_t* system) {
    return system && floor_map_of(*system) ? floor_map_of(*system)->map.get() : nullptr;
}

cell_t first_corner(const unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }

bool can_stand(const unit::unit_t& unit, cell_t cell) {
    return can_place(unit.system(), cell, unit.info().id(), unit.size(), 1, false);
}

// The cell is treated as a rectangle one cell wide and deep, with exclusive upper bounds.
int32_t distance_to(cell_t cell, const unit::rect_t& area) {
    return logic::area_distance(unit::rect_t{cell.x, cell.y, cell.x + 1, cell.y + 1}, area);
}

// The warp generator of the dungeon record (a fallback of its own without one).
rng32_t& warp_generator() {
    data::dungeon_data_t& record = data::dungeon_data();
    if (data::dungeon_body_t* body = record.parsed()) {
        // The caller advances the generator through the returned reference, so the stored blob is
        // marked stale before it is handed out.
        record.blob_valid = 0;
        return body->warp;
    }
    // Being static, the fallback keeps its state between calls instead of repeating the same first
    // draw.
    static rng32_t fallback;
    return fallback;
}

// The cells of the floor's destination for the mode.
std::vector<cell_t> destinations(system_t& system, int32_t mode) {
    std::vector<cell_t> out;
    // A mode other than 1 or 2, a floor without an exit or one without matching traps gives an
    // empty list, which sends the unit to a random room cell.
    if (mode == 1) {
        const exit_record_t exit = played_floor_of(system).find_exit_default();
        if (exit.x >= 0) out.push_back({exit.x, exit.y});
    } else if (mode == 2) {
        lowers_of(system).refresh();
        std::set<uint32_t> seen;
        for (const lower_index_t::entry_t& entry : lowers_of(system).entries()) {
            const auto* trap = dynamic_cast<const unit::ltrap_t*>(entry.object.get());
            // The id goes into the set only after the type test has passed, and a trap indexed
            // under several entries adds one cell.
            if (!trap || trap->info().type() != 4 || !seen.insert(trap->id()).second) continue;
            out.push_back({trap->area().x0, trap->area().z0});
        }
    }
    return out;
}

// The free cells of the rings 1 to 3 around the candidates: the first
// radius that has any. Without any, the unit's own cell when a ring met it.
std::vector<cell_t> ring_cells(const unit::unit_t& unit, const std::vector<cell_t>& around) {
    const cell_t own = first_corner(unit);
    bool met_own = false;
    for (int32_t r = 1; r <= 3; ++r) {
        std::vector<cell_t> found;
        std::set<std::pair<int32_t, int32_t>> seen;
        for (const cell_t& c : around)
            for (int32_t dz = -r; dz <= r; ++dz)
                for (int32_t dx = -r; dx <= r; ++dx) {
                    // Only the border of the square is visited, 8 cells at radius 1, 16 at 2 and
                    // 24 at 3, because the inner cells were already tried at a smaller radius.
                    if (std::max(std::abs(dx), std::abs(dz)) != r) continue;
                    const cell_t cell{c.x + dx, c.y + dz};
                    // Rings around neighbouring candidates overlap. Without this check a shared
                    // cell would be listed twice and be twice as likely in the later draw.
                    if (!seen.insert({cell.x, cell.y}).second) continue;
                    // The unit's own cell is not offered as a find, so any other free cell within
                    // the three rings wins over staying put.
                    if (cell == own) {
                        met_own = true;
                        continue;
                    }
                    if (can_stand(unit, cell)) found.push_back(cell);
                }
        if (!found.empty()) return found;
    }
    if (met_own) return {own};
    return {};
}

// A random room cell outside the forbidden rectangle; nothing when none fits.
std::optional<cell_t> random_room_cell(system_t& system, const unit::unit_t& unit, const unit::rect_t& forbidden) {
    const h_rect_t<int> rect{forbidden.x0, forbidden.z0, forbidden.x1, forbidden.z1};
    const std::vector<int32_t> cells = stratum::collect_free_cells(system, 0, false, false, true, &rect);
    horizontal_t<int> point = stratum::no_cell_point;
    // The facing is a local that is not returned; only the cell leaves this function.
    int32_t dir = unit.dir();
    if (!played_floor_of(system).pick_placement_cell(unit.info(), point, dir, cells, 0.0)) return std::nullopt;
    return cell_t{point.x, point.y};
}

}  // namespace

// ---- warp_t -----------------------------------------------------------------------

bool warp_t::before_compute(exec_locals_t& locals) {
    auto& targets = locals.targets;
    // A single target with a non-zero side byte is enough to bring in the whole living party.
    const bool party = std::any_of(targets.begin(), targets.end(), [](const std::unique_ptr<actor_state_t>& s) {
        return s && s->raw && s->raw->side_byte() != 0;
    });
    if (party && system) {
        // The player gets number 0 and the chain members follow from 1; without a player the first
        // member gets 0. The map also drops repeats, so a player who is met again in the chain is
        // not added twice.
        std::map<uint32_t, int32_t> order;  // unit id -> order number
        std::vector<std::shared_ptr<unit::unit_t>> living;
        if (const std::shared_ptr<unit::unit_t> player = party_of(*system).current_player_unit()) {
            order.emplace(player->id(), 0);
            if (player->hp() >= 1.0) living.push_back(player);
        }
        (void)party_of(*system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
            if (order.emplace(member->id(), static_cast<int32_t>(order.size())).second && member->hp() >= 1.0)
                living.push_back(member);
            return true;
        });
        for (const std::shared_ptr<unit::unit_t>& member : living) {
            const bool listed = std::any_of(targets.begin(), targets.end(), [&](const std::unique_ptr<actor_state_t>& s) {
                return s && s->raw && s->raw->id() == member->id();
            });
            if (!listed) targets.push_back(make_actor_state(member));
        }
        // Targets outside the party, and empty states, get the largest number and sort to the end.
        const auto number = [&order](const std::unique_ptr<actor_state_t>& s) {
            if (!s || !s->raw) return INT32_MAX;
            const auto it = order.find(s->raw->id());
            return it == order.end() ? INT32_MAX : it->second;
        };
        // The order matters to apply, which looks back for the party unit before it. With player
        // P, members A and B and an enemy E, a list of E, B first grows to E, B, P, A and is then
        // sorted to P, A, B, E. The stable sort keeps enemies in their given order.
        std::stable_sort(targets.begin(), targets.end(),
                         [&](const auto& a, const auto& b) { return number(a) < number(b); });
    }
    return std::any_of(targets.begin(), targets.end(),
                       [](const std::unique_ptr<actor_state_t>& s) { return s && s->raw && s->raw->hp() >= 1.0; });
}

bool warp_t::apply(act::subject_t& subject, actor_state_t& target) {
    const bool excluded = target.floor_object_exclusion || (target.floor_object.valid && target.floor_object.result);
    if (!target.raw || target.raw->hp() < 1.0 || excluded || !system || !act) return false;
    unit::unit_t& unit = *target.raw;

    // The player remembers the uncovered traps it leaves behind.
    if (unit.is_player())
        (void)lowers_of(*system).any_in_rect_distinct(unit.cell_area(), collect_object_cells{unit.pc().seen_traps});

    // A party unit follows the party unit warped before it.
    if (unit.side_byte() != 0) {
        // The subject is located by its address, since the walk needs its place in the list rather
        // than its unit id.
        auto own = std::find_if(act->subjects.begin(), act->subjects.end(),
                                [&](const act::subject_t& s) { return &s == &subject; });
        while (own != act->subjects.begin()) {
            --own;
            const auto found = units_of(*system).find(static_cast<int32_t>(own->unit_id));
            // Subjects whose unit is gone from the floor or is not of the party are passed over
            // until the nearest earlier party unit is found.
            if (found == units_of(*system).end() || !found->second || found->second->side_byte() == 0) continue;
            const unit::unit_t& leader = *found->second;
            const int32_t facing = unit.dir();
            // The search starts opposite to the unit's own facing: 2 becomes 6 and 6 becomes 2. A
            // facing outside 0 to 7 gives -1.
            const int32_t start = facing >= 8 || facing < 0 ? -1 : (facing + 4) % 8;
            // The aim is set only when the player's cell is not open on the floor grid; otherwise
            // the search gets none.
            std::optional<cell_t> aim;
            const std::shared_ptr<unit::player_unit_t> player = party_of(*system).current_player_unit();
            const stratum::implement_t* floor = floor_grid_of(system);
            if (player && floor && !cell_is_open(*floor, player->cell_area().x0, player->cell_area().z0))
                aim = first_corner(*player);
            placement_request_t request;
            request.kind = unit.info().type();
            request.size = unit.info().cell_size();
            request.mover_id = unit.info().id();
            request.system = system;
            if (const std::optional<cell_t> cell = find_free_cell_near(first_corner(leader), start, request, 0, aim)) {
                // A follower placed this way returns without a log line of its own.
                place_warped_unit(*this, subject, target, *cell);
                return true;
            }
            // Only the nearest leader is tried. When no cell is free near it, the unit goes on to
            // the ordinary destinations below.
            break;
        }
    }

    std::vector<cell_t> candidates = destinations(*system, rec_i32(record, 36));
    const unit::rect_t area = unit.cell_area();
    if (candidates.size() >= 2) {
        // Keeps the destinations more than 6 away, or failing that those more than 3 away.
        // Distances 2, 5 and 9 leave only the 9; 2 and 5 leave the 5; 2 and 3 pass neither test,
        // so both stay. A lone destination is not filtered at all.
        for (const int32_t n : {2, 1}) {
            const auto far_end = std::stable_partition(candidates.begin(), candidates.end(),
                                                       [&](cell_t c) { return distance_to(c, area) > 3 * n; });
            if (far_end != candidates.begin()) {
                candidates.erase(far_end, candidates.end());
                break;
            }
        }
    }

    // A held unit stands aside while the grabber's places are tried.
    std::shared_ptr<unit::unit_t> held;
    unit::rect_t held_area{};
    if (unit.is_player() && unit.own_hug()) {
        held = unit.own_hug()->held.unit.lock();
        if (held) {
            held_area = held->cell_area();
            // Off the floor, the held unit cannot block the cells tested below. Its area was saved
            // first because the move overwrites it.
            held->move_to(-1, -1);
        }
    }
    if (!candidates.empty()) {
        const cell_t own = first_corner(unit);
        std::vector<cell_t> usable;
        for (const cell_t& c : candidates)
            if (c != own && can_stand(unit, c)) usable.push_back(c);
        // The rings are searched only when no destination itself can be used, the unit's own cell
        // counting as unusable.
        if (usable.empty()) usable = ring_cells(unit, candidates);
        candidates = std::move(usable);
    }
    // This has to come before the placement, which ends the hug and may move the units. A return
    // added between the lift and this line would leave the held unit at -1, -1.
    if (held) held->restore_area(held_area);

    // The unit's present cell remains the answer if even the random search finds nothing.
    cell_t chosen = first_corner(unit);
    if (candidates.empty()) {
        // The first try keeps the unit at least out of its surroundings: an area from 10 to 11 is
        // forbidden as 7 to 14. On a small or crowded floor that can fail, so the second try
        // forbids just the area itself.
        const unit::rect_t grown{area.x0 - 3, area.z0 - 3, area.x1 + 3, area.z1 + 3};
        std::optional<cell_t> cell = random_room_cell(*system, unit, grown);
        if (!cell) cell = random_room_cell(*system, unit, area);
        if (cell) chosen = *cell;
    } else if (candidates.size() == 1) {
        chosen = candidates.front();
    } else {
        // The lowest bit of the draw is dropped before the remainder is taken: a draw of 15
        // becomes 7, and with three candidates 7 % 3 picks index 1. The generator moves only on
        // this path, so a single candidate costs no draw.
        chosen = candidates[(warp_generator().next() >> 1) % candidates.size()];
    }
    place_warped_unit(*this, subject, target, chosen);

    const bool own_move = actor && actor->raw == &unit;
    const int32_t style = rec_i32(record, 32);
    // Texts 150 and 214 need a unit warping itself, bit 0x02 of byte 85 clear and style 2 or 3.
    // Otherwise an enemy that warps itself gets 131 and everyone else 132.
    int32_t message;
    if (own_move && !(rec_u8(record, 85) & 0x02) && (style == 2 || style == 3))
        message = style == 2 ? 150 : 214;
    else
        message = unit.enemy_byte() != 0 && own_move ? 131 : 132;
    btText::message_t m;
    btText::begin_message(m, message, 0);
    unit::tagged_unit_name(m, unit);
    (void)act->push_show_log3(btText::narrow_text(m));
    return true;
}

void place_warped_unit(action_t& action, act::subject_t& subject, actor_state_t& state, cell_t cell) {
    if (!state.raw) return;
    unit::unit_t& unit = *state.raw;
    // The hug condition is erased from the unit that holds, so a held unit has it ended on its
    // grabber and a grabber on itself. This comes before the move, while both are still in their
    // old places.
    if (const std::shared_ptr<unit::unit_t> grabber = unit::hug_partner_unit(unit))
        (void)end_hug_of(grabber.get(), action.act);
    else if (unit.own_hug())
        (void)end_hug_of(&unit, action.act);
    // A warp onto the same cell skips move_to; for the player the remembered room is reset by hand
    // instead.
    if (cell == first_corner(unit)) {
        if (unit.is_player() && unit.system()) party_of(*unit.system()).player_room = -1;
    } else {
        unit.move_to(cell.x, cell.y);
    }
    // Read after the move, so that the subject shows where the unit really ended up.
    subject.new_area = unit.cell_area();
    const std::shared_ptr<unit::unit_t> shared = shared_unit_of(unit);
    if (shared) push_shared_unit(shared);
    if (action.act) {
        act::action_t& act = *action.act;
        const area_fn to_subject = [&act](unit::unit_t& moved, const unit::rect_t& old_area) {
            update_subject_area(act, moved, old_area);
        };
        carry_hug_partner(unit, area_callback{to_subject});
        // Both suborders hold the shared pointer, which keeps the enemy alive while they are
        // pending; without one neither is pushed.
        if (unit.enemy_byte() != 0 && shared) {
            auto hide = std::make_unique<act::hide_marker_t>();
            hide->unit_id = unit.id();
            hide->watched = shared;
            (void)act.push_suborder(std::move(hide));
            auto discard = std::make_unique<act::discard_object_t<0>>();
            discard->object = shared;
            (void)act.push_suborder(std::move(discard));
        }
    }
    if (action.use && action.use->reaction && rec_i32(action.record, 32) == 1) subject.voices.push_back(13);
}

// True means that there was a unit, not that a hug was ended. The passives are folded before the
// erase because the change handler compares the two states, and it is called only when the erase
// changed something.
bool end_hug_of(unit::unit_t* unit, act::action_t* act) {
    if (!unit) return false;
    const std::vector<uint32_t> before = unit->fold_kind_passives();
    if (unit->erase_condition(kHugCondition).changed) {
        conditions_change_t change;
        change.act = act;
        change.unit = unit;
        change.before = before;
        change.current = unit->fold_kind_passives();
        on_conditions_changed_default(change);
    }
    return true;
}

// ---- oust_t -----------------------------------------------------------------------

bool oust_takes_from(const unit::unit_t& user, const unit::unit_t& target) {
    if (target.is_object_like()) return false;
    const data::condition_table_t* table = target.condition_passives();
    if (!table) return false;
    const bool valet = (user.side_byte() & 0x02) != 0;
    // A condition counts when byte 50 has bit 0x40; for a user with side bit 0x02 it must also
    // lack bit 0x04. A value of 0x44 can thus be taken by other users but not by such a valet,
    // while 0x40 can be taken by both.
    return std::any_of(table->begin(), table->end(), [valet](const auto& entry) {
        const info::conditioninf_t& c = entry.second.condition;
        return c && (rec_u8(c, 50) & 0x40) && !(valet && (rec_u8(c, 50) & 0x04));
    });
}

bool oust_t::is_hit(actor_state_t& target) {
    if (!target.raw || !actor || !actor->raw) return false;
    const uint32_t key = target.raw->id();
    // Here a non-zero memo value means a hit, the reverse of append_vital_t. The first answer is
    // kept, so apply gets the same verdict even after conditions have changed.
    if (const auto it = hit_memo.find(key); it != hit_memo.end()) return it->second != 0;
    const bool hit = oust_takes_from(*actor->raw, *target.raw);
    hit_memo[key] = hit ? 1 : 0;
    return hit;
}

bool oust_t::apply(act::subject_t& subject, actor_state_t& target) {
    if (!target.raw || target.raw->hp() < 1.0 || !actor || !actor->raw) return false;
    if (subject.level < 2 || !is_hit(target)) {
        // A miss raises an untouched subject to level 1 and leaves higher levels as they are.
        if (subject.level == 0) subject.level = 1;
        return false;
    }
    // A user that targets itself succeeds without moving anything; going on would pass the same
    // table as both source and destination.
    if (actor->raw == target.raw) return true;
    unit::unit_t& user = *actor->raw;
    unit::unit_t& from = *target.raw;
    data::condition_table_t* mine = user.condition_passives_mut();
    data::condition_table_t* theirs = from.condition_passives_mut();
    if (!mine || !theirs) return true;
    // Both snapshots must be taken before the transfer, as they are the only record of what each
    // side had.
    const std::vector<uint32_t> user_before = user.fold_kind_passives();
    const std::vector<uint32_t> target_before = from.fold_kind_passives();
    const data::condition_transfer_t moved =
        data::move_transferable_conditions(*mine, *theirs, (user.side_byte() & 0x02) != 0);
    if (!moved.moved) return true;
    const std::vector<uint32_t> user_now = user.fold_kind_passives();
    if (act) {
        // Only kinds the user did not have before are logged, so taking one it already carries
        // gives no line. Kinds without a text of their own are skipped too.
        for (const uint32_t id : user_now) {
            if (std::find(user_before.begin(), user_before.end(), id) != user_before.end()) continue;
            if (btText::text(1, static_cast<int32_t>(id)).empty()) continue;
            btText::message_t m;
            btText::begin_message(m, user.side_byte() == 0 ? 136 : 137, 0);
            unit::tagged_unit_name(m, from);
            btText::fill_text_plain(m, static_cast<int32_t>(id));
            (void)act->push_show_log4(btText::narrow_text(m));
        }
    }
    actor->updated = 1;
    target.updated = 1;
    // The user is handled first, then the target. The current passives are folded anew in each
    // round, so the second round sees anything the first one changed.
    for (auto [state, before] : {std::pair{actor, &user_before}, std::pair{&target, &target_before}}) {
        conditions_change_t change;
        change.act = act;
        change.unit = state->raw;
        change.before = *before;
        change.current = state->raw->fold_kind_passives();
        on_conditions_changed_default(change);
    }
    return true;
}

// ---- Verdicts -----------------------------------------------------------------------

int32_t warp_target_verdict(const unit::unit_t& user, const unit::unit_t& target) {
    if (target.is_object_like()) return 2;
    system_t* system = user.system();
    const std::shared_ptr<unit::player_unit_t> player = system ? party_of(*system).current_player_unit() : nullptr;
    const bool player_in_pinch = player && player->in_pinch();
    // On the same side the answer is 0 for a target in a pinch, or between two valets while the
    // player is in one, and 2 otherwise.
    if (sides_match(user, target)) {
        if (target.in_pinch()) return 0;
        const bool valets = (user.side_byte() & 0x02) && (target.side_byte() & 0x02);
        return valets && player_in_pinch ? 0 : 2;
    }
    if (user.side_byte() == 0) return 0;
    if (player_in_pinch) return 0;
    // Reached only by a party-side user aiming at the other side while the player is not in a
    // pinch. A player condition with bit 0x80 in byte 51 turns the answer from 0 to 2.
    if (player) {
        const data::condition_table_t* table = player->condition_passives();
        if (table && std::any_of(table->begin(), table->end(), [](const auto& entry) {
                return entry.second.condition && (rec_u8(entry.second.condition, 51) & 0x80);
            }))
            return 2;
    }
    return 0;
}

int32_t oust_target_verdict(const unit::unit_t& user, const unit::unit_t& target) {
    return oust_takes_from(user, target) ? 0 : 2;
}

// ---- warping_t --------------------------------------------------------------------

warping_t::warping_t(std::weak_ptr<unit::unit_t> unit, int32_t x, int32_t z, int32_t direction)
    : x(x), z(z), direction(direction), unit(std::move(unit)) {}

warping_t::~warping_t() {
    // After an explicit solve this second call finds the unit reference already reset and moves
    // nothing.
    if (solve_on_release_) solve();
}

// Must not throw, because the destructor calls it and an exception escaping there would end the
// process.
void warping_t::solve() noexcept {
    try {
        const std::shared_ptr<unit::unit_t> held = unit.lock();
        if (held && held->system()) {
            if (const std::shared_ptr<unit::unit_t> grabber = unit::hug_partner_unit(*held)) {
                const unit::rect_t& p = grabber->cell_area();
                int32_t dir = direction;
                // A held unit goes to its grabber's cell, so the recorded cell serves only to work
                // out the facing. With the grabber's area from 4 to 5 the centre is 4.5, and a
                // recorded x of 2 has its centre at 2.5, which gives an offset of 2.0 on that
                // axis. A negative direction result keeps the recorded facing.
                if (x != kNoCell && z != kNoCell) {
                    const float cx = (static_cast<float>(p.x0) + static_cast<float>(p.x1)) / 2.0f;
                    const float cz = (static_cast<float>(p.z0) + static_cast<float>(p.z1)) / 2.0f;
                    const int32_t toward =
                        direction_of(cx - (static_cast<float>(x) + 0.5f), cz - (static_cast<float>(z) + 0.5f));
                    if (toward >= 0) dir = toward;
                }
                set_location(*this, p.x0, p.z0, dir);
            } else if (const std::shared_ptr<unit::hug_t>& link = held->own_hug()) {
                // A unit that holds another is placed by the rectangle kept in the hug link, not
                // by the recorded cell.
                set_location(*this, link->rect.x0, link->rect.z0, direction);
            } else {
                set_location(*this, x, z, direction);
            }
            moved_ = held;
        }
    } catch (...) {
        // A solve runs from a release too: whatever failed leaves the unit where it is.
    }
    // Dropped on failure as well, so a move is attempted at most once.
    unit.reset();
}

void set_location(const warping_t& record, int32_t x, int32_t z, int32_t direction) {
    const std::shared_ptr<unit::unit_t> held = record.unit.lock();
    if (!held || !held->system()) return;
    // Cell and facing are independent: kNoCell on either axis leaves the unit in place but can
    // still turn it, and a direction outside 0 to 7 leaves the facing alone.
    if (x != kNoCell && z != kNoCell) held->move_to(x, z);
    if (direction >= 0 && direction < 8) held->set_dir(direction);
}

}  // namespace dunvel::battle::logic
