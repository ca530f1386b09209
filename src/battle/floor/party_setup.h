// The player character and the party on the floor: the script call that
// places them, the switch of the active player character, and the hooks
// through which the placement reaches the rule layer, the status window and
// the camp.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
class player_unit_t;
}

namespace dunvel::battle {

// Hooks into the modules beside the placement; a null hook does nothing
// (and answers empty or false).
struct party_hooks_t {
    // The rule layer's change detection for the placed unit: the report of
    // what changed between the two sorted id lists (a shared
    // act::order_list_t that presents it, played when the placement chain
    // reaches it), or null when nothing did. By default the condition
    // listeners' (placed_conditions_changed below).
    std::shared_ptr<void> (*on_conditions_changed)(unit::unit_t& unit, const std::vector<uint32_t>& before,
                                                   const std::vector<uint32_t>& after) = nullptr;
    // The script's status window.
    void (*refresh_status_window)() = nullptr;
    // The camp: whether one is open, and the news of a switched player.
    bool (*camp_exists)() = nullptr;
    void (*notify_switch_player)(int32_t character) = nullptr;
    // The dungeon record's marker byte for the opening presentation.
    uint8_t (*marker_byte)() = nullptr;
};
party_hooks_t set_party_hooks(const party_hooks_t& hooks);
const party_hooks_t& party_hooks();

// The rule work the placement asks for, declared here and defined with the
// rules that do it, so that the floor includes none of their headers.
// A placed leader's held forms, reported by the condition listeners as the
// orders that present them (a shared act::order_list_t; null when nothing
// changed): the default of on_conditions_changed, defined with the
// listeners (battle/events/condition_listeners.cpp).
std::shared_ptr<void> placed_conditions_changed(unit::unit_t& unit, const std::vector<uint32_t>& before,
                                                const std::vector<uint32_t>& after);
// Puts the condition, held by the unit itself, on the unit for `duration`
// turns through the condition rules (battle/rules/condition_rules.cpp);
// whether it was added.
bool put_held_condition(unit::unit_t& unit, int32_t condition, int32_t duration);

// _BTL_SetPlayer with script coordinates (each increased by 2 unless it is 0x80000000).
bool set_player_script(int32_t x, int32_t y, int32_t dir);

struct switch_result_t {
    std::shared_ptr<unit::player_unit_t> unit;
    bool ok = false;
};
// _BTL_SetActivePlayer.
switch_result_t set_active_player(int32_t character);
// BTL_NextActivePlayer and BTL_PrevActivePlayer: the new character, 0 when nothing changed.
int32_t next_active_player();
int32_t prev_active_player();

}  // namespace dunvel::battle
