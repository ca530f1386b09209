/*
 * Assembles the global script package for a Lua state. OpenScriptBindings walks the runs from
 * ScriptApiRuns and adds every row as a function, then registers the USERICONINF class, the
 * constants and the NaN variable, all between begin_package and end_package. The battle functions
 * that come from a registrant are kept apart: a hook slot holds the registrant, and
 * BindToGlobalForLua runs such a function once per state.
 */
#include "script/bindings/script_api.h"

#include "engine/hook_slot.h"
#include "script/bindings/dungeon_bindings.h"
#include "script/bindings/model_bindings.h"
#include "script/bindings/novel_bindings.h"
#include "script/message/page_commands.h"
#include "script/bindings/save_point.h"
#include "script/message/select_menu.h"
#include "script/bindings/sound_bindings.h"

#include <bit>

namespace {

dunvel::hook_slot<battle_registrant_t> g_battle_registrant{"script/script_api.BattleScriptRegistrant"};

int get_quiet_nan(lua_State* state) {
    // The bits are a clear sign, an exponent of all ones and the top mantissa bit set, which is a
    // quiet NaN in IEEE 754.
    dunvel::lua::bind::push_number(state, std::bit_cast<double>(uint64_t{0x7FF8000000000000}));
    return 1;
}

struct constant_t {
    const char* name;
    double value;
};
constexpr constant_t kConstants[] = {
    {"EFFTEST_H", 1},     {"EFFRSL_NONE", 0}, {"EFFRSL_MENU", 1},   {"EFFRSL_EVENT", 2},
    {"EFFRSL_DEBUG", 99}, {"TAG_Map", -1},    {"TAG_Player", -10}, {"TAG_Camera", -20},
};

void add_run(lua_State* state, std::span<const script_api::row_t> rows) {
    for (const script_api::row_t& row : rows) dunvel::lua::bind::add_function(state, row.name, row.function);
}

}  // namespace

// Pairs with the `new` in get_user_icon_info, so the type deleted here must stay the type
// allocated there.
int CollectUserIconInfo(lua_State* state) {
    delete static_cast<USERICONINF*>(dunvel::lua::bind::to_usertype(state, 1));
    return 0;
}

std::vector<script_api_run_t> ScriptApiRuns() {
    return {{"variables", VariableBindings()},
            {"party", PartyBindings()},
            {"valets", ValetBindings()},
            {"text", TextBindings()},
            {"novel", NovelBindings()},
            {"sounds", SoundBindings()},
            {"choices", ChoiceBindings()},
            {"branch", BranchBindings()},
            {"saves", SaveBindings()},
            {"system", SystemBindings()},
            {"save files", SaveFileBindings()},
            {"scene commands", SceneCommandBindings()},
            {"models", ModelBindings()},
            {"scene", SceneBindings()},
            {"network", NetBindings()},
            {"items", ItemBindings()},
            {"floors", FloorBindings()},
            {"battle", BattleBindings()}};
}

int OpenScriptBindings(lua_State* state) {
    namespace bind = dunvel::lua::bind;
    // These are the type names that bindings push objects under: `_saved_label` uses "const" and
    // `_GetUserIconInfo` uses "USERICONINF".
    bind::begin_package(state, {"const", "USERICONINF", "BOOL"});
    for (const script_api_run_t& run : ScriptApiRuns()) add_run(state, run.rows);
    bind::begin_class(state, "USERICONINF", "USERICONINF", &CollectUserIconInfo);
    AddUserIconInfoFields(state);
    bind::end_class(state);
    for (const constant_t& c : kConstants) bind::add_constant(state, c.name, c.value);
    // The null setter is what makes the variable read-only.
    bind::add_variable(state, "QuietNaN", &get_quiet_nan, nullptr);
    bind::end_package(state);
    return 1;
}

void BindToGlobalForLua(lua_State* state, const char* key, void (*registration)(lua_State*)) {
    // A null registration is the normal case of no battle registrant, and is passed over.
    if (state && registration) dunvel::lua::run_once(state, key, registration);
}

battle_registrant_t SetBattleScriptRegistrant(battle_registrant_t registrant) { return g_battle_registrant.set(registrant); }

battle_registrant_t BattleScriptRegistrant() { return g_battle_registrant.get(); }
