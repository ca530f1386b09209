/*
 * Gives the story scripts a table of functions that set up, fill, steer and query a battle. Many
 * of them only forward to battle_link(), with cells shifted between script and grid coordinates on
 * the way in and out. The party leader, the latest result, the MP and the delivery list are
 * instead read or changed directly in the stored data, so some of these calls have an effect even
 * when no battle exists. A number of names answer with constants or do nothing. BattleBindings
 * hands out the finished table.
 */
#include "script/bindings/dungeon_bindings.h"

#include "battle/main/battle_run.h"
#include "data/item_list.h"
#include "data/run_records.h"
#include "data/sections.h"
#include "engine/lua_glue.h"
#include "engine/script_services.h"
#include "script/bindings/battle_link.h"
#include "script/bindings/script_api.h"
#include "script/host/story_state.h"
#include "script/host/system_flags.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

namespace data = dunvel::data;
using script_api::battle_link;
using script_api::grid_cell_t;

// The lowest int32 value stands for no cell. The coordinate conversions pass it through unchanged.
constexpr int32_t kNone = static_cast<int32_t>(0x80000000u);

grid_cell_t grid(int32_t x, int32_t z) { return {script_api::script_to_grid(x), script_api::script_to_grid(z)}; }

// The resources kept from the previous battle go with the script global that holds them.
void free_kept_resources() {
    // Without a script state there is nothing to free. The global is cleared before the
    // collection, since an object it still refers to could not be collected.
    if (lua_State* state = dunvel::script::host_state()) {
        dunvel::lua::clear_global(state, "btl_backuped_resource");
        dunvel::lua::collect_garbage(state);
    }
}

// The text goes in as an argument, not as the format, so a percent sign in it stays literal. The
// result has to outlive `text`, which in input_key_text is a local string that is gone when the
// function returns.
const char* ring_text(const std::string& text) { return data::svalue_text(dunvel::make_string("%s", text.c_str())); }

// ---- Set-up, run and release ----

bool initialize(bool flag) { return battle_link().initialize(flag); }

void initialized() {
    script_api::battle_link_i& link = battle_link();
    if (link.has_battle()) link.on_initialized();
    free_kept_resources();
    // The battle's own answer wins when it gives one: disabled means no save. With an empty
    // answer, system flag 0 decides.
    const std::optional<bool> disabled = link.save_disabled();
    const bool save = disabled ? !*disabled : GetSystemFlagValue(0);
    if (save) {
        // There may be no auto-save function; the save flags are updated in either case.
        if (const script_api::battle_auto_save_t auto_save = script_api::BattleAutoSave()) auto_save();
        UpdateSaveFlags();
    }
    // Reset whether or not a save was made, so no request stays pending past this point.
    dunvel::battle::auto_save_pending() = 0;
}

bool has_restore() { return battle_link().has_restore(); }
bool restore_data() { return battle_link().restore_data(); }
bool load_stratum(bool flag) { return battle_link().load_stratum(flag); }
bool load_raw_stratum(int32_t room, const char* name, bool flag) {
    // The name is copied before the call: the battle keeps it past the script's string.
    return battle_link().load_raw_stratum(room, name ? std::string(name) : std::string(), flag);
}
bool run() { return battle_link().run(); }
void release() { battle_link().release(); }
bool is_visible() { return battle_link().is_visible(); }
void set_visible(bool visible) { battle_link().set_visible(visible); }
bool is_active() { return battle_link().is_active(); }
void set_active(bool active, bool keep) { battle_link().set_active(active, keep); }
bool disable_save() { return battle_link().disable_save(); }
bool is_finish_asap() { return battle_link().is_finish_asap(); }
bool finish_asap() { return battle_link().finish_asap(); }
bool reserve_win_event() { return battle_link().reserve_win_event(); }

// ---- Placement and the party ----

