// The script bindings over the saved game's data (the items, the variables,
// the party and the valets) called in random sequences
// with numbers from the input, over real unit tables and containers: every
// call answers or fails with the binding layer's own report, no container is
// read past its end, and what the containers hold at the end saves to a form
// that loads and saves again to the same bytes.
#include "script_api_driver.h"
#include "fuzz_folder.h"

#include "data/game_data.h"
#include "data/item_list.h"
#include "data/sections.h"
#include "data/unit_table.h"
#include "klib/fld_writer.h"
#include "klib/kdl_reader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace dunvel;
using namespace dunvel::data;

// Goods of each stacking type (one counted for the storage, one lost on
// defeat, one only for the dungeon), a weapon with two slots, armour, an
// accessory, and two units to wear them.
constexpr const char* kUnitTable =
    "id:i32 :pad[4] group:i32 type:i32 spawn:i32 price:i32 stack:i32 init:i32 use_kind:i32 use_value:i32 "
    "growth:i32 p0:f32 p1:f32 p2:f32 p3:f32 p4:f32 order:i32 a:u8 b:u8 c:u8 f:u8 d:u8 e:u8 g:u8 :pad[1]\n"
    "40        0 1  0 0x01 0    0 0 0 0 50 0 0 0 0 0 0    0 0 0 0 0 0\n"
    "41        0 1  0 0x02 0    0 0 0 0 50 0 0 0 0 0 0    0 0 0 0 0 0\n"
    "0x2000002 0 10 0 10   9    3 0 0 0 0  0 0 0 0 0 0x01 0 0 0 0 0 4\n"
    "0x2000003 0 6  0 10   5    2 0 0 0 0  0 0 0 0 0 0x00 0 0 0 0 0 2\n"
    "0x2000004 0 11 0 10   99   1 0 0 0 0  0 0 0 0 0 0x01 0 0 0 0 0 1\n"
    "0x2000010 0 7  0 100  0x01 0 0 0 0 0  0 0 0 0 0 0x09 0 0 0 0 0 2\n"
    "0x2000020 0 8  0 100  0    0 0 0 0 0  0 0 0 0 0 0x04 0 0 0 0 0 0\n"
    "0x2000030 0 9  0 100  0    0 0 0 0 0  0 0 0 0 0 0x00 0 0 0 0 0 0\n";

// The numbers the calls take: counts, indexes from both ends, owners, item
// ids (known and not), flag words and the extremes.
constexpr double kNumbers[] = {0,         1,         2,         3,         -1,         -2,       4,
                               99,        40,        41,        0x2000002, 0x2000003,  0x2000004, 0x2000010,
                               0x2000020, 0x2000030, 0x2000099, 0x20,      0x10,       0x08,     0x18,
                               0x100,     0x500,     0x1FF00,   0x200,     INT32_MIN,  INT32_MAX, 2.5,
                               -0.5,      1e12,      0x25000002, 0xFFFFFFFF};

// A stack of 2^31 units moves one unit at a time: the moves of everything
// are tried only while that stays short.
bool small_counts() {
    for (const item_list_t* list : {&items().value, &strage().value, &delivery().value})
        for (const item_t& r : list->records)
            if (!r.is_equipment() && (r.count_or_owner < -1000 || r.count_or_owner > 1000)) return false;
    return true;
}

std::vector<uint8_t> saved(const item_list_t& list) {
    std::vector<uint8_t> out;
    write_item_list(list, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzzsupport::fuzz_folder folder;
    static lua_State* L = [] {
        std::vector<uint8_t> file;
        std::string error;
        if (!kdl::fld_text_to_file(kUnitTable, file, error)) __builtin_trap();
        folder.write_data("btUnit", file.data(), file.size());
        info::unit_table().request_reload();
        return testsupport::open_api_state();
    }();
    static const std::vector<script_api::row_t> rows = [] {
        std::vector<script_api::row_t> out;
        for (const script_api_run_t& run : ScriptApiRuns())
            if (std::strcmp(run.family, "items") == 0 || std::strcmp(run.family, "party") == 0 ||
                std::strcmp(run.family, "valets") == 0)
                out.insert(out.end(), run.rows.begin(), run.rows.end());
        return out;
    }();
    if (size < 2) return 0;

    reset_game_data();
    const auto record = [](int32_t id, int32_t count_or_owner) {
        item_t r(info::find_unitinf(id), 2);
        r.count_or_owner = count_or_owner;
        return r;
    };
    items_mut().records = {record(0x2000002, 2), record(0x2000010, 40), record(0x2000003, 1), record(0x2000020, 0)};
    items_mut().limit = static_cast<int8_t>(data[0]);
    strage_mut().records = {record(0x2000004, 5)};
    strage_mut().limit = static_cast<int8_t>(data[1]);
    delivery_mut().records.clear();

    size_t at = 2;
    for (int steps = 0; at + 2 <= size && steps < 64; ++steps) {
        const script_api::row_t& row = rows[data[at] % rows.size()];
        const size_t count = std::min<size_t>(data[at + 1] % 5, (size - at - 2));
        at += 2;
        const std::string name = row.name;
        if ((name == "DAT_AllStorage" || name == "DAT_CanAllStorage") && !small_counts()) {
            at += count;
            continue;
        }
        const int top = lua_gettop(L);
        lua_pushcfunction(L, row.function);
        for (size_t i = 0; i < count; ++i, ++at) {
            const uint8_t v = data[at];
            if (v >= 0xF0) lua_pushboolean(L, v & 1);
            else lua_pushnumber(L, kNumbers[v % (sizeof(kNumbers) / sizeof(kNumbers[0]))]);
        }
        if (lua_pcall(L, static_cast<int>(count), LUA_MULTRET, 0) != 0) {
            const std::string failure = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            if (failure.find("argument #") == std::string::npos || failure.find("' expected.\n") == std::string::npos)
                __builtin_trap();
        } else if (lua_gettop(L) - top > 1) {
            __builtin_trap();
        }
        lua_settop(L, top);

        // A selection names a record inside its container, or nothing.
        const item_selection_t& s = item_selection();
        if (const item_t* r = selected_item(); r && !s.detached) {
            const item_list_t* list = container_mut(s.container);
            if (!list || r < list->records.data() || r >= list->records.data() + list->records.size()) __builtin_trap();
        }
    }

    for (const item_list_t* list : {&items().value, &strage().value, &delivery().value}) {
        const std::vector<uint8_t> once = saved(*list);
        item_list_t again;
        read_item_list(kdl::deserialize(once.data(), once.data() + once.size()), again);
        if (saved(again) != once) __builtin_trap();
    }
    clear_item_selection();
    // What this input left to the collector goes now, so the run frees what it
    // took and the leak check has nothing to look into.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
