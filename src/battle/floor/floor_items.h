// Items onto the current floor: the one routine that makes a floor item
// (system_t::add_floor_item), the items a floor starts with, the reward of
// nine items plus bonus items, the collectible rolls (kotodama and youkon)
// with their pop-ups, the log of newly gained summons, and the two script
// queries "BTL_GetOpenedKotodama" and "BTL_GetStageRank".
//
// Origins of add_floor_item: 0 floor set-up, 1 put down through the battle
// I/O, 2 chosen by the script, 3 rewards, 5 drops of the rules, 6 thrown or
// dropped. Origins 0, 2, 3 and 4 check the identification, 5 only an item
// with neither identification bit, 1 and 6 never: an item whose kind the run
// has explicitly identified becomes identified.
//
// Generators: the initial counts and the weighted picks draw from the pick
// generator (generators.item), the category fitting from the set-up
// generator (generators.trap), the item rolls from the item generator state
// (generators.acquisitions, in the roll context's order). A reward saves and
// restores the pick generator and the item generator state, so it leaves
// the floor's generators as it found them.
//
// Unit record flags read here: byte 68 bit 0 (the kind is always known),
// byte 72 bit 1 (left out of rewards when the caller excludes), byte 72 bit
// 2 (an enemy that drops no collectibles).
//
// Promises: nothing throws or reports; what does not fit is skipped.
// Main thread only.
#pragma once

#include "battle/floor/battle_seed.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace dunvel::data {
struct item_t;
}

namespace dunvel::battle {

class system_t;

// The special item groups of the initial items and the bonus rewards.
inline constexpr std::array<int32_t, 8> kItemGroupA = {0x06300001, 0x06300002, 0x06300003, 0x06300004,
                                                       0x06300005, 0x06300006, 0x06300007, 0x06300008};
inline constexpr std::array<int32_t, 2> kItemGroupB = {0x0620000A, 0x0620000B};

// Whether add_floor_item identifies the item, by origin.
[[nodiscard]] bool identifies_on_placing(int32_t origin, uint32_t flags);

// The item counts of the thirteen pairs of a floor item table row: [0] the
// total, [1..12] the categories, [13] always 0.
using item_counts_t = std::array<int32_t, 14>;

// Fits the category counts into the total (see floor_items.cpp): floors
// numbered 1 to 3 of the normal type drop entries of a category list picked
// by the set-up generator; other floors pick from a list shuffled with a copy
// of it. Every round takes one entry at least.
void fit_item_counts(item_counts_t& counts, bool first_floors, generator_t& setup);

// The reward's wanted counts of slots 0 to 7 and its placing order (8: no
// item) by rank 1 to 3.
std::array<int32_t, 8> reward_wanted(int32_t rank);
std::array<int32_t, 9> reward_order(int32_t rank);

// The bonus reward count of a difficulty float c: {n, frac}.
struct bonus_count_t {
    int32_t count = 0;
    double fraction = 0.0;
};
bonus_count_t bonus_count(double c);

// The kotodama id of a group (a multiple of 10) and index.
int32_t kotodama_of_group(int32_t group, int32_t index);

// The script's "BTL_GetOpenedKotodama" (group id): its first result when
// that is a number; none when the call fails or the result is no number.
std::optional<double> lua_get_opened_kotodama(int32_t group);
// The script's "BTL_GetStageRank" (number); 0 when the call fails.
int32_t lua_get_stage_rank(int32_t number);

// The script calls on the running system; their empty answer without one.
bool add_initial_items_script();
int32_t add_reward_item_script(int32_t x, int32_t y, int32_t dir, float bonus, int32_t collectible, bool exclude);
void popup_kotodama_script(int32_t id, bool log);
void popup_youkon_script(int32_t count, bool log);
void added_summons_script();

// The item a new enemy carries when its item roll succeeds: an id drawn by
// weight from the item rows of the system's floor level and difficulty, 0
// without a system or without rows.
int32_t pick_enemy_item(system_t* system, Xorshift::xorshift_t<64>& generator);

// The floor-item routine of _BTL_AddSelectItem (placement.h): add_floor_item
// of the item's record (its own, else the one of its id) with the placement
// kind; the direction is not used. Whether an item was placed.
bool put_floor_item(system_t& system, const data::item_t& item, horizontal_t<int> point, int32_t dir,
                    int32_t placement_kind);

}  // namespace dunvel::battle
