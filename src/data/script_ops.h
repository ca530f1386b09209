// The data operations the script side calls: resets of the party's levels
// and of the run, the test status, valets, shortcuts, the storage settings
// the scripts provide, and the two readers the battle restore uses on its
// document. Every operation that changes a section flags it stale, so the
// next save re-encodes it.
//
// Main thread only.
#pragma once

#include "klib/kdl_node.h"

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <utility>

namespace dunvel::data {

// ---- Status and run ------------------------------------------------------------

// Keeps the best experience of the player and every valet in "bexp", erases
// the valets that store their level, drops the status record and empties the
// active valets. A full reset puts the player and every valet back to level
// 1; a partial one gives each the best experience it ever had (under the
// player's level cap). True.
bool reset_status(bool full);

// A new run: fresh seed words in integer variables 8 to 11 from a generator
// of the process (seeded once), the run memo emptied, the dungeon and
// battle-run records destroyed (made again on next use). True.
bool reset_game_session();

// Test levels and values, from the script's numbers in order: a1 the
// player's level, a2 the HP as a share of the maximum, a3 MP, a4 the status
// float, a5 and a6 unused, a7 satiety, a8 every valet's level and a9 the
// valets' HP share (1 or more: full). With fewer than nine numbers the valets
// are left alone; missing numbers read as 0.
void test_status(std::span<const double> args);

[[nodiscard]] bool is_party_member(int32_t id);
// {id, true} when a record was made for the id; {id, false} when the valet
// already had one; {0, false} for id 0 or an id without a unit row.
std::pair<int32_t, bool> add_valet(int32_t id);
void reset_active_valets();
// Shortcut slot 0 to 9 := value; another slot is refused (false, logged).
bool set_shortcut(int32_t slot, int64_t value);

// The battle rules' memo of the run, keyed by a pair of integers; emptied by
// a new run and by the new-game reset.
struct int_pair_hash {
    size_t operator()(const std::pair<int32_t, int32_t>& k) const noexcept {
        const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(k.first)) << 32) | static_cast<uint32_t>(k.second);
        return std::hash<uint64_t>{}(v);
    }
};
using run_memo_t = std::unordered_map<std::pair<int32_t, int32_t>, int64_t, int_pair_hash>;
run_memo_t& run_memo();

// ---- Storage settings ---------------------------------------------------------------

// What the script function "DAT_GetStorageSettings" answers: size per
// expansion, largest size and base size (the storage's limit at a reset);
// valid once an answer was read.
struct storage_settings_t {
    int32_t first = 0;
    int32_t second = 0;
    int32_t third = 0;
    uint8_t valid = 0;
    friend bool operator==(const storage_settings_t&, const storage_settings_t&) = default;
};
// The cached settings, asked of the script side once after each new-game
// reset while a script host is up. The answer is taken only when it holds
// three numbers (the third result first); otherwise the copy stays as it was,
// and the question is not asked again until the next reset.
storage_settings_t script_storage_settings();
// Flags the settings for asking again (the new-game reset does).
void request_storage_settings();
// The copy back to zeros, not valid, and flagged for asking: for tests that
// stand in for the script side.
void forget_storage_settings();
// Joins the new-game reset (settings asked again, run memo emptied); the
// item containers read their settings here unless a test puts its own source
// in. Safe to call again.
void register_script_storage_settings();

// ---- Battle restore readers --------------------------------------------------------

// The 16 bytes under "seeds" of a map node into dest; false (dest untouched)
// unless the value is a binary of exactly 16 bytes.
[[nodiscard]] bool restore_unit_list(std::array<uint8_t, 16>& dest, const kdl::node_t& map);
// The value under key as a signed 64-bit integer: any number, or a text that
// is a decimal integer; false (dest untouched) when the key is absent or the
// value is neither.
[[nodiscard]] bool restore_unit_entry(int64_t& dest, const kdl::node_t& map, const char* key);

}  // namespace dunvel::data
