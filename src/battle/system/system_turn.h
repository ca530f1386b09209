// The turn face of the battle system object: the turn counters and flags,
// the player's upkeep, the floor time stages, the queues of actions and
// skills waiting to run, the command serial every rule and record of a
// command is stamped with, the general words of the save, and the one
// conversion of a real to an integer the rules' arithmetic uses. The system
// object holds one of each record (`turn`, `upkeep`, `stages`, `queues`,
// `general`, `main_state.saved_turns`) under the same names it gives them
// (`system_t::turn_state_t` and so on).
//
// A face of the battle system object (battle/system/battle_system.h): a
// caller that needs only these records includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/pending_trigger.h"
#include "data/skill_tables.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace dunvel::battle {

// The command serial, as the battle's records read it; the rules step it
// through logic::command_serial.
uint64_t& command_serial();

// The one conversion of a real to a 32-bit integer in battle code:
// truncation toward zero; not a number or out of range gives 0x80000000.
int32_t to_int32(double value);

// The turn counters as the after-step processing last saved them.
struct saved_turns_t {
    int32_t player = 0;
    int32_t enemy = 0;
};

// The turn counters and flags; moved on by the command step and the
// after-step processing, saved "turn".
struct turn_state_t {
    uint32_t turn6 = 0, turn7 = 0;
    uint32_t player = 1, extra = 0, enemy = 1, time_stop = 0;
    uint8_t flag3 = 1, flag4 = 1;
    // The player's turn has started (controller resets, upkeep, the NPC
    // turn-start flags); the battle main object starts it once per
    // command and a command step clears it. Saved with the turn.
    uint8_t started = 0;
};

// The player's upkeep at the turn ends (turn_ends.cpp); not saved.
struct upkeep_t {
    // The hunger the player's upkeeps gathered toward the next point of
    // satiety; the floor lies past the dungeon's floor limit; the battle's
    // option bytes.
    int32_t hunger_accumulator = 0;
    uint8_t past_limit = 0;
    std::array<uint8_t, 2> option_bytes{0, 0};
};

class presentation_t;
class system_t;
struct floor_record_t;

// The floor time stages and the counters they follow (floor_stages.cpp).
// Keeps the sibling records it reads: the turn counters it follows, the
// floor's record (floors of kind 2 have no stages) and the presentation a
// new stage shows itself through.
class stages_t {
public:
    stages_t(const turn_state_t& turn, const floor_record_t& floor_record, presentation_t& presentation)
        : turn_(turn), floor_record_(floor_record), presentation_(presentation) {}
    stages_t(const stages_t&) = delete;
    stages_t& operator=(const stages_t&) = delete;

    // Moves the floor on through its time stages: configuration 53 gives the
    // number of stages, 54 + 3i the turn at which stage i begins. Run by the
    // battle main object whenever the turn counter moved and, quietly (no
    // log line), after a restore. Floors of kind 2 have no stages.
    void check_floor_time(bool quiet);
    // Enters stage i of n: the log line (unless quiet), the miasma overlay,
    // the current stage and the final-stage byte.
    void announce_floor_time_stage(int32_t stage, int32_t count, bool quiet);
    // The battle main object's check once per turn: the extra turn becomes
    // the stamp and the stages are checked.
    void scheduled_turn_check();

    // The elapsed turn at which the last stage began, the next stage's
    // turn (0 not computed, 0x7FFFFFFF none left) and index.
    int32_t milestone_passed = 0, milestone_next = 0, milestone_index = 0;
    // The extra turn counter as the floor time stages last saw it.
    int32_t turn_snapshot = 0;
    uint32_t scheduled_turn_stamp = 0;
    // The stage the floor's time has reached is the last one.
    uint8_t final_stage = 0;
    // The scale stage of the floor (-1 none).
    int32_t scale_stage = -1;

private:
    const turn_state_t& turn_;
    const floor_record_t& floor_record_;
    presentation_t& presentation_;
};

// The general words the battle save keeps in its "general" list (the
// follow-up pair of turn and unit among them), and the driver's turn flag.
struct general_t {
    int32_t general1 = -1, general2 = 0, general3 = 0, general4 = 0;
    uint8_t general6 = 0, general7 = 0;
    uint8_t driver_turn_flag = 1;
};

// A queued skill of the direct and idle queues.
struct queued_action_t {
    info::skillinf_t skill;
    int32_t first = 0;
    int32_t second = 0;
};

// Skills queued to follow a command: the player's, the NPCs' (with the
// unit id), and the delayed ones as a heap with the smallest key on top.
struct follow_up_t {
    info::skillinf_t skill;
    uint8_t first = 0;
    int32_t unit_id = 0;
};

struct delayed_skill_t {
    info::skillinf_t skill;
    int32_t value = 0;
    int32_t unit_id = -1;
    uint32_t key = 0;
    uint8_t flag = 0;
};

// The actions waiting to run: filled by the rules, the script and the
// input, drained by the battle main object and the command step.
struct queues_t {
    // The direct and idle queues of skills.
    std::deque<queued_action_t> direct_actions;
    std::deque<queued_action_t> idle_actions;
    // Units defeated by attacks and waiting for their defeat handling, made
    // on first use; saved "hi".
    std::unique_ptr<std::deque<int32_t>> knocked_out;
    std::deque<follow_up_t> player_follow_ups;
    std::deque<follow_up_t> npc_follow_ups;
    // Ids of NPCs waiting for a turn of their own, made on demand by the
    // rules and dropped once the NPC phases have served it.
    std::unique_ptr<std::deque<int32_t>> waiting_turns;
    std::vector<std::unique_ptr<delayed_skill_t>> delayed_skills;
    // Filled by the action executor, run and discarded by the command step.
    std::deque<std::unique_ptr<logic::pending_trigger_t>> pending_triggers;
    // The request the command step's phases are serving, while active: an
    // NPC's skill choice then considers the request's skill alone.
    std::shared_ptr<logic::pending_trigger_t> current_trigger;
    uint8_t current_trigger_active = 0;
};

// ---- The turn records of a system, for a caller that holds only its address ----
// The turn counters and flags.
[[nodiscard]] turn_state_t& turn_of(system_t& system);
// The player's upkeep at the turn ends.
[[nodiscard]] upkeep_t& upkeep_of(system_t& system);
// The actions and skills waiting to run.
[[nodiscard]] queues_t& queues_of(system_t& system);
// The general words of the save.
[[nodiscard]] general_t& general_of(system_t& system);
// The floor time stages.
[[nodiscard]] stages_t& stages_of(system_t& system);
// The turn counters, read through a system the caller may not change.
[[nodiscard]] const turn_state_t& turn_of(const system_t& system);

}  // namespace dunvel::battle
