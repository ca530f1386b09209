// The valets: the player's companions, each with one persistent record in
// the "dvalet" section (its level state and youkon slots), the best
// experience each valet ever reached ("bexp"), the active set ("avalet"),
// the build-up that raises a valet's level for money, and the valets' youkon
// (growth points granting passives) and youriki (a value with ranks that
// open rank-gated master skills), with the race inheritance ("build") that
// carries them over to the next valet of a race.
//
// Every setter clamps into its range and returns the change it made; unknown
// ids read as 0 (or null, or an empty list) and change nothing. Every write
// flags the section it changes stale first.
//
// Main thread only.
#pragma once

#include "data/level_table.h"
#include "data/passives.h"
#include "data/serial_cache.h"
#include "data/shop_tables.h"
#include "data/unit_table.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace dunvel::data {

// A valet record: its level state, its id (the map key) and the four youkon
// values (slot 0 and the pool slots 1 to 3; slot 0 is not saved).
struct valet_t : level_state_t {
    int32_t id = 0;
    std::array<int32_t, 4> youkon{};
    // 1 when the valet's unit row has the value 4 in flags_e.
    uint8_t can_store_level = 0;
};
using valet_map_t = std::map<int32_t, valet_t>;

// "dvalet", decoded on first use; the _mut form flags it stale.
serial_cache_t<valet_map_t>& valets();
valet_map_t& valets_mut();
// Binds "dvalet" to the save document; safe to call again.
void register_valet_section();
// The save form: seven parallel columns (id, level, best level, exp, youkon
// slots 1 to 3), one element per record in id order. Reading is driven by
// the id column: unreadable ids and 0 are skipped, a repeated id updates the
// record already made, and other columns overwrite a field only where they
// hold a readable element.
void write_valets(const valet_map_t& map, std::vector<uint8_t>& out);
void read_valets(const kdl::node_t& root, valet_map_t& map);

// ---- Records ------------------------------------------------------------------

[[nodiscard]] valet_t* valet_record(int32_t id);
[[nodiscard]] bool valet_exists(int32_t id);
// {record, created}: an existing record unchanged, or a new one for an id
// with a unit row (its race inheritance applied, its natural level set, and
// a lower join level kept with the natural experience as its best).
std::pair<valet_t*, bool> get_or_create_valet(int32_t id, int32_t join_level);
// get_or_create_valet, then the id leaves "cvalet".
std::pair<valet_t*, bool> record_valet(int32_t id, int32_t join_level);
void set_valet_active(int32_t id, bool active);
int32_t valet_stored_level(int32_t id);
// The effective level: the larger of the stored level and the level implied
// by the valet's best experience.
int32_t valet_level_state(const valet_t& record);
int32_t valet_level(int32_t id);
int32_t remain_exp(int32_t id);
// Configuration entry 7, else 8, else 99; read once for the process.
int32_t valet_max_level();
int32_t best_exp(int32_t id);
void raise_best_exp(const valet_t& record);
void raise_valet_best_exp(int32_t id);

// Level-state edits of one record.
info::level_result_t set_valet_level(valet_t& record, int32_t target, bool reset);
info::level_result_t add_valet_exp(valet_t& record, int32_t delta);
info::level_result_t clamp_valet_exp(valet_t& record, bool reset);
info::level_result_t store_level_state(valet_t& record, const level_state_t& state);

// While a scope is open the record carries the valet's best experience; the
// scope must be ended on every path that began it.
struct best_exp_scope_t {
    int32_t id = 0;
    int32_t saved_exp = 0;
    bool keep = false;
};
best_exp_scope_t begin_best_exp_scope(int32_t id, bool keep);
void end_best_exp_scope(const best_exp_scope_t& scope);

// ---- Build-up -------------------------------------------------------------------