bool set_player(int32_t x, int32_t z, int32_t dir) {
    const auto& party = data::kdl_party_get().value;
    // Integer variable 0 holds the leader. If it names someone outside the party, the party's
    // first member takes over and is stored: a stored 5 with a party beginning at 2 becomes 2. An
    // empty party stores 0 and fails. This happens before the battle check, so the variable is
    // corrected even when there is no battle.
    int32_t leader = data::ivalue(0);
    if (!party.count(leader)) {
        if (party.empty()) {
            data::set_ivalue(0, 0);
            return false;
        }
        leader = *party.begin();
        data::set_ivalue(0, leader);
    }
    if (!battle_link().has_battle()) return false;
    return battle_link().set_player(leader, grid(x, z), dir);
}
// Without a player cell the script receives kNone, not 0, because 0 is a valid coordinate.
int32_t player_x() {
    const auto cell = battle_link().player_cell();
    return cell ? script_api::grid_to_script(cell->x) : kNone;
}
int32_t player_z() {
    const auto cell = battle_link().player_cell();
    return cell ? script_api::grid_to_script(cell->z) : kNone;
}
int32_t player_dir() { return battle_link().player_dir(); }
int32_t opposite_dir(int32_t x, int32_t z, int32_t race) { return battle_link().opposite_dir(x, z, race); }
int32_t room_size_x() { return battle_link().room_size_x(); }
int32_t room_size_z() { return battle_link().room_size_z(); }

// ---- Populating ----

int32_t add_any_unit(int32_t race, int32_t x, int32_t z, int32_t dir, int32_t a5, int32_t a6, int32_t, int32_t) {
    // The last two script arguments are accepted but not used.
    return battle_link().add_any_unit(race, grid(x, z), dir, a5, a6);
}
bool add_select_item(int32_t x, int32_t z) { return battle_link().add_select_item(grid(x, z)); }
bool carry_enemy(int32_t id) { return battle_link().carry_enemy(id); }
bool add_initial_enemy(int32_t mode, int32_t count) { return battle_link().add_initial_enemy(mode, count); }
// The argument has no effect: this is add_initial_enemy with mode 0 and a count of 1.
bool add_initial_rescue_enemy(int32_t) { return battle_link().add_initial_enemy(0, 1); }
bool add_initial_stop() { return battle_link().add_initial_stop(); }
bool add_initial_trap(bool flag, int32_t) { return battle_link().add_initial_trap(flag); }
bool add_initial_item() { return battle_link().add_initial_item(); }
bool reserve_zako() { return battle_link().reserve_zako(); }
bool reserve_mutant() { return battle_link().reserve_mutant(); }
void added_summons() { battle_link().added_summons(); }

// The value at `index` as BTL_AddInitialStopSp reads it: the table x and its
// entries are read as tables (elements 1 to #t), anything deeper only as a
// number or not.
dunvel::battle::stop_sp_value_t stop_sp_value(lua_State* L, int index, int depth) {
    namespace lua = dunvel::lua;
    using value_t = dunvel::battle::stop_sp_value_t;
    // The caller starts at depth 0, so {{1, 2}, {3, {4}}} yields a table of two tables; the second
    // holds the number 3 and an entry of kind other, because {4} sits at depth 2.
    value_t value;
    switch (lua::type_of(L, index)) {
    case lua::type_none:
    case lua::type_nil: value.kind = value_t::nil; break;
    case lua::type_number:
        value.kind = value_t::numeric;
        value.value = lua::to_number(L, index);
        break;
    case lua::type_table:
        value.kind = depth < 2 ? value_t::table : value_t::other;
        if (depth < 2) {
            // A negative index counts from the top and would shift with each push, so it is made
            // absolute first. With 5 values on the stack, -1 becomes 5.
            const int at = index < 0 ? lua::get_top(L) + index + 1 : index;
            const size_t length = lua::object_length(L, at);
            // Each round pushes one element and pops it again, so the stack is level before the
            // next one. A nil within the length still adds an item, which keeps items[i - 1]
            // matched to element i.
            for (size_t i = 1; i <= length; ++i) {
                lua::raw_get_index(L, at, static_cast<int>(i));
                value.items.push_back(stop_sp_value(L, -1, depth + 1));
                lua::set_top(L, lua::get_top(L) - 1);
            }
        }
        break;
    default: value.kind = value_t::other; break;
    }
    return value;
}
// Takes the Lua state itself because its argument is a nested table. A missing argument is passed
// on as nil, and 0 means that no results are returned to the script.
int add_initial_stop_sp(lua_State* L) {
    battle_link().add_initial_stop_sp(stop_sp_value(L, 1, 0));
    return 0;
}
void preload(int32_t race) { battle_link().preload(race); }

// ---- Drop switches and rewards ----

