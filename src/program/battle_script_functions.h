// The battle's group of script functions about valets, camp facilities and
// dungeon extras: one registration the script host runs once per script
// state through BindToGlobalForLua (guard "_dunvel::bind_to_global_for_lua").
// It sets, in this order, the globals BTL_GetZakoLevel, _DAT_Camp,
// BTL_GetValets, BTL_GetBuildUpCost, BTL_ResetDisableZako,
// BTL_AddInitialStopSp, BTL_AddValet, BTL_GetCannotImportItems,
// _BTL_GetDungeonReminiscences, _BTL_GetReminiscenceNumbers,
// BTL_TrySetValetYourikiRank and BTL_TryAddValetYourikiRank.
//
// It lives with the program because its bodies reach the camp (above the
// battle) and the script's own reader of the stop tables.
//
// Integer arguments are read as Lua 5.1's optional-integer reader reads
// them: nil or missing takes the default, anything that is neither a number
// nor numeric text raises the argument error in the calling script.
//
// Main thread only.
#pragma once

struct lua_State;

namespace dunvel::battle {

void register_lua_functions(lua_State* state);

}  // namespace dunvel::battle
