/*
 * Plays one turn of a valet that follows a leader or the player. A short-lived turn object first
 * works out the valet's state, then tries its stages in order: leaving a shared cell, following
 * the target's trail, using a skill, and taking a position by the target. The first stage to
 * return non-zero ends the turn, and its actions are already in the caller's order list. Flags set
 * by early stages open or close the later ones, so the stages cannot be reordered freely. Position
 * choices that keep away from enemies share one ranking routine, which other code can call too.
 */
#include "battle/exec/valet_command.h"

#include "battle/system/system_floor.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
#include "battle/floor/cell_room.h"
#include "battle/rules/cell_rules.h"
#include "battle/exec/command_entry.h"
#include "battle/exec/npc_chain.h"
#include "battle/exec/npc_moves.h"
#include "battle/exec/npc_skill.h"
#include "battle/floor/placement.h"
#include "battle/rules/rule_helpers.h"
#include "battle/floor/rule_record.h"
#include "battle/floor/rule_utils.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/stratum_map.h"
#include "battle/floor/unit.h"
#include "battle/floor/unit_chain.h"
#include "battle/floor/unit_controllers.h"
#include "battle/exec/warpable.h"
#include "data/run_records.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

namespace dunvel::battle::logic {

namespace {

constexpr int32_t kStandStill = 0x10000082;
// Negative, so it equals no grid index and the `next < 0` test in retrace catches it.
constexpr int32_t kNoCell = INT32_MIN;

bool has(const unit::unit_t& unit, uint32_t kind) { return unit.has_passive(info::passive{kind}); }

// The low corner of the unit's area; the cell's y holds the area's z.
cell_t anchor(const unit::unit_t& unit) { return {unit.cell_area().x0, unit.cell_area().z0}; }

int32_t manhattan(cell_t a, cell_t b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y); }

cell_t stepped(cell_t c, int32_t direction) {
    const cell_t s = direction_step(direction);
    return {c.x + s.x, c.y + s.y};
}

// The direction of the one-cell step from a to b; -1 when b is a itself or
// not next to it.
int32_t step_direction(cell_t a, cell_t b) {
    const int32_t dx = b.x - a.x, dy = b.y - a.y;
    if ((dx == 0 && dy == 0) || std::abs(dx) > 1 || std::abs(dy) > 1) return -1;
    // Looks the offset up among the eight steps, so nothing here depends on how directions are
    // numbered. From (3,4) to (4,4) it seeks the direction whose step is (1,0).
    for (int32_t d = 0; d < 8; ++d) {
        const cell_t s = direction_step(d);
        if (s.x == dx && s.y == dy) return d;
    }
    return -1;
}

unit::rect_t moved_area(const unit::rect_t& r, int32_t direction) {
    const cell_t s = direction_step(direction);
    return {r.x0 + s.x, r.z0 + s.y, r.x1 + s.x, r.z1 + s.y};
}

// Areas are half-open: cell (3,4) becomes x 3 to 4 and z 4 to 5, one cell wide.
unit::rect_t cell_rect(cell_t c) { return {c.x, c.y, c.x + 1, c.y + 1}; }

horizontal_t<float> centre_of(const unit::rect_t& r) { return h_rect_center(h_rect_t<int>{r.x0, r.z0, r.x1, r.z1}); }

// Either hold link is live: the unit holds a partner or is held.
bool in_hold(const unit::unit_t& unit) { return unit.own_hug() != nullptr || !unit.held_by().expired(); }

bool sacrifice_set(const system_t& system) { return field_state_of(system).general8 != 0; }

// The step toward a one-cell target: 1 moved, -1 holding ranked best, 0 nothing.
int32_t step_toward_cell(order_list_t& orders, unit::unit_t& unit, int32_t phase, cell_t target) {
    const cell_t before = anchor(unit);
    if (!npc_step_toward_rect(orders, unit, phase, 0, 0, cell_rect(target))) return 0;
    // A non-zero result above does not say whether the unit moved, so the anchors before and after
    // are compared.
    const cell_t after = anchor(unit);
    return after.x != before.x || after.y != before.y ? 1 : -1;
}

// One valet's turn: the command's locals and the closures over them.
class valet_turn_t {
public:
    // Keeps references to its arguments, so the object must not outlive the call that built it.
    // The map pointer is null when the system has no floor map.
    valet_turn_t(order_list_t& orders, act_ptr& act_action, unit::unit_t& valet, unit::unit_t& player,
                 const npc_turn_args_t& args, system_t& system)
        : orders_(orders), act_action_(act_action), valet_(valet), player_(player), args_(args), system_(system),
          map_(floor_map_of(system) ? floor_map_of(system)->map.get() : nullptr), ai_(valet.ai()),
          run_(data::dungeon2_data()), phase_(args.phase), tempo_(args.tempo) {}