bool zako_kotodama_canceller() { return battle_link().cancel_drops(1u << 0); }
bool zako_youkon_canceller() { return battle_link().cancel_drops(1u << 2); }
bool zako_youriki_canceller() { return battle_link().cancel_drops(1u << 4); }
// The zako switches use the even bits 0, 2 and 4, one per call. This one sets the three odd bits
// together, a mask of 0x2A.
bool boss_grab_canceller() { return battle_link().cancel_drops((1u << 1) | (1u << 3) | (1u << 5)); }
int32_t add_reward_item(int32_t x, int32_t z, int32_t dir, float rate, int32_t level, bool flag) {
    return battle_link().add_reward_item(grid(x, z), dir, rate, level, flag);
}
bool add_rescued_item(int32_t, int32_t, int32_t) { return false; }
void popup_kotodama(int32_t level, int32_t grade, bool flag) {
    // A grade of 0 has no id, as kotodama_id would return 0, so nothing is shown.
    if (grade == 0 || !battle_link().has_battle()) return;
    battle_link().popup_kotodama(script_api::kotodama_id(level, grade), flag);
}
void popup_youkon(int32_t count, bool flag) {
    // Zero and negative counts are ignored.
    if (count < 1 || !battle_link().has_battle()) return;
    battle_link().popup_youkon(count, flag);
}
void store_music_no(int32_t music) { battle_link().store_music_no(music); }

// ---- Queries ----

bool is_stay_enemy() { return battle_link().is_stay_enemy(); }
int32_t enemy_count() { return battle_link().enemy_count(); }
bool is_stop_the_world() { return battle_link().is_stop_the_world(); }

// ---- Camera ----

bool look_player(float seconds) { return battle_link().look_player(seconds); }

// Multiplies by pi / 180, so 180 becomes about 3.1416. NaN is handed on unchanged.
float radians(float degrees) { return std::isnan(degrees) ? degrees : degrees * 0.017453292f; }

bool look_boss(int32_t id, float p2, float p3, float p4, float p5, float p6, float p7, float p8, float p9,
               float p10) {
    // Only p5, p6 and p8 are given in degrees and converted; the other values pass through as they
    // are.
    return battle_link().look_boss({id, p2, p3, p4, radians(p5), radians(p6), p7, radians(p8), p9, p10});
}
void on_initialized_floor() { battle_link().on_initialized_floor(); }
// A gain of MP (an item or an event in the story): the stored MP, limited
// to the player's maximum (integer variable 14), plus the gain; the battle's
// display follows.
void on_change_mp(int32_t delta) {
    // A loss or a zero leaves the stored MP alone, yet the battle is still notified below.
    if (delta > 0)
        if (data::status_data_t* status = data::existing_status_data()) {
            // Set to 0 along with the change to the parsed value, as the setters of the latest
            // result also do.
            status->blob_valid = 0;
            data::status_body_t& body = status->parsed();
            const int64_t cap = std::max(data::ivalue(14), 0);
            // The limit applies before the gain, so the result may exceed the maximum: with a
            // maximum of 100, a stored 120 and a gain of 30 give 130. Negative stored values count
            // as 0, and the 64-bit sum cannot overflow.
            const int64_t raised = std::min<int64_t>(cap, std::max(body.mp, 0)) + delta;
            // INT32_MAX would read as MP never set.
            body.mp = static_cast<int32_t>(std::min<int64_t>(raised, std::numeric_limits<int32_t>::max() - 1));
        }
    battle_link().on_change_mp();
}
int32_t zero() { return 0; }
void set_debug_camera_at(int32_t, int32_t, int32_t) {}

// ---- Latest result ----

// While a battle process exists no result reads as 0.
bool result_hidden() { return data::latest_result().value.latest == -1 && battle_link().has_battle(); }
// The stored -1 means no result. During a battle the result, value and flags then all read as 0;
// without a battle the stored values are returned as they are, including the -1.
int32_t latest_result() { return result_hidden() ? 0 : data::latest_result().value.latest; }
int32_t latest_value() { return result_hidden() ? 0 : data::latest_result().value.value; }
uint32_t latest_flags() { return result_hidden() ? 0 : data::latest_result().value.flags; }
bool set_latest_result(int32_t result) {
    // Setting 0 stores -1, so it reads back as 0 while a battle exists and as -1 afterwards. The
    // value and flags are left alone.
    data::latest_result().value.latest = result == 0 ? -1 : result;
    data::latest_result().blob_valid = 0;
    return true;
}
bool set_latest_value(int32_t value) {
    data::latest_result().value.value = value;
    data::latest_result().blob_valid = 0;
    return true;
}
bool set_latest_flags(uint32_t flags) {
    data::latest_result().value.flags = flags;
    data::latest_result().blob_valid = 0;
    return true;
}

// ---- Operation guide and key names ----

