// The dungeon bindings' way into the battle: every operation the floor and
// battle-control bindings ask of the battle system, after the bindings have
// converted their arguments (cells here are grid cells: the script cell plus
// 2 on each axis, with 0x80000000 passed through as no cell). The program's
// link reaches the battle module; a test puts a recording link in its place.
//
// Without a current battle process every operation of the program's link
// answers its empty answer and changes nothing.
//
// Main thread only.
#pragma once

#include "battle/floor/floor_objects.h"

#include <cstdint>
#include <optional>
#include <string>

namespace script_api {

struct grid_cell_t {
    int32_t x = 0, z = 0;
};

// The ten numbers of the boss camera after the binding's conversion: the
// mode, then the nine values rounded to single precision, angles in radians.
struct look_boss_t {
    int32_t mode = 0;
    float x, y, z, first, second, third, single, light, seconds;
};

class battle_link_i {
public:
    virtual ~battle_link_i() = default;

    // ---- The floor ----
    virtual int32_t init_floor(int32_t id, int32_t maze, int32_t param, bool flag) = 0;
    virtual bool next_floor(bool a, bool b, bool c) = 0;
    virtual bool accel_hungry() = 0;
    virtual bool snow_floor() = 0;
    virtual bool rain_floor() = 0;
    // The dead time as the battle system stores it; none without a system.
    virtual std::optional<double> dead_time() = 0;

    // ---- Set-up, run and release ----
    [[nodiscard]] virtual bool has_battle() = 0;
    virtual bool initialize(bool flag) = 0;
    // BTL_Initialized's first step: the battle's own finish of the set-up.
    virtual void on_initialized() = 0;
    // Whether the battle's save-disabled byte is set; none without a battle.
    virtual std::optional<bool> save_disabled() = 0;
    virtual bool has_restore() = 0;
    virtual bool restore_data() = 0;
    virtual bool load_stratum(bool flag) = 0;
    virtual bool load_raw_stratum(int32_t room, const std::string& name, bool flag) = 0;
    virtual bool run() = 0;
    virtual void release() = 0;
    virtual bool is_visible() = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool is_active() = 0;
    virtual void set_active(bool active, bool keep) = 0;
    virtual bool disable_save() = 0;
    virtual bool is_finish_asap() = 0;
    virtual bool finish_asap() = 0;
    virtual bool reserve_win_event() = 0;

    // ---- Placement ----
    virtual bool set_player(int32_t leader, grid_cell_t cell, int32_t dir) = 0;
    // The current player's cell; none without a battle or a player.
    virtual std::optional<grid_cell_t> player_cell() = 0;
    virtual int32_t player_dir() = 0;
    // The script cell as given (the battle adds 2 itself).
    virtual int32_t opposite_dir(int32_t x, int32_t z, int32_t race) = 0;
    virtual int32_t room_size_x() = 0;
    virtual int32_t room_size_z() = 0;

    // ---- Populating ----
    virtual int32_t add_any_unit(int32_t race, grid_cell_t cell, int32_t dir, int32_t a5, int32_t a6) = 0;
    virtual bool add_select_item(grid_cell_t cell) = 0;
    virtual bool carry_enemy(int32_t id) = 0;
    virtual bool add_initial_enemy(int32_t mode, int32_t count) = 0;
    virtual bool add_initial_stop() = 0;
    virtual bool add_initial_trap(bool flag) = 0;
    virtual bool add_initial_item() = 0;
    // BTL_AddInitialStopSp with the script's table as read.
    virtual void add_initial_stop_sp(const dunvel::battle::stop_sp_value_t& x) = 0;
    virtual bool reserve_zako() = 0;
    virtual bool reserve_mutant() = 0;
    virtual void added_summons() = 0;
    virtual void preload(int32_t race) = 0;
    // Switches off the drops of the mask (bit n: drop switch n); false without a battle.
    virtual bool cancel_drops(uint32_t mask) = 0;
    virtual int32_t add_reward_item(grid_cell_t cell, int32_t dir, float rate, int32_t level, bool flag) = 0;
    virtual void popup_kotodama(uint32_t id, bool flag) = 0;
    virtual void popup_youkon(int32_t count, bool flag) = 0;
    virtual void store_music_no(int32_t music) = 0;

    // ---- Queries and camera ----
    virtual bool is_stay_enemy() = 0;
    virtual int32_t enemy_count() = 0;
    virtual bool is_stop_the_world() = 0;
    virtual bool look_player(float seconds) = 0;
    virtual bool look_boss(const look_boss_t& args) = 0;
    virtual void on_initialized_floor() = 0;
    virtual void on_change_mp() = 0;

    // ---- Operation guide and key names ----
    virtual bool is_operation_guide() = 0;
    virtual void set_operation_guide(bool show, float a, double time) = 0;
    // The operation-guide text of an entry.
    virtual std::string guide_text(int32_t entry, int32_t device, int32_t style, bool last) = 0;
    // The names of the keys bound to an input action: selector 1 keys, 2
    // buttons, -1 both.
    virtual std::string key_text(int32_t action, int32_t selector) = 0;
};

// The link in use: the program's unless replaced. Returns the previous one
// (null stands for the program's).
battle_link_i* set_battle_link(battle_link_i* link);
[[nodiscard]] battle_link_i& battle_link();

// The operation-guide tables that scripts show over the story scenes; the
// program registers the battle screen's. Without a registration no table is
// shown and every guide text is empty.
class operation_guide_i {
public:
    // Some table is shown (fading in or steady).
    virtual bool shown() = 0;
    // Every shown table starts hiding over `time`; then, when `show`, a new
    // table placed at `ratio` fades in over `time`.
    virtual void set(bool show, float ratio, double time) = 0;
    virtual std::string text(int32_t row, int32_t column, int32_t combine, bool first_only) = 0;
    // One frame of every table: fades, draws, and drops finished tables.
    virtual void draw_all() = 0;

protected:
    ~operation_guide_i() = default;
};
// Registers (null: none) and returns the previous registration.
operation_guide_i* set_operation_guide_tables(operation_guide_i* tables);
[[nodiscard]] operation_guide_i* operation_guide_tables();

// BTL_Initialized's auto save (slot 0, no title, no scene, written); the
// save layer registers it. None: no save is taken.
using battle_auto_save_t = void (*)();
battle_auto_save_t SetBattleAutoSave(battle_auto_save_t save);
[[nodiscard]] battle_auto_save_t BattleAutoSave();

}  // namespace script_api