    int32_t run();

private:
    int32_t untangle_mode() const { return phase_ == 2 ? 3 : 2; }
    int32_t attack_mode() const { return phase_ == 2 || skill_due_ ? 3 : 0; }
    // Row-major index, -1 outside the map or without one. On a map 56 wide, (3,2) gives 3 + 2 * 56
    // = 115.
    int32_t grid(cell_t c) const {
        if (!map_ || c.x < 0 || c.y < 0 || c.x >= static_cast<int32_t>(map_->width()) ||
            c.y >= static_cast<int32_t>(map_->height()))
            return -1;
        return c.x + c.y * static_cast<int32_t>(map_->width());
    }
    // Inverse of grid for indices of 0 and up: at width 56, 115 gives back (3,2). Without a map
    // the width of 1 avoids a division by zero.
    cell_t cell_of(int32_t g) const {
        const int32_t w = map_ ? static_cast<int32_t>(map_->width()) : 1;
        return {g % w, g / w};
    }
    int32_t room_here() const { return stratum::cell_room_index(map_, {anchor(valet_).x, anchor(valet_).y}).room; }
    // A rest count lasts only while the valet has passive 28; without it the count is reset before
    // it is returned.
    int32_t rest_cleared() {
        log_t& log = valet_.log();
        if (log.rest != 0 && !has(valet_, 28)) log.rest = 0;
        return log.rest;
    }
    std::shared_ptr<unit::unit_t> self() { return std::static_pointer_cast<unit::unit_t>(valet_.shared_from_this()); }

    // Remembers the run's two command counters. run() calls a skill due only when the counter it
    // tests differs from the one kept here, so one success does not repeat for the same command.
    void stamp() {
        ai_.warp_counter_a = command_counter_a(run_);
        ai_.warp_counter_b = command_counter_b(run_);
    }
    int32_t use_skill(warpable_t& warp, int32_t direction) {
        npc_skill_call_t call;
        call.player = &player_;
        call.phase = phase_;
        call.warp = &warp;
        call.directed = blind_;
        call.direction = direction;
        call.mode = 2;
        orders_t actions;
        const int32_t result = npc_use_skill(actions, act_action_, valet_, call);
        // The actions are handed over even when the result is 0; only a non-zero result stamps the
        // counters.
        for (auto& action : actions) orders_.push_back(std::move(action));
        if (result != 0) stamp();
        return result;
    }
    // A skill attempt with the visit list's meddling pair and a plain warp.
    int32_t visit_skill() {
        // The pair is not passed on; the local keeps it alive until the attempt has returned.
        const std::shared_ptr<meddling_pair_t> pair = meddling_cache_take(ai_.visit_list);
        warpable_t warp;
        return use_skill(warp, -1);
    }

    int32_t untangle();
    int32_t retrace(const std::shared_ptr<unit::unit_t>& u, bool stacked_unit);
    int32_t side_step();
    int32_t trail_search();
    int32_t follow(bool skill_allowed);
    int32_t skill_attempt(bool skill_now);
    int32_t position();
    bool attack_positions();
    bool keep_away_placement();

    order_list_t& orders_;
    act_ptr& act_action_;
    unit::unit_t& valet_;
    unit::unit_t& player_;
    const npc_turn_args_t& args_;
    system_t& system_;
    const stratum::implement_t* map_;
    ai_t& ai_;
    data::dungeon2_data_t& run_;
    const int32_t phase_, tempo_;