bool is_operation_guide() { return battle_link().is_operation_guide(); }
void set_operation_guide(bool show, float a, double time) { battle_link().set_operation_guide(show, a, time); }
const char* input_key_text(int32_t code, int32_t device, bool b1, bool b2) {
    std::string text;
    if (code < 1000) {
        // Device 2 is passed on as 1 and device 3 as 2; any other device becomes -1.
        text = battle_link().key_text(code, device == 2 ? 1 : device == 3 ? 2 : -1);
    } else {
        // Codes from 1000 to 1999 are lowered by 700 and higher ones by 1700, so 1005 becomes 305
        // and 2010 becomes 310. b1 and b2 count only in the lower range; above it the fixed values
        // 2 and false are passed.
        const bool low = code < 2000;
        text = battle_link().guide_text(low ? code - 700 : code - 1700, device, low && b1 ? 0 : 2, low && b2);
    }
    return ring_text(text);
}

// ---- Constant answers ----

void set_rate(int32_t) {}
bool request_rescue(int32_t) { return false; }
int32_t rescue_id_to_race(int32_t) { return 0; }
bool succeed_rescue(int32_t) { return false; }
bool no() { return false; }

// Empties the delivery list and sets its limit to -1. The answer is taken after the clearing, so
// the script receives false.
bool collect_rescue() {
    data::item_list_t& delivery = data::delivery_mut();
    delivery.records.clear();
    delivery.limit = -1;
    return !delivery.records.empty();
}

// Pairs each script name with its function. Several names share one function, such as zero and
// set_rate, so a change to either reaches all the names bound to it. The row for
// BTL_AddInitialStopSp is written out by hand because its function already has the signature Lua
// calls.
constexpr script_api::row_t kRows[] = {
    DV_BINDING("_BTL_Initialize", &initialize),
    DV_BINDING("BTL_Initialized", &initialized),
    DV_BINDING("BTL_HasRestore", &has_restore),
    DV_BINDING("BTL_RestoreData", &restore_data),
    DV_BINDING("_BTL_LoadStratum", &load_stratum),
    DV_BINDING("_BTL_LoadRawStratum", &load_raw_stratum),
    DV_BINDING("_BTL_Run", &run),
    DV_BINDING("_BTL_Release", &release),
    DV_BINDING("BTL_IsVisible", &is_visible),
    DV_BINDING("BTL_SetVisible", &set_visible),
    DV_BINDING("BTL_IsActive", &is_active),
    DV_BINDING("_BTL_SetActive", &set_active),
    DV_BINDING("BTL_DisableSave", &disable_save),
    DV_BINDING("BTL_IsFinishAsSoonAsPossible", &is_finish_asap),
    DV_BINDING("BTL_FinishAsSoonAsPossible", &finish_asap),
    DV_BINDING("_BTL_ReserveWinEvent", &reserve_win_event),
    DV_BINDING("_BTL_SetPlayer", &set_player),
    DV_BINDING("BTL_GetPlayerX", &player_x),
    DV_BINDING("BTL_GetPlayerZ", &player_z),
    DV_BINDING("BTL_GetPlayerDir", &player_dir),
    DV_BINDING("_Btl_GetOppositeDir", &opposite_dir),
    DV_BINDING("BTL_GetRoomSizeX", &room_size_x),
    DV_BINDING("BTL_GetRoomSizeZ", &room_size_z),
    DV_BINDING("_BTL_AddAnyUnit", &add_any_unit),
    DV_BINDING("_BTL_AddSelectItem", &add_select_item),
    DV_BINDING("_BTL_CarryEnemy", &carry_enemy),
    DV_BINDING("_BTL_AddInitialEnemy", &add_initial_enemy),
    DV_BINDING("_BTL_AddInitialRescueEnemy", &add_initial_rescue_enemy),
    DV_BINDING("BTL_AddInitialStop", &add_initial_stop),
    ::script_api::row_t{"BTL_AddInitialStopSp", &add_initial_stop_sp},
    DV_BINDING("_BTL_AddInitialTrap", &add_initial_trap),
    DV_BINDING("BTL_AddInitialItem", &add_initial_item),
    DV_BINDING("BTL_ReserveZako", &reserve_zako),
    DV_BINDING("BTL_ReserveMutant", &reserve_mutant),
    DV_BINDING("BTL_AddedSummons", &added_summons),
    DV_BINDING("BTL_PreLoad", &preload),
    DV_BINDING("_BTL_ZakoKotodamaCanceller", &zako_kotodama_canceller),
    DV_BINDING("_BTL_ZakoYoukonCanceller", &zako_youkon_canceller),
    DV_BINDING("_BTL_ZakoYourikiCanceller", &zako_youriki_canceller),
    DV_BINDING("_BTL_BossGrabCanceller", &boss_grab_canceller),
    DV_BINDING("_BTL_AddRewardItem", &add_reward_item),
    DV_BINDING("_BTL_AddRescuedItem", &add_rescued_item),
    DV_BINDING("_BTL_PopupKotodama", &popup_kotodama),
    DV_BINDING("_BTL_PopupYoukon", &popup_youkon),
    DV_BINDING("_BTL_StoreMusicNo", &store_music_no),
    DV_BINDING("BTL_IsStayEnemy", &is_stay_enemy),
    DV_BINDING("BTL_GetEnemyCount", &enemy_count),
    DV_BINDING("BTL_IsStopTheWorld", &is_stop_the_world),
    DV_BINDING("_BTL_LookPlayer", &look_player),
    DV_BINDING("_BTL_LookBoss", &look_boss),
    DV_BINDING("BTL_GetDebugCameraAtX", &zero),
    DV_BINDING("BTL_GetDebugCameraAtY", &zero),
    DV_BINDING("BTL_GetDebugCameraAtZ", &zero),
    DV_BINDING("BTL_SetDebugCameraAt", &set_debug_camera_at),
    DV_BINDING("BTL_GetLatestResult", &latest_result),
    DV_BINDING("BTL_GetLatestValue", &latest_value),
    DV_BINDING("BTL_GetLatestFlags", &latest_flags),
    DV_BINDING("BTL_SetLatestResult", &set_latest_result),
    DV_BINDING("BTL_SetLatestValue", &set_latest_value),
    DV_BINDING("BTL_SetLatestFlags", &set_latest_flags),
    DV_BINDING("BTL_IsOperationGuide", &is_operation_guide),
    DV_BINDING("_BTL_SetOperationGuide", &set_operation_guide),
    DV_BINDING("_BTL_GetInputKeyText", &input_key_text),
    DV_BINDING("BTL_GetCurseRate", &zero),
    DV_BINDING("BTL_SetCurseRate", &set_rate),
    DV_BINDING("BTL_GetMutantRate", &zero),
    DV_BINDING("BTL_SetMutantRate", &set_rate),
    DV_BINDING("BTL_GetMutantLevel", &zero),
    DV_BINDING("BTL_SetMutantLevel", &set_rate),
    DV_BINDING("BTL_RequestRescue", &request_rescue),
    DV_BINDING("BTL_GetRescueID", &zero),
    DV_BINDING("BTL_RescueIDtoEnemyRace", &rescue_id_to_race),
    DV_BINDING("BTL_CanRescue", &zero),
    DV_BINDING("BTL_SucceedRescue", &succeed_rescue),
    DV_BINDING("BTL_IsSucceedRescue", &no),
    DV_BINDING("RequestGameServer", &GameServerAnswer),
    DV_BINDING("BTL_CollectRescue", &collect_rescue),
    DV_BINDING("BTL_OnInitializedFloor", &on_initialized_floor),
    DV_BINDING("BTL_OnChangeMP", &on_change_mp),
};

}  // namespace

