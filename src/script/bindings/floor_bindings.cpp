/*
 * Answers script calls about floors from two sources: the floor records for fixed facts such as
 * stage, level and boss floor, and the battle link for what depends on the running battle, such as
 * entering a floor, weather and dead time. The functions keep no state of their own, so each call
 * reads the current tables and battle again. A lookup that finds no record answers with a plain
 * value instead of an error. The row table near the end ties each function to its script name, and
 * FloorBindings hands that table out.
 */
#include "script/bindings/dungeon_bindings.h"

#include "battle/floor/floor_setup.h"
#include "data/dungeon_state.h"
#include "data/floor_tables.h"
#include "data/sections.h"
#include "script/bindings/battle_link.h"
#include "script/host/script_vars.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

namespace data = dunvel::data;
namespace info = dunvel::info;

// A text handed to Lua from the program-wide ring of text slots.
const char* ring_text(const std::string& text) { return data::svalue_text(dunvel::make_string("%s", text.c_str())); }
// An empty text becomes a null pointer here, so scripts can tell a floor without a name from one
// with a name.
const char* ring_text_or_nil(const dunvel::string_t& text) {
    return text.empty() ? nullptr : data::svalue_text(text);
}

int32_t init_floor(int32_t id, int32_t maze, int32_t param, bool flag) {
    return script_api::battle_link().init_floor(id, maze, param, flag);
}
// The fourth argument is accepted from the script and dropped; the battle link takes only the
// first three.
bool next_floor(bool a, bool b, bool c, bool) { return script_api::battle_link().next_floor(a, b, c); }

// Looks the id up with floorinf_find_any, while floor_no and floor_level take a serial and use
// floorinf_find.
int32_t stage_id(int32_t id) {
    const info::floorinf_t record = dunvel::floorinf_find_any(id);
    return record ? record.stage_id() : 0;
}
const char* floor_name(int32_t serial) { return ring_text_or_nil(dunvel::battle::floor_name(serial)); }
const char* floor_name_ex(int32_t serial) { return ring_text_or_nil(dunvel::battle::floor_name_ex(serial)); }

// Mode and rank come from the dungeon state but the difficulty from a script variable, so the
// answer follows a script's change of Difficulty at once.
const char* drop_inf_name() {
    const data::dungeon_state_t& state = data::dungeon_state();
    return ring_text(script_api::drop_table_names(state.dungeon_mode, state.maze_rank, GetScriptVar("Difficulty")));
}

int32_t entry_floor_serial(int32_t id) { return dunvel::battle::find_entry_floor_serial(id); }

// Walks the records in table order from the starting one and returns the first of the same stage
// whose floor kind is 3. With kinds 1, 1, 3 in one stage, a start at the second record gives the
// third one's serial. A match that lies before the start is not found and gives 0.
int32_t boss_floor_serial(int32_t id) {
    const info::floorinf_t start = dunvel::floorinf_find_any(id);
    if (!start) return 0;
    const auto& records = info::floor_table().records();
    bool seen = false;
    for (const info::floorinf_t& record : records) {
        if (!seen) {
            // Once the start is reached the loop falls through, so the starting record is itself
            // tested as a possible boss floor.
            seen = record.serial() == start.serial();
            if (!seen) continue;
        }
        if (record.stage_id() == start.stage_id() &&
            dunvel::battle::floor_kind_of(dunvel::battle::floor_flags(record)) == 3)
            return record.serial();
    }
    return 0;
}

int32_t terrain(int32_t serial) { return dunvel::battle::terrain_number(serial); }

// The floor number is the low 16 bits of the floor flags: 0x00030005 gives 5. An unknown serial
// comes back unchanged, where floor_level answers 0.
int32_t floor_no(int32_t serial) {
    const info::floorinf_t record = dunvel::floorinf_find(serial);
    return record ? static_cast<int32_t>(dunvel::battle::floor_flags(record) & 0xFFFFu) : serial;
}
int32_t floor_level(int32_t serial) {
    const info::floorinf_t record = dunvel::floorinf_find(serial);
    return record ? record.floor_level() : 0;
}