    // can_walk_ ignores rest, while may_move_ also needs a rest of 0. may_move_ can be withdrawn
    // during the turn and given back at the movement gate.
    bool held_ = false, can_walk_ = false, may_move_ = false, blind_ = false;
    view_range_t view_;
    bool skill_due_ = false;
    // special_ is set only on a tempo 3 turn and steers the skill's warp. target_ is the leader if
    // there is one, else the player, so it is not null once set up.
    std::shared_ptr<unit::unit_t> special_, leader_, target_;
    bool stayed_ = false, open_here_ = false, close_ = false;
    // Units sharing the valet's place, the player included when the anchors match.
    std::vector<std::shared_ptr<unit::unit_t>> stacked_;
    // late_ marks a skill attempt still owed; stay_ holds until the following branch is entered.
    bool late_ = false, stay_ = true, far_ = false, enemy_near_ = false;
    bool untangle_skipped_ = false, saved_may_move_ = false;
};

// Returns 0 when no stage acted and the acting stage's non-zero result otherwise.
int32_t valet_turn_t::run() {
    // Set-up.
    log_t& log = valet_.log();
    if (log.rest != 0 && !has(valet_, 28)) log.rest = 0;
    held_ = in_hold(valet_);
    can_walk_ = args_.walk && !held_ && tempo_ != 1 && can_act(valet_);
    may_move_ = can_walk_ && log.rest == 0;
    blind_ = npc_blind(valet_);
    view_ = npc_view(blind_);

    if (tempo_ == 3) {
        // A skill-only turn: a special use toward the leader valet, or nothing.
        if (!args_.skill_first || args_.follow) return 0;
        // Needs a leader that is not the player, a counter b that has changed since the last
        // stamp, and a leader id found in the run's id map.
        std::shared_ptr<unit::unit_t> l = chain_leader(valet_, true, true);
        if (!l || l->is_player() || command_counter_b(run_) == ai_.warp_counter_b ||
            !run_.id_map.contains(rec_i32(l->info(), 0)))
            return 0;
        special_ = l;
        skill_due_ = true;
        // With both off, none of the ways through the movement gate further down can open.
        can_walk_ = may_move_ = false;
    } else {
        skill_due_ = !args_.follow && run_.flag != 0 && command_counter_a(run_) != ai_.warp_counter_a && !held_;
    }

    leader_ = chain_leader(valet_, false, true);
    target_ = leader_ ? leader_ : std::static_pointer_cast<unit::unit_t>(player_.shared_from_this());
    const int32_t target_grid = grid(anchor(*target_));
    // True when the target still stands on the remembered anchor cell; otherwise the memory is
    // cleared to -1.
    stayed_ = ai_.anchor_cell == target_grid;
    if (!stayed_) ai_.anchor_cell = -1;
    open_here_ = map_ && cell_is_open(*map_, anchor(valet_).x, anchor(valet_).y);
    close_ = is_adjacent(target_->cell_area(), valet_.cell_area());
    // On an open cell, two one-cell units count as close only in the same column or row. With the
    // target at (5,5), a valet at (6,5) is close and one at (6,6) is not.
    if (close_ && open_here_) {
        const unit::rect_t& a = target_->cell_area();
        const unit::rect_t& b = valet_.cell_area();
        if (a.x1 - a.x0 == 1 && b.x1 - b.x0 == 1) close_ = a.x0 == b.x0 || a.z1 == b.z1;
    }
    stacked_ = collect_stacked_valets(system_, valet_);
    {
        // The player is tested by anchor here and joins the list last, so its trail is tried after
        // those of the stacked valets.
        const cell_t p = anchor(player_), v = anchor(valet_);
        if (p.x == v.x && p.y == v.y) stacked_.push_back(std::static_pointer_cast<unit::unit_t>(player_.shared_from_this()));
    }

    // A held valet cannot step away, and a due skill goes first when nobody shares the cell. The
    // right to move is parked in saved_may_move_ so that the gate can restore it if no skill acts.
    if (held_ || (stacked_.empty() && skill_due_)) {
        untangle_skipped_ = true;
        saved_may_move_ = may_move_;
        may_move_ = false;
    } else {
        if (const int32_t r = untangle(); r != 0) return r;
        // Following.
        if ((close_ || tempo_ == 1) && (phase_ == 2 || (stacked_.empty() && !target_->log().trail_changed))) {
            // Staying: the target did not move on.
        } else {
            stay_ = false;
            // A valet with negative rest and more than two cells behind, or a blind one, does not
            // search the trail.
            if ((log.rest < 0 && chebyshev_distance(anchor(*target_), anchor(valet_)) > 2) || blind_) {
                far_ = true;
            } else {
                enemy_near_ = room_here() != -1 && valet_enemy_in_reach(valet_, view_);
                const cell_t t = anchor(*target_), v = anchor(valet_);
                // Touching excludes a shared anchor, so a valet on the target's own cell still
                // searches for a way off.
                const bool touching = is_adjacent(valet_.cell_area(), target_->cell_area()) && (t.x != v.x || t.y != v.y);
                if (!((enemy_near_ || stayed_) && touching) && trail_search() != 0) return -1;
            }
        }
    }

    // Skills.
    if (rest_cleared() > 0) may_move_ = false;
    // Negative rest ends the turn here, before any skill or positioning.
    if (log.rest < 0) return 0;
    if (far_ && may_move_ && tempo_ >= 2 && !close_ && !blind_)
        if (const int32_t r = follow(false); r != 0) return r;

    // A skill jumps the queue only when it is due and the untangling stage was passed over.
    const bool skill_now = skill_due_ && untangle_skipped_;
    // No skill below tempo 2 unless it goes first, the target is close or an enemy is in reach.
    // The `moved` flag also blocks it, except for a skill-first turn outside phase 2.
    const bool skip = (tempo_ < 2 && !skill_now && !close_ && !valet_enemy_in_reach(valet_, view_)) ||
                      (ai_.moved && (!args_.skill_first || phase_ == 2)) || (tempo_ == 3 && !skill_due_) ||
                      sacrifice_set(system_) || has(valet_, 161);
    if (!skip) {
        // Set before the attempt and cleared by it when nothing comes of it. It therefore survives
        // when the attempt is not made, for instance because the cell is shared, and the skill is
        // tried after positioning.
        late_ = true;
        if (stacked_.empty() && tempo_ >= 1 && passive25_free(valet_))
            if (const int32_t r = skill_attempt(skill_now); r != 0) return r;
    }

    // Movement gate.
    bool go = may_move_;
    // Gives back the movement parked above, now that the skill attempt has had its chance.
    if (!go && tempo_ >= 2 && saved_may_move_) {
        may_move_ = true;
        go = true;
    }
    // Sharing a cell lets even a resting valet into position(). may_move_ stays false, so only the
    // choices beside a close target are open to it.
    if (!go && can_walk_ && !stacked_.empty()) go = true;
    if (go)
        if (const int32_t r = position(); r != 0) return r;

    // The skill put off.
    if (late_ && tempo_ >= 1 && passive25_free(valet_))
        if (const int32_t r = visit_skill(); r != 0) return r;
    return 0;
}

// Tries the trail of each stacked unit, then that of a target standing elsewhere, and falls back
// to any free neighbouring cell only while the cell is shared.
int32_t valet_turn_t::untangle() {
    for (const std::shared_ptr<unit::unit_t>& u : stacked_)
        if (const int32_t r = retrace(u, true); r != 0) return r;
    {
        const cell_t t = anchor(*target_), v = anchor(valet_);
        if (t.x != v.x || t.y != v.y)
            if (const int32_t r = retrace(target_, false); r != 0) return r;
    }
    if (!stacked_.empty()) return side_step();
    return 0;
}

// Steps onto the first cell of the unit's trail that is not ruled out. Gives -1 when the valet
// moved and 0 when the trail offers nothing usable.
int32_t valet_turn_t::retrace(const std::shared_ptr<unit::unit_t>& u, bool stacked_unit) {
    const cell_t ua = anchor(*u), va = anchor(valet_);
    const bool same_cell = ua.x == va.x && ua.y == va.y;
    // The target has not moved on and this unit is already at the valet's side, so there is no
    // ground to make up.
    if (stayed_ && !same_cell && is_adjacent(u->cell_area(), valet_.cell_area())) return 0;
    const log_t& log = u->log();
    if (!log.trail_changed || log.trail.empty()) return 0;
    // The unit's own cell is no goal, as it is occupied. When both share a cell, it is ruled out
    // only if it heads a trail of two or more: with trail 115, 116 the goal is 116, and with 115
    // alone it stays 115 and no step results.
    int32_t excluded = grid(ua);
    if (same_cell)
        excluded = log.trail.size() >= 2 && log.trail.front() == grid(ua) ? log.trail.front() : kNoCell;
    int32_t next = kNoCell;
    for (const int32_t g : log.trail)
        if (g != excluded) {
            next = g;
            break;
        }
    if (next < 0) return 0;
    const cell_t c = cell_of(next);
    if (!point_near_rect(valet_.cell_area(), c)) return 0;
    const int32_t d = step_direction(va, c);
    // No direction means the goal is the valet's own cell or not a neighbour. In the first case,
    // in phase 2 after a move and beside the unit, the valet also gives up moving for now.
    if (d < 0) {
        if (is_adjacent(u->cell_area(), valet_.cell_area()) && phase_ == 2 && ai_.moved && c.x == va.x && c.y == va.y)
            may_move_ = false;
        return 0;
    }
    if (!can_step(valet_, d, untangle_mode())) return 0;
    // Phase 1 is passed on as 0 when the next cell already borders the unit.
    const int32_t step_phase = point_near_rect(u->cell_area(), c) && phase_ == 1 ? 0 : phase_;

    if (stacked_unit && !open_here_) {
        // A valet ahead that stands by the next cell and lies farther from the
        // unit before it than that cell: walk round it.
        const std::shared_ptr<unit::unit_t> l1 = chain_leader(valet_, false, false);
        std::vector<std::shared_ptr<unit::unit_t>> chain;
        // Collects the chain from the nearest leader up to the player. The cap of 64 ends the walk
        // even if the links formed a loop.
        for (std::shared_ptr<unit::unit_t> w = l1; w && chain.size() < 64;) {
            chain.push_back(w);
            if (w->is_player()) break;
            auto* link = dynamic_cast<unit::has_unit_chain_t*>(w.get());
            if (!link) break;
            w = link->followed_unit();
        }
        // Runs from the far end back. The last entry has no unit before it to measure from, so it
        // is passed over.
        for (size_t i = chain.size(); i-- > 0;) {
            const std::shared_ptr<unit::unit_t>& w = chain[i];
            if (w->is_player() || i + 1 == chain.size()) continue;
            const cell_t before = anchor(*chain[i + 1]);
            const cell_t wa = anchor(*w);
            // With the unit before at (5,5), the valet ahead at (5,8) and the goal at (5,7), the
            // distances are 3 and 2, so a way round is tried.
            if (!can_act(*w) || !is_adjacent_point(wa, c) || manhattan(wa, before) <= manhattan(c, before)) continue;
            const cell_t lead = l1 ? anchor(*l1) : va;
            // Turns away from d one notch at a time on both sides: for d = 1 the pairs are 2 and
            // 0, 3 and 7, 4 and 6. The straight opposite, d + 4, is left out.
            for (int32_t k = 1; k <= 3; ++k) {
                const int32_t plus = wrap_into_range(d + k, 0, 8), minus = wrap_into_range(d - k, 0, 8);
                // The side that ends nearer the leader is tried first; on a tie it is the minus
                // side.
                const bool plus_first = manhattan(stepped(va, plus), lead) < manhattan(stepped(va, minus), lead);
                for (const int32_t rd : plus_first ? std::array<int32_t, 2>{plus, minus} : std::array<int32_t, 2>{minus, plus})
                    if (can_step(valet_, rd, untangle_mode()) && move_step(orders_, valet_, step_phase, 0, rd, true))
                        return -1;
            }
            // Only the first match is walked round; if no detour worked, the plain step below is
            // still tried.
            break;
        }
    }
    return move_step(orders_, valet_, step_phase, 0, d, true) ? -1 : 0;
}

int32_t valet_turn_t::side_step() {
    const std::shared_ptr<unit::unit_t> l1 = chain_leader(valet_, true, true);
    const std::shared_ptr<unit::unit_t> l2 = chain_follower(valet_);
    const cell_t va = anchor(valet_), pa = anchor(player_);
    // Indexed by score: one point each for bordering the player, the leader and the follower, so 0
    // to 3. Better groups are tried first, which keeps the chain together.
    std::array<std::vector<int32_t>, 4> groups;
    for (int32_t d = 0; d < 8; ++d) {
        if (!can_step(valet_, d, untangle_mode())) continue;
        const cell_t c = stepped(va, d);
        int32_t score = is_adjacent_point(c, pa) ? 1 : 0;
        if (l1 && point_near_rect(l1->cell_area(), c)) ++score;
        if (l2 && point_near_rect(l2->cell_area(), c)) ++score;
        groups[static_cast<size_t>(score)].push_back(d);
    }
    for (size_t score = groups.size(); score-- > 0;) {
        std::vector<int32_t>& group = groups[score];
        if (group.size() >= 2) {
            // The shuffle makes the order random, and the stable partition then puts odd
            // directions first without undoing it. If the player faces an even direction the list
            // is reversed: 4, 1, 6, 3 becomes 1, 3, 4, 6 and then 6, 4, 3, 1.
            controller_shuffle(ai_.rng, group);
            (void)std::stable_partition(group.begin(), group.end(), [](int32_t d) { return d % 2 != 0; });
            if (player_.dir() % 2 == 0) std::reverse(group.begin(), group.end());
        }
        for (const int32_t d : group)
            if (move_step(orders_, valet_, phase_, 0, d, false)) return -1;
    }
    return 0;
}

// Gathers trail cells from the target and the units it follows, and steps toward the best-scored
// one. Gives -1 when the turn is spent, else 0.
int32_t valet_turn_t::trail_search() {
    struct scored_t {
        int32_t score;
        cell_t cell;
    };
    std::vector<scored_t> cells;
    std::set<int32_t> taken;
    const cell_t va = anchor(valet_);
    std::shared_ptr<unit::unit_t> u = target_;
    for (size_t guard = 0; u && guard < 64; ++guard) {
        const cell_t ua = anchor(*u);
        const std::deque<int32_t>& trail = u->log().trail;
        // Up to six cells from the front of each trail. A cell on several trails is scored once,
        // for the unit met first, which is the one nearest the valet in the chain.
        for (size_t i = 0; i < trail.size() && i < 6; ++i) {
            const int32_t g = trail[i];
            if (g < 0 || !taken.insert(g).second) continue;
            const cell_t c = cell_of(g);
            // The way to the cell plus the way from it to the trail's owner. With the valet at
            // (2,2), the cell at (4,3) and the owner at (5,5), that is 2 + 2 = 4; lower is better.
            cells.push_back({chebyshev_distance(va, c) + chebyshev_distance(c, ua), c});
        }
        if (u->is_player()) break;
        auto* link = dynamic_cast<unit::has_unit_chain_t*>(u.get());
        u = link ? link->followed_unit() : nullptr;
    }
    std::stable_sort(cells.begin(), cells.end(), [](const scored_t& a, const scored_t& b) { return a.score < b.score; });
    const bool corridor = room_here() == -1;
    bool blocked = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Once holding still ranked best for a cell, only cells of the same score are tried.
        // `blocked` is false on the first pass, so the index i - 1 is valid.
        if (blocked && cells[i].score != cells[i - 1].score) break;
        if (!corridor && enemy_near_ &&
            !can_place(&system_, {cells[i].cell.x, cells[i].cell.y}, static_cast<int32_t>(valet_.id()),
                       valet_.cell_area().x1 - valet_.cell_area().x0, 1, false))
            continue;
        const int32_t r = step_toward_cell(orders_, valet_, phase_, cells[i].cell);
        // In a corridor holding still also ends the turn; in a room only a real step does, and
        // holding marks the search as blocked.
        if (corridor ? r != 0 : r > 0) return -1;
        if (r < 0) blocked = true;
    }
    return 0;
}

