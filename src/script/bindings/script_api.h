// The script API: the package of global functions, one class usertype
// (`USERICONINF`), eight constants and one read-only variable (`QuietNaN`)
// through which the scripts reach the engine. OpenScriptBindings registers it
// into every new state the script host opens; the functions come in fixed
// runs, one table per family of bindings.
//
// Main thread only.
#pragma once

#include "engine/lua_glue.h"
#include "script/bindings/binding.h"
#include "script/host/script_vars.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The cell layout of the user-icon sheet as scripts see it.
struct USERICONINF {
    int32_t div_x = 0;
    int32_t div_y = 0;
    int32_t size = 0;
};

// Registers the package; returns 1.
int OpenScriptBindings(lua_State* state);
// The collector of `USERICONINF` objects Lua owns.
int CollectUserIconInfo(lua_State* state);

// The runs of functions, in registration order, as far as their families
// exist; each run is a table of (Lua name, native function).
struct script_api_run_t {
    const char* family;
    std::span<const script_api::row_t> rows;
};
std::vector<script_api_run_t> ScriptApiRuns();

// The variable bindings' table.
std::span<const script_api::row_t> VariableBindings();
// The data-variable and party bindings: the numbered variables, the maze
// level, names, the party and its active player, the player's level and exp,
// the resets of a run and the developer set-ups.
std::span<const script_api::row_t> PartyBindings();
// The valet bindings: existence, levels and exps, youkon, youriki and its
// ranks, and the shortcut slots.
std::span<const script_api::row_t> ValetBindings();
// The system, text and menu bindings (script/bindings/system_bindings.h): screen
// geometry, version, login parameters, system flags, the gallery record,
// variable reset, quit and restart, configuration and screen mode, the log
// and the message box, the enter cursor, text metrics and layout, the next
// choice menu, the cancel label, the debug message and the clock.
std::span<const script_api::row_t> SystemBindings();

// The item bindings: the selected item of the belongings, the storage or
// the delivery box, or a made one, and the containers themselves.
std::span<const script_api::row_t> ItemBindings();

// The save and load menus and commands, the import and export family and
// the user icons; and the USERICONINF fields, added inside its class.
std::span<const script_api::row_t> SaveFileBindings();
void AddUserIconInfoFields(lua_State* state);

// The scene bindings (the ambient particle scene and its camera) and the
// field test scene's bindings.
std::span<const script_api::row_t> SceneBindings();
// The network, version and edition bindings: the login state, the
// game-server request, the encoders, the web pages, the version texts, the
// update check and the fixed answers about modes and editions.
std::span<const script_api::row_t> NetBindings();
// The game server's answer to a path and query (both may be null), kept until
// the next call; the empty text when the request was not made or failed. The
// scripts' `_RequestGameServer` and the floor bindings' `RequestGameServer`.
const char* GameServerAnswer(const char* path, const char* query);

// The volatile variables: never saved, emptied only by InitGlobalVar.
script_var_map_t& VolatileVarMap();

// Stores current script variables into the global data file's chunk: the
// named one, or with null every memory variable; an empty name stores
// nothing. The save layer registers it; null (the default) stores nothing.
using redefine_memory_vars_t = void (*)(const char* name);
redefine_memory_vars_t SetRedefineMemoryVars(redefine_memory_vars_t redefine);

// Runs `registration` once per state, keyed by the global `key`.
void BindToGlobalForLua(lua_State* state, const char* key, void (*registration)(lua_State*));
// The battle's registration of its script functions (null: none); the host
// hands it to BindToGlobalForLua with the key "_dunvel::bind_to_global_for_lua".
using battle_registrant_t = void (*)(lua_State* state);
battle_registrant_t SetBattleScriptRegistrant(battle_registrant_t registrant);
[[nodiscard]] battle_registrant_t BattleScriptRegistrant();
