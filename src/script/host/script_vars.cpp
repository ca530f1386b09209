/*
 * Keeps the script variables in one sorted map and converts them to and from the save chunk. The
 * getters go through find, which leaves the map unchanged on a miss, while SetScriptVar goes
 * through ScriptVar, which inserts. Words are built byte by byte in little-endian order, so values
 * and chunks have the same layout on every machine. A separate list holds the names of the memory
 * variables, and a hook slot holds the function that loads them.
 */
#include "script/host/script_vars.h"

#include "engine/hook_slot.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'S', 'C', 'R', ' '};
constexpr size_t kHeaderSize = 12;

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

int32_t script_value_t::integer() const { return static_cast<int32_t>(read_u32(bytes)); }
int32_t script_value_t::second() const { return static_cast<int32_t>(read_u32(bytes + 4)); }

double script_value_t::real() const {
    uint64_t bits = uint64_t(read_u32(bytes)) | uint64_t(read_u32(bytes + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void script_value_t::set_integer(int32_t value) { set_pair(value, 0); }

void script_value_t::set_pair(int32_t first, int32_t second) {
    write_u32(bytes, static_cast<uint32_t>(first));
    write_u32(bytes + 4, static_cast<uint32_t>(second));
}

// The views share one bit pattern: after set_real(1.0), whose bits are 0x3FF0000000000000,
// integer() gives 0 and second() gives 1072693248.
void script_value_t::set_real(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    write_u32(bytes, static_cast<uint32_t>(bits));
    write_u32(bytes + 4, static_cast<uint32_t>(bits >> 32));
}

script_var_map_t& ScriptVariables() {
    static script_var_map_t map;
    return map;
}

namespace {
const script_value_t* find(const std::string& name) {
    const auto& map = ScriptVariables();
    const auto it = map.find(name);
    return it == map.end() ? nullptr : &it->second;
}
}  // namespace

int32_t GetScriptVar(const std::string& name) {
    const script_value_t* v = find(name);
    return v ? v->integer() : 0;
}

double GetScriptVarF(const std::string& name) {
    const script_value_t* v = find(name);
    return v ? v->real() : 0.0;
}

script_var_pair_t GetScriptVarRaw(const std::string& name) {
    const script_value_t* v = find(name);
    return v ? script_var_pair_t{v->first(), v->second()} : script_var_pair_t{};
}

void SetScriptVar(const std::string& name, int32_t value) { ScriptVar(name).set_integer(value); }

// operator[] inserts eight zero bytes for a new name. The reference stays good while other names
// are added, as map nodes do not move, but ends when the map is cleared.
script_value_t& ScriptVar(const std::string& name) { return ScriptVariables()[name]; }

namespace {
// Built on first use, so names can also be registered from static initialisers in other source
// files.
std::vector<std::string>& memory_names() {
    static std::vector<std::string> names;
    return names;
}
}  // namespace

const std::vector<std::string>& MemoryVarNames() { return memory_names(); }

void AddMemoryVarName(const std::string& name) {
    auto& names = memory_names();
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

void RegisterMemoryVarDefaults() {
    for (const char* name : {"SystemFlag", "CompleteFlag", "MazeClear", "MazeID"}) AddMemoryVarName(name);
}

bool LoadScriptVars(script_var_map_t& map, std::span<const uint8_t> chunk) {
    map.clear();
    if (chunk.size() < 4 || std::memcmp(chunk.data(), kMagic, 4) != 0) return false;
    // The magic alone is enough to be accepted: 4 to 11 bytes give an empty map and true.
    if (chunk.size() < kHeaderSize) return true;
    // A damaged size field must not lead the scan past the bytes given.
    const size_t end = std::min<size_t>(read_u32(chunk.data() + 8), chunk.size());
    size_t at = kHeaderSize;
    while (at < end) {
        const auto* start = chunk.data() + at;
        const auto* zero = static_cast<const uint8_t*>(std::memchr(start, 0, end - at));
        if (!zero) break;
        const size_t name_length = static_cast<size_t>(zero - start);
        // A record is the name, its zero byte and 8 value bytes: "ab" at offset 12 takes 11 bytes,
        // and the next record starts at 23.
        if (end - at < name_length + 9) break;
        script_value_t value;
        std::memcpy(value.bytes, zero + 1, 8);
        map.emplace(std::string(reinterpret_cast<const char*>(start), name_length), value);
        at += name_length + 9;
    }
    return true;
}

void WriteScriptVars(const script_var_map_t& map, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    out.insert(out.end(), kMagic, kMagic + 4);
    // The length word stays 0 until the records are in. Offsets count from start because out may
    // already hold other data.
    out.resize(start + kHeaderSize);
    write_u32(out.data() + start + 4, 1);
    for (const auto& [name, value] : map) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
        out.insert(out.end(), value.bytes, value.bytes + 8);
    }
    write_u32(out.data() + start + 8, static_cast<uint32_t>(out.size() - start));
}


namespace {
dunvel::hook_slot<load_global_data_t> g_load_global_data{"script/script_vars.LoadGlobalData"};
}

load_global_data_t SetLoadGlobalData(load_global_data_t load) { return g_load_global_data.set(load); }

load_global_data_t GetLoadGlobalData() { return g_load_global_data.get(); }
