// The defeat of an enemy that falls inside a presented action: the kill is
// recorded and the party earns its experience (with the level changes it
// brings) and the money the enemy carried; each outcome becomes a suborder
// of the action being presented (its battle-log line, the level-up). The
// enemy's later rewards (dungeon points, drops, the floor events, its own
// passives) are not granted here.
//
// Experience: an enemy is worth x, from d = its level - the reference level
// (the floor's level plus the difficulty's level band for it; the second
// band table for a party-side enemy) and b = its unit record's experience
// base: |b| + 1 when d <= 1, else ceil(d x b x 0.04 + b + T[min(d, n)]) with
// T the level table's leading reals; halved s times (the record's halving
// count), negated for a negative base, at least 1; nothing when the base is
// not a number or the difficulty forbids experience. A = x times the
// difficulty's experience factor; the player's share is A x configuration
// 21 (0.5) when the player took part, else x configuration 22 (0.5); the
// valets on the floor share A x 23 and 21 alike: each share truncated, at
// least 1 when above 0.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace dunvel::battle::act {
class action_t;
}
namespace dunvel::battle::unit {
class enemy_unit_t;
class unit_t;
}

namespace dunvel::battle::logic {

// Who took part in the command: bit 0 the player, bit 1 a valet.
inline constexpr uint8_t kPlayerTookPart = 0x01, kValetTookPart = 0x02;

// The experience the enemy is worth before the shares (0: none).
[[nodiscard]] double defeat_exp_value(const unit::enemy_unit_t& enemy);

// The defeat of a fallen enemy inside the action: the kill, the experience
// (log line 20 per gainer, the level-ups), the money returned (log line
// 219). The caller has taken the enemy off the floor.
void defeat_in_action(act::action_t& act, uint8_t participation, unit::enemy_unit_t& enemy);

// The participation byte of a command by `actor`.
[[nodiscard]] uint8_t participation_of(const unit::unit_t* actor);

}  // namespace dunvel::battle::logic