// In a room a single approach decides. In a corridor an approach comes first, then a skill if the
// way was blocked and one is allowed, then the corridor walk.
int32_t valet_turn_t::follow(bool skill_allowed) {
    const int32_t room = room_here();
    const bool sees = in_view(valet_, *target_, room, view_);
    const unit::rect_t area = target_->cell_area();
    bool blocked = false;
    if (room != -1) return npc_approach(orders_, valet_, phase_, 1, 0, 0, sees, room, area, blocked) != 0 ? -1 : 0;
    if (npc_approach(orders_, valet_, phase_, 1, 0, 1, sees, -1, area, blocked) != 0) return -1;
    if (blocked && skill_allowed && tempo_ > 0 && passive25_free(valet_))
        if (const int32_t r = visit_skill(); r != 0) return r;
    const int32_t r = corridor_walk(orders_, valet_, phase_);
    if (r > 0) return -1;
    // Only a corridor walk that gives exactly 0 leads to a last approach; a negative result leaves
    // the valet where it is.
    if (r == 0) {
        bool flag = false;
        if (npc_approach(orders_, valet_, phase_, 0, 0, 0, sees, -1, area, flag) != 0) return -1;
    }
    return 0;
}

int32_t valet_turn_t::skill_attempt(bool skill_now) {
    {
        const std::shared_ptr<meddling_pair_t> pair =
            skill_due_ ? make_meddling_pair() : meddling_cache_take(ai_.visit_list);
        // The leader from a tempo 3 turn takes precedence, then the player when a due skill runs
        // below tempo 2; otherwise the warp is plain.
        warpable_t warp = special_                    ? warpable_t::warpable_t_b(special_, self())
                          : tempo_ < 2 && skill_now ? warpable_t::warpable_t_c(
                                                          std::static_pointer_cast<unit::unit_t>(player_.shared_from_this()), self())
                                                    : warpable_t{};
        if (const int32_t r = use_skill(warp, -1); r != 0) return r;
    }
    // The direction held from the turn before.
    if (tempo_ == 2 && ai_.held_direction != -1 &&
        static_cast<uint32_t>(ai_.held_turn) + 1u == turn_of(system_).enemy) {
        const std::shared_ptr<meddling_pair_t> pair = make_meddling_pair();
        warpable_t warp;
        if (const int32_t r = use_skill(warp, ai_.held_direction); r != 0) return r;
    }
    // Reached only when the attempts gave 0, so the skill is not tried again after positioning.
    late_ = false;
    return 0;
}