bool accel_hungry() { return script_api::battle_link().accel_hungry(); }
bool snow_floor() { return script_api::battle_link().snow_floor(); }
bool rain_floor() { return script_api::battle_link().rain_floor(); }
// A missing time, a NaN and an infinity all read as 0.0, so script arithmetic gets a finite
// number.
double dead_time() {
    const std::optional<double> t = script_api::battle_link().dead_time();
    return t && std::isfinite(*t) ? *t : 0.0;
}
// Tests the same result bit that makes lost_item in the item bindings leave the belongings alone.
bool is_sacrifice() { return (data::latest_result().value.flags & 0x200u) != 0; }

bool get_reminiscence(int32_t) { return false; }
bool carry_reminiscence(int32_t, bool) { return false; }
bool drop_reminiscence(int32_t, bool) { return false; }
bool clear_reminiscence(bool) { return false; }

constexpr script_api::row_t kRows[] = {
    DV_BINDING("_BTL_InitFloor", &init_floor),
    DV_BINDING("_BTL_NextFloor", &next_floor),
    DV_BINDING("_BTL_GetStageID", &stage_id),
    DV_BINDING("_BTL_GetFloorName", &floor_name),
    DV_BINDING("_BTL_GetFloorNameEx", &floor_name_ex),
    DV_BINDING("BTL_GetDropInfName", &drop_inf_name),
    DV_BINDING("BTL_FindEntryFloorSerial", &entry_floor_serial),
    DV_BINDING("BTL_FindBossFloorSerial", &boss_floor_serial),
    DV_BINDING("_BTL_GetTerrain", &terrain),
    DV_BINDING("_BTL_GetFloorNo", &floor_no),
    DV_BINDING("_BTL_GetFloorLevel", &floor_level),
    DV_BINDING("BTL_IsAccelHungry", &accel_hungry),
    DV_BINDING("BTL_IsSnowFloor", &snow_floor),
    DV_BINDING("BTL_IsRainFloor", &rain_floor),
    DV_BINDING("BTL_GetDeadTime", &dead_time),
    DV_BINDING("BTL_IsSacrifice", &is_sacrifice),
    DV_BINDING("BTL_GetReminiscence", &get_reminiscence),
    DV_BINDING("_BTL_CarryReminiscence", &carry_reminiscence),
    DV_BINDING("_BTL_DropReminiscence", &drop_reminiscence),
    DV_BINDING("_BTL_ClearReminiscence", &clear_reminiscence),
};

}  // namespace

std::span<const script_api::row_t> FloorBindings() { return kRows; }

namespace script_api {

// Picks the two names independently. Mode 1, level 2 and difficulty 0 give
// "droppedinf_kaeraz2_t+droppedinf_normal_t"; mode 3 with level 4 matches no branch and keeps the
// nml table. The test for -1 must stay ahead of the test for negative values, which would
// otherwise take it.
std::string drop_table_names(int32_t dungeon_mode, int32_t maze_level, int32_t difficulty) {
    const char* mode = "droppedinf_nml_dungeon_t";
    if (dungeon_mode == 1 && maze_level == 1) mode = "droppedinf_kaeraz1_t";
    else if (dungeon_mode == 1 && (maze_level == 2 || maze_level == 3)) mode = "droppedinf_kaeraz2_t";
    else if (dungeon_mode == 3 && maze_level >= 1 && maze_level <= 3) mode = "droppedinf_kodoku1_t";
    // The hard table has no difficulty value of its own here.
    const char* table = difficulty == -1 || difficulty == 1 ? "droppedinf_easy_t"
                        : difficulty == 0                   ? "droppedinf_normal_t"
                        : difficulty < 0                    ? "droppedinf_veryeasy_t"
                                                            : "droppedinf_nightmare_t";
    char text[1024];
    std::snprintf(text, sizeof text, "%s+%s", mode, table);
    return text;
}

}  // namespace script_api