// The span refers to a constant array with static lifetime, so callers may keep it.
std::span<const script_api::row_t> BattleBindings() { return kRows; }

namespace script_api {

// Script 3 is grid 5. The addition is done unsigned because signed overflow would be undefined,
// and kNone is left out of the shift so that it stays recognizable.
int32_t script_to_grid(int32_t v) { return v == kNone ? v : static_cast<int32_t>(static_cast<uint32_t>(v) + 2u); }
// The inverse of script_to_grid: grid 5 returns to script 3. The two offsets must be changed
// together, or positions read back by a script would no longer match those it set.
int32_t grid_to_script(int32_t v) { return v == kNone ? v : static_cast<int32_t>(static_cast<uint32_t>(v) - 2u); }

// The level is rounded down to a multiple of ten and the low four bits of the grade go into bits
// 20 to 23. Level 37 with grade 3 gives 0x0830001E: 30 is 0x1E, and the grade adds 0x00300000. A
// level or grade of 0 gives 0, which stands for no id.
uint32_t kotodama_id(int32_t level, int32_t grade) {
    if (level == 0 || grade == 0) return 0;
    const uint32_t l = static_cast<uint32_t>(level) & 0xFFFFFFu;
    return 0x08000000u | ((static_cast<uint32_t>(grade) & 15u) << 20) | (l / 10u * 10u);
}

}  // namespace script_api