int32_t valet_turn_t::position() {
    if (!blind_) {
        // A cautious valet skips the attack positions and goes straight to keeping its distance.
        const bool cautious = has(valet_, 52) || sacrifice_set(system_);
        if (close_) {
            bool placement = cautious;
            if (!placement) {
                if (attack_positions()) return -1;
                // With no attack position taken, a valet still moves off only if bit 4 of its info
                // byte 0x46 is set or it shares its cell.
                placement = (rec_u8(valet_.info(), 0x46) & 0x10) != 0 || !stacked_.empty();
            }
            if (placement && keep_away_placement()) return -1;
            return 0;
        }
    }
    if (may_move_ && tempo_ >= 2 && !close_) {
        if (blind_) {
            // A blind valet cannot head for the target, so it prefers to go on in the direction it
            // faces and falls back to the other candidates in their order.
            std::vector<step_record> records = step_candidates(valet_);
            (void)std::stable_partition(records.begin(), records.end(),
                                        [&](const step_record& r) { return r.direction == valet_.dir(); });
            if (try_step_candidates(orders_, valet_, phase_, 0, records, phase_ == 2 ? 3 : 0) > 0) return -1;
        } else if (!open_here_) {
            if (const int32_t r = follow(late_); r != 0) return r;
        }
    }
    return 0;
}

