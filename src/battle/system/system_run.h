// The run face of the battle system object: what keeps a battle going from
// frame to frame above the floor itself. The state the battle main object
// carries over between its lives (`main_state`), the switches the script
// calls set and the battle reads back (`switches`), the holds that keep the
// core alive and how the system was made (`lifetime`), and the battle
// driver the system asks whether it is idle (`driver`).
//
// A face of the battle system object (battle/system/battle_system.h): a
// caller that needs only these records includes this header alone and
// reaches them through the accessors below.
//
// Main thread only.
#pragma once

#include "battle/system/system_turn.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace dunvel::core {
class core_t;
class has_3d_t;
}  // namespace dunvel::core

namespace dunvel::battle {

class system_t;
class main_i;

// What the battle main object carries over between its lives (it ends
// itself every frame and a fresh one takes over); kept by battle_main*.cpp.
struct main_state_t {
    saved_turns_t saved_turns;
    // While not 0 the main object is busy.
    int32_t hold_word = 0;
    // While not 0 the traps of the after-step processing do not act (exits still do).
    int32_t trap_suppression = 0;
    // Set while the battle waits for its own process to come back on top.
    uint8_t process_return = 0;
    // 2 once the script reserved the win event, 1 while enemies remain, 0 none.
    int32_t clear_counter = 0;
    uint8_t first_frame = 1;     // the NPCs have not yet reacted to the player
    uint8_t floor_entry = 1;     // the floor's greeting is still due
    uint8_t initialised = 0;
    uint32_t refresh_stamp = 0;
    double refresh_timer = 0.0;
    std::set<int32_t> exclamations;
    std::weak_ptr<const void> exclamation_block;
    std::set<int32_t> events;
    // The voice candidates of the party's greeting.
    std::vector<uint32_t> party_voices;
    // Something shown that the player's turn lets go.
    std::shared_ptr<void> display_slot;
};

// The switches the script calls set and the battle reads back; kept by
// battle_run.cpp and the script's battle link.
struct switches_t {
    // The drop switches: ordinary and boss kotodama, ordinary and boss
    // youkon, ordinary and boss youriki.
    std::array<uint8_t, 6> drop_switches{1, 1, 1, 1, 1, 1};
    uint8_t save_disabled = 0;  // BTL_DisableSave: the next BTL_Initialized takes no auto save
    uint8_t reserve_zako = 0;
    // The enemy logic's stay word; BTL_IsStayEnemy compares it with 1.
    uint32_t stay_word = 1;
    // Non-zero while the world is stopped.
    uint32_t stop_the_world = 0;
    // The floor in play: weather 0 none, 1 rain, 2 snow, and accelerated hunger.
    int32_t weather = 0;
    uint8_t accel_hunger = 0;
    double dead_time = 0.0;
    // The overlays the floor's environment asks for when it runs.
    struct floor_overlays_t {
        uint8_t alert = 0, anacoustic = 0, rain = 0;
    } floor_overlays;
    uint8_t run_started = 0;
    // Set after a slow script camera move; the next look at the player
    // restores the field's camera.
    uint8_t camera_changed = 0;
    // The light of the boss camera, handed back when the camera returns to the player.
    std::shared_ptr<void> light_holder;
    // The difficulty's flag word as the floor start read it.
    uint32_t reveal_flags = 0;
    // While set the script's save status is not rebuilt.
    uint8_t suppress_status_refresh = 0;
    uint8_t finish_asap = 0;  // BTL_FinishAsSoonAsPossible
    // Set by BTL_ReserveMutant: the next batch of initial enemies may bring a
    // mutant of a kind the player has defeated. Not saved.
    int32_t mutant_reservation = 0;
};

// The holds that keep the core alive and how the system was made.
struct lifetime_t {
    std::shared_ptr<int32_t> initialisation_hold;
    std::shared_ptr<int32_t> second_hold;
    // The floor-entry presentation is still due.
    uint8_t entry_pending = 0;
    uint8_t mp_step = 0;
    std::shared_ptr<void> step_release;  // let go whenever the speed value answers 1.0
    uint8_t construction_flag = 0;
    // The name of the script that made the battle, as a script path.
    string_t creator_script;
};

// ---- The records of a system, for a caller that holds only its address ----
// What the battle main object carries over between its lives.
[[nodiscard]] main_state_t& main_state_of(system_t& system);
// The switches the script calls set.
[[nodiscard]] switches_t& switches_of(system_t& system);
// The holds that keep the core alive.
[[nodiscard]] lifetime_t& lifetime_of(system_t& system);
// The battle driver (the live battle main object), while one runs.
[[nodiscard]] std::weak_ptr<main_i>& driver_of(system_t& system);
// The main object's state, read through a system the caller may not change.
[[nodiscard]] const main_state_t& main_state_of(const system_t& system);

// ---- The system's own calls that a caller without the class makes ----
// The battle driver's idle report; false without a driver.
[[nodiscard]] bool main_idle(system_t& system);
// The main object is alive and runs a repeat command.
[[nodiscard]] bool main_flag(system_t& system);
// The units whose reaction was put off react now (battle/main; only it and
// the modules above it call this).
void run_reactions(system_t& system);
// BTL_Initialized (battle/main; only it and the modules above it call this).
void on_initialized(system_t& system);

// ---- The system as the engine sees it ----
// The engine core the system is: its keep-alive list, boost blockers,
// input state and debug draw (engine/core.h).
[[nodiscard]] core::core_t& core_of(system_t& system);
// The system's 3D layer: its view and its field implement (engine/has_3d.h).
[[nodiscard]] core::has_3d_t& layer_of(system_t& system);
// The battle system a core is; null for any other core.
[[nodiscard]] system_t* battle_system_of(core::core_t* core);

}  // namespace dunvel::battle
