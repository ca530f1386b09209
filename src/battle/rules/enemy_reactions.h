// The two reactions of an enemy at its turn end: rain and sleep.
//
// Rain. An enemy of the reserve side whose HP ratio falls to a threshold of
// its passive-167 rows (the first row whose threshold is at least the
// ratio) calls the row's skill with message 280; the rain record it makes
// lives in the floor state. While it rains, once per turn-end counter value
// (the first enemy to get there handles the turn, the rest find it done):
// the rain's start skill (message 283) and area skill run, the area skill
// once for every pair of a standing unit and a floor object of a kind the
// rain's rows name under it, the reservations keyed by the end skill fire,
// and when the next rain turn has come the end skill runs. A party-side
// enemy never takes part.
//
// The rain's rows are the passive rows of condition 0x24010004, folded into
//   a  start skill   the first non-zero first parameter
//   b  area skill    the first non-zero second parameter
//   c  end skill     the first non-zero third parameter
//   period           the largest truncate(float 0x20 + 0.1), at least 1
// each row naming a floor-object kind by its int at 0x1C.
//
// Sleep. An enemy with passive 84 falls asleep (condition 0x24000019, for
// 2147483647 turns) when nobody is in its view, it holds no condition that
// keeps it awake (flag byte 51 bit 4), no floor object lies under it, no
// exit of its room is within one cell, and its controller's type-pick
// state wins the chance (the largest second rate of its passive-84 rows).
// A sleeper wakes when the player or a party unit stands next to it; while
// it sleeps its turn end stops there.
//
// Main thread only.
#pragma once

#include "battle/orders/act_runner.h"

#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

inline constexpr uint32_t kSleepCondition = 0x24000019;
inline constexpr uint32_t kRainCondition = 0x24010004;

struct rain_fold_t {
    int32_t start = 0, area = 0, end = 0;
    int32_t period = 1;
};
rain_fold_t rain_rule_fold();

void enemy_rain_reaction(unit::unit_t& enemy, act::order_list_t& orders);
// True when the enemy sleeps (on, or newly) and its turn end stops.
bool enemy_sleep_check(unit::unit_t& enemy, act::order_list_t& orders, const unit::unit_t* commander);
// Removes the sleep condition; answers whether it was held.
bool wake_unit(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* commander);
// The visited unit stands next to the sleeper and woke it.
bool wake_if_adjacent(unit::unit_t& sleeper, const unit::unit_t& visited, act::order_list_t& orders,
                      const unit::unit_t* commander);

}  // namespace dunvel::battle::logic