// The cells next to the target from which the valet's attack would find a
// unit: a step toward one of them (or a keep-away choice among them).
bool valet_turn_t::attack_positions() {
    const pc_t* pc = player_.player_controller().get();
    // Gives up when the valet is staying in phase 2, when the player stood still or used a skill,
    // or when the valet already has something to attack from here.
    if ((stay_ && phase_ == 2) || (pc && (pc->command_kind == kStandStill || pc->command_use)) ||
        find_attack_target(valet_))
        return false;
    const bool corridor = room_here() == -1;
    const cell_t va = anchor(valet_), ta = anchor(*target_);
    std::vector<cell_t> found;
    for (int32_t d = 0; d < 8; ++d) {
        // Corridors allow the even directions only.
        if (corridor && d % 2 != 0) continue;
        if (!can_step(valet_, d, attack_mode())) continue;
        const cell_t c = stepped(va, d);
        if (!is_adjacent_point(c, ta)) continue;
        // The valet is put on the cell just to ask what it could attack from there. It must be
        // moved back before the next direction is tested, since each test starts from its current
        // place.
        valet_.move_to(c.x, c.y);
        const bool hits = find_attack_target(valet_) != nullptr;
        valet_.move_to(va.x, va.y);
        if (hits) found.push_back(c);
    }
    if (found.empty()) return false;
    // Valets with this bit pick the attack cell farthest from enemies. If that yields no step, the
    // random choice below still applies.
    if (rec_u8(valet_.info(), 0x46) & 0x10) {
        std::vector<keep_away_record_t> records;
        for (const cell_t& c : found) {
            const int32_t d = step_direction(va, c);
            if (d >= 0 && can_step(valet_, d, attack_mode()))
                push_keep_away_record(records, d, FLT_MAX, static_cast<float>(c.x), static_cast<float>(c.y));
        }
        if (npc_keep_away(orders_, valet_, phase_, records)) return true;
    }
    controller_shuffle(ai_.rng, found);
    (void)std::stable_partition(found.begin(), found.end(), [&](const cell_t& c) { return is_adjacent_point(c, va); });
    // Holding still counts as success here too, so a result of -1 also ends the turn.
    for (const cell_t& c : found)
        if (step_toward_cell(orders_, valet_, phase_, c) != 0) return true;
    return false;
}

