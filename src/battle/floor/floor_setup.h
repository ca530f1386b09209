// The script calls that set a dungeon floor up and tear it down: choosing
// the floor in the floor table and keeping the game's floor variables
// current, moving on to the next floor, the battle instance (the battle
// system run as a stepping process) with its visibility and activity, floor
// names and terrain, and the release. The map loaders are operations of the
// battle system (battle_system.h); their bodies live in floor_setup.cpp.
//
// Integer game variables: 0 the player character, 6 the floor's flags word
// (bits 16 to 23 the floor kind 0 to 4), 7 the floor serial, 14 the MP limit,
// 18 the floor value, 22 the interlude state, 33 the floor to jump to.
//
// Main thread only.
#pragma once

#include "battle/system/system_services.h"
#include "data/floor_tables.h"
#include "battle/floor/stratum_records.h"
#include "engine/process_body.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle {

class system_t;

using battle_process_t = process::stepping::process_t<system_t>;

// The process-wide slot of the battle instance.
battle_process_t& battle_process();
// The running battle system, or null.
system_t* running_system();

// The floor record's flags word (bytes 12 to 15) and its parts.
uint32_t floor_flags(const info::floorinf_t& record);
inline int32_t floor_kind_of(uint32_t flags) { return static_cast<int32_t>((flags >> 16) & 0xFFu); }

// _BTL_InitFloor: the stage id of the floor chosen by serial or stage id; 0
// (and "floor not found. " with the id in hex logged) when the table lacks it.
int32_t init_floor(int32_t id, bool mode_flag, int32_t parameter, bool quiet);
// BTL_FindEntryFloorSerial: the serial of the entry floor of a floor's
// stage, 0 when none.
int32_t find_entry_floor_serial(int32_t id);
// Writes the floor variables of the record; always true.
bool apply_floor_record(const info::floorinf_t& record);
// _BTL_NextFloor: the floor variables of the next floor; false with flags 0
// or past the last floor.
bool next_floor(bool stay_kind2, bool allow_interlude, bool hold);

// The system the battle instance runs: the opening presentation is due when
// `flag` is clear; `mp_restored` is the presentation's MP note.
std::shared_ptr<system_t> make_system(bool flag, bool mp_restored);
// _BTL_Initialize (from_script) and the restore's start: a new battle
// instance. True even when an old instance survived (logged as a warning).
bool initialize_battle(bool flag, bool from_script);
// BTL_RestoreData: with a saved battle pending, a new instance restored from
// it (true); otherwise false, and no instance.
bool restore_data();
// _BTL_Release.
void release_battle();
// BTL_SetVisible and _BTL_SetActive; nothing without a battle instance.
void set_visible(bool visible);
void set_active(bool forced, bool mode);

// _BTL_LoadStratum and _BTL_LoadRawStratum; false without a battle instance.
bool load_stratum(bool flag);
bool load_raw_stratum(uint32_t room_table_id, const char* map_name, bool flag);

// _BTL_GetFloorName and _BTL_GetFloorNameEx; empty for an unknown floor.
string_t floor_name(int32_t serial);
string_t floor_name_ex(int32_t serial);
// _BTL_GetTerrain: the stage id when its bits 20 to 23 are clear, else the
// terrain number of the floor's field record; 0 for an unknown floor.
int32_t terrain_number(int32_t serial);
// The field record of a floor's map name; valid is false for an unknown floor
// or a stage whose bits 20 to 23 are clear.
struct terrain_info_t {
    stratum::fieldinf_t record;
    bool valid = false;
};
terrain_info_t terrain_info(int32_t serial);

}  // namespace dunvel::battle
