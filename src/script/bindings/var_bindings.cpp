/*
 * Lets scripts read, write, test and erase named values in two separate maps: the script
 * variables, reached through ScriptVariables and its helper functions, and the volatile map owned
 * here, which the "GlobalVar" names use. Each binding first turns the script's C string into a
 * key, so a null name is handled in one place. Redefining memory variables is passed to a hook
 * that other code installs through SetRedefineMemoryVars; until then that binding does nothing.
 */
#include "script/bindings/script_api.h"

#include "engine/hook_slot.h"

namespace {

dunvel::hook_slot<redefine_memory_vars_t> g_redefine{"script/script_api.RedefineMemoryVars"};

// An absent name counts as the empty one.
std::string key(const char* name) { return name ? std::string(name) : std::string(); }

// Looks up without inserting, so testing or reading an absent name never creates it. The pointer
// refers into the map and is valid only until that entry is erased.
const script_value_t* find(const script_var_map_t& map, const char* name) {
    const auto it = map.find(key(name));
    return it == map.end() ? nullptr : &it->second;
}

int32_t get_var(const char* name) { return GetScriptVar(key(name)); }
double get_var_f(const char* name) { return GetScriptVarF(key(name)); }
int32_t get_var_b1(const char* name) { return GetScriptVarRaw(key(name)).first; }
int32_t get_var_b2(const char* name) { return GetScriptVarRaw(key(name)).second; }
void set_var(const char* name, int32_t value) { SetScriptVar(key(name), value); }
void set_var_f(const char* name, double value) { ScriptVar(key(name)).set_real(value); }
void set_var_b(const char* name, int32_t first, int32_t second) { ScriptVar(key(name)).set_pair(first, second); }
bool has_var(const char* name) { return find(ScriptVariables(), name) != nullptr; }
void erase_var(const char* name) { ScriptVariables().erase(key(name)); }
// Despite its name it empties only the volatile map; the script variables are not touched.
void init_global_var() { VolatileVarMap().clear(); }
int32_t get_global_var(const char* name) {
    const script_value_t* v = find(VolatileVarMap(), name);
    return v ? v->integer() : 0;
}
// The subscript creates the entry when the name is new, unlike the getter, which returns 0 and
// leaves the map alone.
void set_global_var(const char* name, int32_t value) { VolatileVarMap()[key(name)].set_integer(value); }
bool has_global_var(const char* name) { return find(VolatileVarMap(), name) != nullptr; }
void add_memory_var_name(const char* name) { AddMemoryVarName(key(name)); }
// "*" and anything beginning with it stand for every memory variable.
void redefine_memory_var(const char* name) {
    if (!g_redefine.get()) return;
    const std::string n = key(name);
    // Null tells the hook to take every memory variable, while an empty name is passed as an empty
    // string and is not a wildcard. The text belongs to the local n, so the pointer is good only
    // during the call.
    g_redefine.get()(!n.empty() && n[0] == '*' ? nullptr : n.c_str());
}

// The names are verbatim, misspellings included: scripts call them so.
constexpr script_api::row_t kRows[] = {
    DV_BINDING("GetVar", &get_var),
    DV_BINDING("GetVarF", &get_var_f),
    DV_BINDING("_GetVarB1st", &get_var_b1),
    DV_BINDING("_GetVarB2nd", &get_var_b2),
    DV_BINDING("SetVar", &set_var),
    DV_BINDING("SetVarF", &set_var_f),
    DV_BINDING("_SetVarB", &set_var_b),
    DV_BINDING("HasVar", &has_var),
    DV_BINDING("EraseVar", &erase_var),
    DV_BINDING("InitGlobalVar", &init_global_var),
    DV_BINDING("GetGlobalVar", &get_global_var),
    DV_BINDING("SetGlobalVar", &set_global_var),
    DV_BINDING("HasGlobalVar", &has_global_var),
    DV_BINDING("_AddMemoryVerName", &add_memory_var_name),
    DV_BINDING("_RedefinitionMemoryVar", &redefine_memory_var),
};

}  // namespace

std::span<const script_api::row_t> VariableBindings() { return kRows; }

// The map is built on the first call, so it is ready whichever code asks first.
script_var_map_t& VolatileVarMap() {
    static script_var_map_t map;
    return map;
}

redefine_memory_vars_t SetRedefineMemoryVars(redefine_memory_vars_t redefine) { return g_redefine.set(redefine); }
