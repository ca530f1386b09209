// Small computations the game state, the battle rules and the camp share:
// growing a unit's four parameters to a level, parameter bonuses from
// passive rows, the random helpers the rules build on (uniform draws, chance
// rolls, weighted picks, a chance roll that breaks long streaks), a clamped
// linear remap, the walk over an owner's equipment, the best record of a
// kind in a container, and the clean-up of condition and passive tables.
//
// Every draw uses the uniform arithmetic of engine/xorshift.h, so a seed
// gives the same results on every build.
#pragma once

#include "data/item_list.h"
#include "data/item_params.h"
#include "data/passives.h"
#include "data/unit_table.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace dunvel::data {

struct valet_t;

// ---- Growth and bonuses ----------------------------------------------------------

// The base block grown to a level: below level 2 the base itself, else
// result(L) = result(L - 1) + base * rate + add * L, element-wise. Levels
// past 32767 (more than any level state holds) grow as 32767.
void parameter_block_add(param_block_t& out, int32_t level, const param_block_t& base, const param_block_t& rate,
                         const param_block_t& add);
void parameter_block_sum(param_block_t& out, const param_block_t& a, const param_block_t& b);
// The base block with the bonuses of the table's kind-1 rows:
// result[target] += (B * base[target] + A) * count.
void apply_parameter_passives(param_block_t& out, const param_block_t& base, const passive_table_t& table);
// The same for one value and the rows aimed at parameter 0.
double apply_first_parameter_passives(double value, const passive_table_t& table);
// The base block with the bonuses of the valet's youkon sources.
void valet_youkon_parameters(param_block_t& out, const valet_t& valet, const param_block_t& base);

// ---- Random helpers ----------------------------------------------------------------

// Uniform double in [0, 1) from two outputs of the 64-bit generator.
double canonical64(Xorshift::xorshift_t<64>& g);
// p >= 1 succeeds and p <= 0 (or not a number) fails, both without a draw;
// otherwise the roll succeeds when p exceeds one uniform double.
[[nodiscard]] bool roll_chance64(Xorshift::xorshift_t<64>& g, double p);
[[nodiscard]] bool roll_chance32(Xorshift::xorshift_t<32>& g, double p);

struct weighted_row_t {
    double weight = 0.0;
    int32_t id = 0;
};
using weighted_list_t = std::vector<weighted_row_t>;

// The id of a row picked by weight (a draw scaled to the total, walking the
// rows while it exceeds each weight; the last row when the walk runs out).
// An empty list answers 0 without drawing.
int32_t weighted_pick(Xorshift::xorshift_t<64>& g, const weighted_list_t& rows);
int32_t weighted_pick_total(Xorshift::xorshift_t<64>& g, const weighted_list_t& rows, double total);
// Uniform integer in [first, last]; first when last < first, without a draw.
int32_t uniform_index(Xorshift::xorshift_t<64>& g, int32_t first, int32_t last);

// The anti-streak roll's state, kept by its caller.
struct streak_state_t {
    bool last_result = false;
    int32_t streak = 0;  // equal results in a row, ending with last_result
};
[[nodiscard]] bool roll_chance_streak(streak_state_t& state, double p, Xorshift::xorshift_t<64>& g);
// Moves p into its band and tells whether the streak has reached the band's limit.
[[nodiscard]] bool remap_timing_band(double& p, int32_t streak);

// x mapped linearly from [x0, x1] onto [y0, y1] and clamped into it.
double xorshift_uniform_float(double x, double x0, double x1, double y0, double y1);

// ---- Equipment and containers ---------------------------------------------------------

using equipment_visitor_t = std::function<void(const item_t&)>;
// The owner's equipped records (equipment with a kind row, owned by
// `owner`); with a candidate and `replace`, the candidate's category is left
// out and the candidate visited last; with a candidate without `replace`,
// the candidate is left out. Nothing for owner 0.
void visit_owner_equipment(const item_list_t& list, int32_t owner, const item_t* candidate, bool replace,
                           const equipment_visitor_t& visitor);

// ---- Condition and passive tables --------------------------------------------------------

using removed_conditions_t = std::vector<std::pair<info::passive, held_condition_t>>;
using removed_passives_t = std::vector<std::pair<info::passive, std::pair<passive_t, unsigned>>>;
// A turn of one condition: its entries lose one turn, and those below -0.1
// go; entries without a row go too. Returns what went, in removal order.
removed_conditions_t passive_list_from(condition_table_t& table, uint32_t condition_id);
// Removes the entries without a row or whose row's flag word has bit 0.
removed_passives_t purge_passives(passive_table_t& table);
// The same over a unit's conditions: every removable condition goes (one
// whose granting row is gone or marks it removable).
removed_conditions_t purge_passives(condition_table_t& table);
// Removes the held conditions without a condition or row, or whose row lacks flag bit 1.
removed_conditions_t purge_passives_ex(condition_table_t& table);

}  // namespace dunvel::data
