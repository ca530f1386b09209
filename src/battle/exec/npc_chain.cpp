/*
 * Answers whom a valet walks behind, who walks behind it and who stands on its cell, asking the
 * party chain anew each time. The leader and the stacked valets both come from one nearest-first
 * list of the valets ahead, while the follower asks the chain directly. Nothing is kept between
 * calls.
 */
#include "battle/exec/npc_chain.h"

#include "battle/floor/player_unit.h"
#include "battle/floor/unit.h"
#include "battle/system/system_units.h"

namespace dunvel::battle::logic {

namespace {

// The valets ahead of the given one, nearest first (none when it is not in
// the chain).
std::vector<std::shared_ptr<unit::unit_t>> valets_ahead(system_t& system, const unit::unit_t& valet) {
    // The walk stops at the valet, and the list is then reversed: with player, A, B, C in the
    // chain, asking for C collects A, B and answers B, A.
    std::vector<std::shared_ptr<unit::unit_t>> ahead;
    bool reached = false;
    (void)party_of(system).visit_party_chain([&](const std::shared_ptr<unit::unit_t>& member) {
        if (member.get() == &valet) {
            reached = true;
            return false;
        }
        if (!member->is_player()) ahead.push_back(member);
        return true;
    });
    // A valet outside the chain would otherwise get every valet in it as leaders.
    if (!reached) ahead.clear();
    return {ahead.rbegin(), ahead.rend()};
}

bool same_anchor(const unit::unit_t& a, const unit::unit_t& b) {
    const unit::rect_t& x = a.cell_area();
    const unit::rect_t& y = b.cell_area();
    return x.x0 == y.x0 && x.z0 == y.z0;
}

}  // namespace

std::shared_ptr<unit::unit_t> chain_leader(const unit::unit_t& valet, bool player_must_live, bool leader_must_live) {
    system_t* system = valet.system();
    if (!system) return nullptr;
    for (const std::shared_ptr<unit::unit_t>& member : valets_ahead(*system, valet))
        if (!leader_must_live || member->alive()) return member;
    std::shared_ptr<unit::unit_t> player = party_of(*system).current_player_unit();
    if (player && player.get() != &valet && (!player_must_live || player->alive())) return player;
    return nullptr;
}

std::shared_ptr<unit::unit_t> chain_follower(const unit::unit_t& valet) {
    system_t* system = valet.system();
    if (!system) return nullptr;
    std::shared_ptr<unit::unit_t> next = party_of(*system).chain_next(valet, false);
    // A player unit right behind gives none; valets beyond it are not looked for.
    return next && !next->is_player() ? next : nullptr;
}

std::vector<std::shared_ptr<unit::unit_t>> collect_stacked_valets(system_t& system, const unit::unit_t& valet) {
    std::vector<std::shared_ptr<unit::unit_t>> stacked;
    for (const std::shared_ptr<unit::unit_t>& member : valets_ahead(system, valet))
        if (same_anchor(*member, valet)) stacked.push_back(member);
    return stacked;
}

}  // namespace dunvel::battle::logic
