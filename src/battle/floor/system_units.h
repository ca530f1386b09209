// The units face of the battle system object: the party chain's keys, the
// player as the floor-entry presentation shows it, and the shared count of
// the summon list the party bonuses depend on.
//
// A face of the battle system object (battle/floor/battle_system.h): a
// caller that needs only these records includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/floor/system_services.h"

#include <cstdint>

namespace dunvel::battle {

// Where a party member stands in the party chain: keys with a clear flag
// come before keys with a set flag, each group by number.
struct party_key_t {
    uint32_t number = 0;
    uint8_t flag = 0;
    friend bool operator==(const party_key_t&, const party_key_t&) = default;
    friend bool operator<(const party_key_t& a, const party_key_t& b) {
        if (a.flag != b.flag) return a.flag < b.flag;
        return a.number < b.number;
    }
};

// What the floor-entry presentation shows of the player: the raw values
// (the snapshot clamps them) and the maxima.
struct entry_player_t {
    int32_t info_id = 0;
    int32_t level = 0;
    hud_values_t maxima;  // HP maximum, MP cap, satiety cap, TP of the skill holder
    hud_values_t values;  // HP, MP and satiety of the status record, TP
};

// The current-value copy of the HUD snapshot: HP 0 below 1 and at most the
// maximum; MP, satiety and TP clamped into [0, maximum].
hud_values_t hud_current(const entry_player_t& player);

// The shared record of the party bonuses that depend on the number of
// entries of the global summon list without the exclusion flag.
struct count_record_t {
    int32_t count = 0;
};
// The process-wide generation of the summon list; whoever changes the list bumps it.
uint32_t& summon_generation();
// Counts the summon list's entries whose exclusion flag is clear; by default
// the valet roster's count (rules/summon_actions.h). None: 0.
using summon_count_fn = int32_t (*)();
summon_count_fn set_summon_counter(summon_count_fn fn);
// Forgets the process-wide caches of the scaled values and the shared count
// record, so that the next floor reads the configuration again.
void reset_query_caches();

}  // namespace dunvel::battle
