// The walks of the rules over the floor's valets: the battle system's party
// chain, walked in key order under its guard. A walk calls its visitor for
// every valet that still exists and stops when the visitor answers true;
// only the outermost walk erases expired entries, so a walk started from a
// visitor (or inside another holder of the guard) leaves the outer walk's
// position valid. The guard is restored on every way out, also when a
// visitor throws.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::battle {
class party_t;
class system_t;
}
namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

using valet_visitor_t = std::function<bool(const std::shared_ptr<unit::unit_t>& valet)>;

// Answers whether the visitor stopped the walk.
bool walk_valets(party_t& party, const valet_visitor_t& visitor);

// At least 1.0 HP, and the deviltry flag of its kind record (bit 2 of byte
// 73) or passive 134.
[[nodiscard]] bool valet_able(const unit::unit_t& valet);
[[nodiscard]] bool any_able_valet(party_t& party);
std::vector<std::shared_ptr<unit::unit_t>> able_valets(party_t& party);

// The valet's order value: the order word of its kind record, unsigned.
uint32_t valet_order_value(const unit::unit_t& valet);

// The step routine's choice: valets whose order value is not below the best
// so far are skipped; `choose` answers 0 to stop, 1 to take the valet (its
// order value becomes the best), anything else to pass it by. Of equal order
// values the first taken in key order stays.
using valet_choice_t = std::function<int32_t(const std::shared_ptr<unit::unit_t>& valet)>;
std::shared_ptr<unit::unit_t> lowest_order_valet(party_t& party, const valet_choice_t& choose,
                                                 uint32_t best = 0xFFFFFFFFu);

}  // namespace dunvel::battle::logic
