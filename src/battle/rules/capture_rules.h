// Capture: an enemy the party weakens can be taken in and join the party as
// a valet. capture_t (kind 11) tries it by chance on a hit enemy and always
// calls one of the party's own valets back; the executor's auto_capture_t
// (battle/exec/rule_executor.h) may take in an enemy that has just fallen.
// The actions only decide and record: the valet's saved record, an outcome
// code in the target's subject, the captured list of the battle-run record
// and the log lines. What the screen makes of them is the presentation's.
//
// Verdict codes:
//    0  captured (always for one of the party's valets)
//    1  failed while the target was in a pinch
//   -1  the target cannot be captured (a player unit, the actor itself, a
//       flagged enemy, no capture row or no valet row)
//   -2  failed while the target was not in a pinch
//   -4  capture is not allowed on this floor
//
// Outcome codes in the subject: 1 captured, kind new to the party; 2
// captured, kind already owned; 3 a party valet called back; 4 taken in by
// the automatic capture.
//
// The capture table's rows are trusted for their shape only: a chance or a
// factor that is not a number counts as 0 (the attempt fails without a
// draw) and a sure attempt of 0 or less counts as 1.
//
// Main thread only.
#pragma once

#include "battle/rules/rule_action.h"
#include "data/unit_table.h"
#include "data/valets.h"
#include "engine/string.h"

#include <cstdint>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

struct capture_candidate_t {
    int32_t valet_id = 0;
    info::captureinf_t capture;  // null: none
    info::unitinf_t valet;       // null: none
};

// Object-like unit: none; a party unit: its own record; an enemy: the
// capture row of its origin record and the valet that row yields.
capture_candidate_t capture_candidate(const unit::unit_t& unit);

// The chance of attempt n (1 for the first) on the row's kind for a target
// with hp of max_hp: the base chance moves from the first chance towards the
// last one over the attempts (the last chance once the party owns the kind);
// at or below the pinch line (configuration 26) the hit points do not
// matter, above it the pinch factor moves linearly to the full-health one.
double capture_chance(const info::captureinf_t& row, int32_t attempt, double hp, double max_hp);

// Whether capture is allowed on the current floor (the plain dungeon mode)
// and whether the floor started quietly.
[[nodiscard]] bool capture_allowed();
[[nodiscard]] bool quiet_start();

// Steps that refuse the target before any count or draw: -1 or -4 as
// above, else 0 (a party valet included).
int32_t capture_refusal(const action_t& action, actor_state_t& target, const capture_candidate_t& candidate);
// The verdict on one target; the attempt counter of an enemy's valet kind
// ("cvalet") grows by one for every call that reaches the chance.
int32_t capture_verdict(const action_t& action, actor_state_t& target, const capture_candidate_t& candidate);

// Kind 11.
class capture_t : public action_t, public has_is_hit_t {
public:
    using action_t::action_t;
    bool is_hit(actor_state_t& target) override;
    bool apply(act::subject_t& subject, actor_state_t& target) override;
    // valet_item_effect (battle/rules/hit_tests.h): capture_verdict asked
    // once per target unit and action; -1 and -4 are answered again each
    // time and never kept.
    int32_t verdict(actor_state_t& target, const capture_candidate_t& candidate);
    // Erases the grab condition from the unit, reporting the change; false
    // only for a null unit.
    bool release_grab(unit::unit_t* unit);
};

// Empties the unit's held conditions without reporting the change.
void clear_conditions(unit::unit_t& unit);

// Joins the valet kind to the party (capped at the player's level while a
// player stands on the floor). A new kind grows the valet roster and enters
// the captured list with the cell of the player's centre (the target's
// without a player); grow_roster_always grows the roster for an owned kind
// too. A null record: the valet could not be made.
struct joined_t {
    data::valet_t* record = nullptr;
    bool created = false;
};
joined_t join_captured(action_t& action, unit::unit_t& target, int32_t valet_id, bool grow_roster_always);

// Writes a valet's level state into its saved record (made when missing):
// 1 stored, -1 the valet's kind does not keep its level (the record keeps
// its values), 0 no such valet.
int32_t store_valet_level(int32_t valet_id, const data::level_state_t& state);

// The log line of a valet entering the floor: mode 1 names the source id
// (text 238) unless it is 0 or 1, mode 2 always names it (text 243); any
// other mode, and mode 1 without a source, give text 88 with the unit alone.
string_t valet_entry_message(const unit::unit_t& unit, int32_t mode, int32_t source_id);

}  // namespace dunvel::battle::logic
