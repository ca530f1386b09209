// The script variables: one process-wide map from a case-sensitive name (any
// byte string, the empty one included) to an 8-byte value, shared by the
// scripts, the engine's own flags, the saves and the battle events; and the
// memory-variable names whose values the global data file keeps across games.
//
// A value is read and written in three views that never convert into each
// other: the integer view (the first 32-bit word, signed), the pair view (both
// words) and the float view (all eight bytes as one double). A missing name
// reads 0 in every view and a read never creates it.
//
// The "SCR " chunk carries a map in saves: the magic "SCR ", version 1 and the
// chunk's whole length (three little-endian words), then one record per
// variable in key order: the name, a zero byte and the 8 value bytes.
//
// Main thread only; no lock.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>


struct script_value_t {
    uint8_t bytes[8] = {};

    [[nodiscard]] int32_t integer() const;
    [[nodiscard]] int32_t first() const { return integer(); }
    [[nodiscard]] int32_t second() const;
    [[nodiscard]] double real() const;
    void set_integer(int32_t value);  // the second word becomes 0
    void set_pair(int32_t first, int32_t second);
    void set_real(double value);
};

// Keys in unsigned byte order, a shorter key before a longer one it begins.
using script_var_map_t = std::map<std::string, script_value_t>;

script_var_map_t& ScriptVariables();

[[nodiscard]] int32_t GetScriptVar(const std::string& name);
[[nodiscard]] double GetScriptVarF(const std::string& name);
struct script_var_pair_t {
    int32_t first = 0, second = 0;
};
[[nodiscard]] script_var_pair_t GetScriptVarRaw(const std::string& name);
void SetScriptVar(const std::string& name, int32_t value);
// The variable's bytes, inserted as 0 when missing.
script_value_t& ScriptVar(const std::string& name);

// Registration order, no duplicates; only grows while the program runs.
const std::vector<std::string>& MemoryVarNames();
void AddMemoryVarName(const std::string& name);
// "SystemFlag", "CompleteFlag", "MazeClear", "MazeID".
void RegisterMemoryVarDefaults();
// The save layer's reading of the memory variables from the global data
// file, which the start-up's variable initialisation runs (null: nothing is
// read). Returns the previous registration.
using load_global_data_t = bool (*)();
load_global_data_t SetLoadGlobalData(load_global_data_t load);
[[nodiscard]] load_global_data_t GetLoadGlobalData();

// Empties `map`, then fills it from the chunk: false (map empty) without the
// magic. The scan stays inside both the size field and the bytes given; a
// record cut off by either end is dropped. The first record of a name wins.
bool LoadScriptVars(script_var_map_t& map, std::span<const uint8_t> chunk);
// Appends the chunk of `map` to `out`.
void WriteScriptVars(const script_var_map_t& map, std::vector<uint8_t>& out);