// The places touching the target that keep farthest from the enemies.
bool valet_turn_t::keep_away_placement() {
    const bool corridor = room_here() == -1;
    const unit::rect_t& va = valet_.cell_area();
    const unit::rect_t& ta = target_->cell_area();
    // Searched by bisection below, so the list must be sorted in ascending order.
    const std::vector<int32_t>& wards = played_floor_of(system_).exit_cells();
    const auto covers_ward = [&](const unit::rect_t& r) {
        for (int32_t z = r.z0; z < r.z1; ++z)
            for (int32_t x = r.x0; x < r.x1; ++x)
                if (const int32_t g = grid({x, z}); g >= 0 && std::binary_search(wards.begin(), wards.end(), g))
                    return true;
        return false;
    };
    // With the target on exactly the same area every direction is refused; only the record for
    // staying remains, and the call gives false.
    const bool target_on_us = ta.x0 == va.x0 && ta.z0 == va.z0 && ta.x1 == va.x1 && ta.z1 == va.z1;
    std::vector<keep_away_record_t> records;
    for (int32_t d = 0; d < 8; ++d) {
        if (corridor && d % 2 != 0) continue;
        const unit::rect_t m = moved_area(va, d);
        if (!is_adjacent(m, ta) || target_on_us) continue;
        // A corridor place must share a column or a row with the target, which rules out diagonal
        // contact.
        if (corridor && m.x0 != ta.x0 && m.z0 != ta.z0) continue;
        if (!can_step(valet_, d, attack_mode()) || covers_ward(m)) continue;
        push_keep_away_record(records, d, FLT_MAX, static_cast<float>(m.x0), static_cast<float>(m.z0));
    }
    // Staying put competes with the steps, so the valet moves only if some step keeps farther from
    // the enemies, or ties and wins the shuffle.
    push_keep_away_record(records, -1, FLT_MAX, static_cast<float>(va.x0), static_cast<float>(va.z0));
    return npc_keep_away(orders_, valet_, phase_, records);
}

}  // namespace

