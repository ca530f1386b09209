// The party chain as its members see it: each valet follows the unit before
// it and the player leads. The player and the valets mix this in; the walks
// themselves belong to the battle system (battle_system.h).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::unit {

class unit_t;

// The stretch of the party that stands together around one member.
struct unit_chain_t {
    std::vector<std::shared_ptr<unit_t>> units;
    // The asking unit's place in units, or -1.
    int32_t index = -1;
};

class has_unit_chain_t {
public:
    virtual ~has_unit_chain_t() = default;
    // The unit this one follows (empty for the player).
    virtual std::shared_ptr<unit_t> followed_unit() const = 0;
    // The unit that follows this one; alive_only counts living members only.
    virtual std::shared_ptr<unit_t> following_unit(bool alive_only) const = 0;
    virtual unit_chain_t unit_chain() const = 0;
};

// The living party in order (the current player, then the living members of
// the party chain) cut down to the neighbours of `self` that stand within one
// cell of each other, link by link.
unit_chain_t unit_chain_of(const unit_t& self);

}  // namespace dunvel::battle::unit