// Costs by level: [0, c(N-1), ..., c(1), c(0)], built on first use from the
// configuration (entries 10 to 13), emptied by the new-game reset.
const std::vector<int32_t>& build_up_cost_table();
void clear_build_up_cost_table();
// Element k: the price of k levels from `from` (cumulative; element 0 is 0).
// With affordable_only the list stops before the first price above the money.
std::vector<int64_t> build_up_costs(int32_t from, int32_t to, bool affordable_only);
std::vector<int64_t> valet_build_up_costs(int32_t id, bool affordable_only);

struct build_up_result_t {
    int32_t change = 0;  // 2 new best level, 1 up, 0 unchanged, -1 down
    int32_t old_best = 0;
    int32_t new_best = 0;
    bool done = false;
    friend bool operator==(const build_up_result_t&, const build_up_result_t&) = default;
};
// Raises the valet by `levels` for money, all or nothing.
build_up_result_t build_up_valet(int32_t id, int32_t levels);

// ---- Hit points in the status record ------------------------------------------------

// DBL_MAX when the status record holds no entry for the id; 0 for id 0.
double valet_hp(int32_t id);
[[nodiscard]] bool set_valet_hp(int32_t id, double hp);

// ---- Youkon ------------------------------------------------------------------------

int32_t set_youkon(int32_t value);
// Index 0 to 3: a slot; 4: the pool (slots 1 to 3 summed).
int32_t valet_youkon(int32_t id, int32_t index);
const std::array<int32_t, 4>& valet_youkon_slots(int32_t id);
int32_t valet_youkon_limit(int32_t id, int32_t index);
int32_t add_valet_youkon(int32_t id, int32_t index, int32_t amount);
int64_t youkon_set_cost(const valet_t& record, int32_t index, int32_t target);
int64_t compute_add_youkon_cost(int32_t id, int32_t index, int32_t amount);

// A valet's passive table: the unit's shared table, with the rows of one
// youkon source per point held in slots 1 to 3 (0x2C010000 + 256 * slot +
// point). An existing table is returned as it is.
template <class Held>
passive_table_ptr& valet_passives(passive_table_ptr& slot, const info::unitinf_t& unit, const Held& held, bool add_common);

// ---- Youriki -----------------------------------------------------------------------

int32_t youriki_rank_config(int32_t rank);
int32_t youriki_limit();
int32_t valet_youriki(int32_t id);
int32_t set_valet_youriki(int32_t id, int32_t old, int32_t value);
int32_t valet_youriki_rank_limit(int32_t id);
int32_t valet_youriki_rank(int32_t id);
int32_t clamp_youriki_rank(int32_t id, int32_t old, int32_t value);
int32_t set_valet_youriki_rank(int32_t id, int32_t value);

struct youriki_plan_t {
    int32_t status = 0;  // 1 possible, -1 possible but clamped, 0 not possible or no change
    int64_t price = 0;
    int32_t needed = 0;
    int32_t rank = 0;
    friend bool operator==(const youriki_plan_t&, const youriki_plan_t&) = default;
};
youriki_plan_t youriki_rank_plan(int32_t id, int32_t current, int32_t target);
youriki_plan_t youriki_rank_step(int32_t id, int32_t target);
youriki_plan_t youriki_rank_info(int32_t id, int32_t delta);
// {1, true} when the valet rose; {0, false} otherwise.
std::pair<int32_t, bool> youriki_rank_up(int32_t id, int32_t ranks);

// The race's inheritance, taken out of "build", applied to a new record.
void apply_race_build(valet_t& record);

// ---- Template definitions ------------------------------------------------------------

template <class Held>
passive_table_ptr& valet_passives(passive_table_ptr& slot, const info::unitinf_t& unit, const Held& held, bool add_common) {
    if (slot) return slot;
    share_passives(slot, unit, held, add_common);
    if (!unit) return slot;
    const std::array<int32_t, 4>& youkon = valet_youkon_slots(unit.id());
    for (int32_t k = 1; k <= 3; ++k)
        for (int32_t i = 1; i <= youkon[static_cast<size_t>(k)]; ++i)
            add_passives_of(*slot, 0x2C010000 + 256 * k + i, 1);
    return slot;
}

}  // namespace dunvel::data
