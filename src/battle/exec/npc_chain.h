// The party chain as the valet command walks it: whom a valet follows, who
// follows it, and which valets ahead of it share its cell.
//
// The chain is the battle system's party chain in following order; player
// units in it are passed over, and the current player unit stands ahead of
// every valet.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

namespace dunvel::battle {
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// The nearest valet ahead of the given one that passes the leader demand
// (at least 1 HP, else only present), else the current player unit when it
// passes its demand (at least 1 HP, else only present), else none.
std::shared_ptr<unit::unit_t> chain_leader(const unit::unit_t& valet, bool player_must_live, bool leader_must_live);
// The valet right behind the given one, or none.
std::shared_ptr<unit::unit_t> chain_follower(const unit::unit_t& valet);
// The valets ahead of the given one whose anchor cell is its own, nearest first.
std::vector<std::shared_ptr<unit::unit_t>> collect_stacked_valets(system_t& system, const unit::unit_t& valet);

}  // namespace dunvel::battle::logic
