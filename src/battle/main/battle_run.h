// The floor once it is set up: running it (the caption, the overlays and the
// driving wait that makes the battle main object on the first frame with a
// player) until it hands control back to the story, the floor-start reveal, the script camera on the player and on
// the bosses, the MP display, the direction toward the player and the
// refresh of the script's save status.
//
// The first-run flag and the pending status refresh are process-wide; tests
// reset them with reset_run_state.
//
// Main thread only.
#pragma once

#include "battle/system/system_services.h"

#include <cstdint>

namespace dunvel::battle {

class system_t;

// _BTL_Run: without a battle process false. Brings the process to the top of
// the process stack; the first run of the program's life also switches the
// battle on (active, not forced, updating) and re-arms the core's stepping;
// then runs the floor. True.
bool run();
// Finishes the set-up, re-arms the input cursor and opens the floor: with a
// player unit the caption (3.0 s), the floor's overlays, the radar type from
// integer variable 5 and the driving wait that makes the main object; without
// one only a driving wait without a function. Sets the run-started byte and
// watches the floor for its end (hand_back, below).
void run_battle(system_t& system);
// The end of a run: once the battle has a result, its main object has gone
// and its presentation has played out, the battle process is stopped (update
// switched off) and the story's topmost script process comes back on top,
// where the script that ran the floor goes on and reads the result. Nothing
// without a battle process.
void hand_back();

// BTL_OnInitializedFloor: the difficulty record's flag word becomes the
// dungeon record's reveal flags; the bag's passes under the player's passive
// 110 (floor_start_item_passes); then the floor-start reveal by the second
// byte of those flags: bit 0 the whole radar map, bits 2, 3 and 1 mark traps,
// items and visible units. Nothing without a battle system.
void on_initialized_floor();
// The bag at a floor's start, unless the per-floor flag word has 0x400. For
// every passive-110 row of the current player (its source an item kind, its
// target id another kind, its two reals an amount and a maximum): first each
// bag item of the source kind becomes the target kind, with level 0, by a
// chance of its level in hundredths (0 for equipment; none when the target
// kind is unknown; an identified item is named in the battle log, the first
// with a sound); then, in a second walk, each goods item of the source kind
// grows to passive_item_level. True when an item changed kind.
bool floor_start_item_passes(system_t& system);
// level + amount, but at most the maximum and, below it, at least 1.
float passive_item_level(float level, float amount, float maximum);
// A restored floor takes its reveal flags back from the dungeon record (and
// with bit 0 of their second byte the whole radar map is revealed again).
void apply_reveal_flags(system_t& system);
// The set of ids the reveal marks for the byte (exposed for tests).
std::set<int32_t> floor_start_marks(system_t& system, uint8_t reveal);

// The camera back on the current player over `seconds` (0 while the skip
// input is held); true when there is a current player.
bool look_player(system_t& system, double seconds);
// The camera on the player (mode 0) or the floor's living bosses; the
// arguments as the script call gives them after its conversion (angles in
// radians, NaN leaves a value out). False in boss mode without a boss.
struct look_boss_args_t {
    int32_t mode = 0;
    float x, y, z;          // offset (bosses) or world point (player)
    float first, second;    // camera values, radians
    float third;            // third camera value, also the light's range base
    float single;           // the single camera value, radians
    float light;            // light level
    float seconds;
};
bool look_boss(system_t& system, const look_boss_args_t& args);
// The MP display: the status record's MP limited to integer variable 14 and
// at least 0, with the limit. Nothing without a current player.
void on_change_mp(system_t& system);
// The direction (0 to 7, 0 toward grid -z, clockwise) from script cell (x, z)
// toward the current player; -1 on the player's centre, 4 without a player.
// A coordinate of 0x80000000 is no coordinate.
int32_t opposite_dir(system_t& system, int32_t x, int32_t z, int32_t race);
// The rounding of an angle (radians, NaN: -1) into one of eight directions,
// half to even.
int32_t direction_of_angle(float angle);

// _BTL_CarryEnemy: the selected item (a copy of the whole record) goes to the
// front of enemy `id`'s carried items and the selection is cleared. A boss
// carries any number of items, any other enemy one at most; false without
// such an enemy or without a selection.
bool carry_enemy(system_t& system, int32_t id);

// The script's save status: not now, only marks the refresh pending; now,
// has the saver rebuild it (unless the battle suppresses refreshes) and
// clears the mark.
void refresh_status_window(bool now, bool update_save_flags, bool with_location);
using status_saver_fn = void (*)(bool with_location, bool update_save_flags);
status_saver_fn set_status_saver(status_saver_fn saver);
[[nodiscard]] bool status_refresh_pending();
// Set when the battle puts an auto save off; BTL_Initialized clears it.
uint8_t& auto_save_pending();
[[nodiscard]] bool first_run_done();
void reset_run_state();

}  // namespace dunvel::battle
