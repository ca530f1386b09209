/*
 * Answers script calls about valets from the data layer's records, and gives fixed results for
 * several other globals. Bodies that take arguments read them first, then clear the stack, push
 * their results and return how many there are. No state is kept here between calls. The
 * registration at the end ties names to bodies, and one body may serve several names.
 */
#include "program/battle_script_functions.h"

#include "camp/camp_bindings.h"
#include "data/valets.h"
#include "engine/lua_glue.h"
#include "script/bindings/dungeon_bindings.h"

#include <cstdint>
#include <string_view>

namespace dunvel::battle {

namespace {

int32_t opt_int(lua_State* state, int index, int32_t fallback) {
    return static_cast<int32_t>(lua::opt_integer(state, index, fallback));
}

// t[n] = value, t on top of the stack.
void set_element(lua_State* state, int n, double value) {
    // The push puts the value above the table, hence index -2 below; storing pops it, so the table
    // is on top again for the next call.
    lua::push_number(state, value);
    lua::raw_set_index(state, -2, n);
}

int get_zako_level(lua_State* state) {
    lua::set_top(state, 0);
    lua::push_number(state, 0);
    lua::push_number(state, 0);
    return 2;
}

// With no results, a script that assigns the call's value gets nil.
int nothing(lua_State* state) {
    lua::set_top(state, 0);
    return 0;
}

int empty_table(lua_State* state) {
    lua::set_top(state, 0);
    lua::new_table(state);
    return 1;
}

// Id 0, nil or a missing argument lists every valet; another id, say 7, gives {7} if that valet
// exists and an empty table if not.
int get_valets(lua_State* state) {
    const int32_t id = opt_int(state, 1, 0);
    lua::set_top(state, 0);
    lua::new_table(state);
    if (id != 0) {
        if (data::valet_exists(id)) set_element(state, 1, id);
        return 1;
    }
    int n = 0;
    for (const auto& [key, record] : data::valets().value) set_element(state, ++n, key);
    return 1;
}

int get_build_up_cost(lua_State* state) {
    const int32_t id = opt_int(state, 1, 0);
    const bool flag = lua::to_boolean(state, 2);
    lua::set_top(state, 0);
    lua::new_table(state);
    if (id == 0 || !data::valet_exists(id)) return 1;
    const std::vector<int64_t> list = data::valet_build_up_costs(id, flag);
    // Element 0 is skipped and the other positions are kept: {0, 100, 250} becomes t[1] = 100,
    // t[2] = 250. A list of one element or none leaves the table empty.
    for (size_t i = 1; i < list.size(); ++i) set_element(state, static_cast<int>(i), static_cast<double>(list[i]));
    return 1;
}

int add_valet(lua_State* state) {
    const int32_t id = opt_int(state, 1, 0);
    lua::set_top(state, 0);
    const auto [record, created] = data::get_or_create_valet(id, INT32_MAX);
    // A null record is reported as id 0; the second result tells a new record from one already
    // there.
    lua::push_number(state, record ? id : 0);
    lua::push_boolean(state, created);
    return 2;
}

int push_plan(lua_State* state, const data::youriki_plan_t& plan) {
    lua::push_number(state, plan.status);
    lua::push_number(state, plan.rank);
    lua::push_number(state, plan.needed);
    lua::push_number(state, static_cast<double>(plan.price));
    // The stack height is the result count, so callers must clear the stack first; a leftover
    // argument would be returned ahead of the four plan values.
    return lua::get_top(state);
}

int try_set_youriki_rank(lua_State* state) {
    const int32_t id = opt_int(state, 1, 0);
    const int32_t rank = opt_int(state, 2, 0);
    lua::set_top(state, 0);
    return push_plan(state, id == 0 ? data::youriki_plan_t{} : data::youriki_rank_step(id, rank));
}

int try_add_youriki_rank(lua_State* state) {
    const int32_t id = opt_int(state, 1, 0);
    // A missing delta means one step up, while an explicit 0 stays 0.
    const int32_t delta = opt_int(state, 2, 1);
    lua::set_top(state, 0);
    return push_plan(state, id == 0 ? data::youriki_plan_t{} : data::youriki_rank_info(id, delta));
}

// The stop-table placement keeps the script's own reader of its table.
lua::native_t add_initial_stop_sp() {
    // Compares the text, not the pointers; the first matching row wins, and without one the global
    // still gets a callable body.
    for (const script_api::row_t& row : BattleBindings())
        if (std::string_view(row.name) == "BTL_AddInitialStopSp") return row.function;
    return &nothing;
}

}  // namespace

void register_lua_functions(lua_State* state) {
    const struct {
        const char* name;
        lua::native_t body;
    } globals[] = {
        {"BTL_GetZakoLevel", &get_zako_level},
        {"_DAT_Camp", &camp::dat_camp},
        {"BTL_GetValets", &get_valets},
        {"BTL_GetBuildUpCost", &get_build_up_cost},
        {"BTL_ResetDisableZako", &nothing},
        {"BTL_AddInitialStopSp", add_initial_stop_sp()},
        {"BTL_AddValet", &add_valet},
        {"BTL_GetCannotImportItems", &nothing},
        {"_BTL_GetDungeonReminiscences", &get_zako_level},
        {"_BTL_GetReminiscenceNumbers", &empty_table},
        {"BTL_TrySetValetYourikiRank", &try_set_youriki_rank},
        {"BTL_TryAddValetYourikiRank", &try_add_youriki_rank},
    };
    for (const auto& g : globals) lua::set_global_function(state, g.name, g.body);
}

}  // namespace dunvel::battle