bool valet_enemy_in_reach(const unit::unit_t& valet, const view_range_t& view) {
    const system_t* system = valet.system();
    // Only the low byte of the floor type is compared, and any value but 3 means nothing is in
    // reach.
    if (!system || !floor_record_of(*system) || (floor_record_of(*system)->floor_type & 0xFFu) != 3) return false;
    if (!valet.basic_action().row) return false;
    return find_attack_target_filtered(valet, view) != nullptr;
}

void push_keep_away_record(std::vector<keep_away_record_t>& records, int32_t direction, float distance, float x,
                           float y) {
    records.push_back({direction, distance, x, y});
}

// Ranks the records by their distance to the nearest enemy and takes the best step that works. The
// distances are only ever lowered here, so callers start them at FLT_MAX. False means no step was
// made.
bool npc_keep_away(order_list_t& orders, unit::unit_t& unit, int32_t phase, std::vector<keep_away_record_t>& records) {
    if (records.empty()) return false;
    if (system_t* system = unit.system())
        for (const auto& [id, other] : units_of(*system)) {
            if (!other || !other->alive() || other->enemy_byte() == 0) continue;
            const horizontal_t<float> c = centre_of(other->cell_area());
            for (keep_away_record_t& r : records) {
                // Squared distance, enough for ranking: an enemy centre at (6,7) and a record at
                // (3,3) give 9 + 16 = 25. The smallest over all enemies is kept.
                const float dx = c.x - r.x, dy = c.y - r.y;
                r.distance = std::min(r.distance, dx * dx + dy * dy);
            }
        }
    // max_element returns the first of equal records, so the shuffle is what makes ties random.
    // Without enemies all records tie.
    controller_shuffle(unit.ai().rng, records);
    const auto best = std::max_element(records.begin(), records.end(), [](const keep_away_record_t& a,
                                                                          const keep_away_record_t& b) {
        return a.distance < b.distance;
    });
    if (best->direction == -1) return false;
    if (move_step(orders, unit, phase, 0, best->direction, false)) return true;
    // The best step failed, so the others follow from farthest to nearest.
    std::stable_sort(records.begin(), records.end(),
                     [](const keep_away_record_t& a, const keep_away_record_t& b) { return a.distance > b.distance; });
    for (const keep_away_record_t& r : records) {
        // Records from here on lie no farther from the enemies than staying does, so they are not
        // worth a step.
        if (r.direction == -1) break;
        if (move_step(orders, unit, phase, 0, r.direction, false)) return true;
    }
    return false;
}

// Gives 0 without a system, as the turn object needs one for its map and its unit lists.
int32_t valet_command(order_list_t& orders, act_ptr& act_action, unit::unit_t& unit, unit::unit_t& player,
                      const npc_turn_args_t& args) {
    system_t* system = unit.system();
    if (!system) return 0;
    valet_turn_t turn(orders, act_action, unit, player, args, *system);
    return turn.run();
}

}  // namespace dunvel::battle::logic
