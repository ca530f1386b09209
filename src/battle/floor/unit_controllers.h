// The unit controllers: the memory the rules keep about a unit between
// commands. The player's units have a pc_t, NPCs (enemies and valets) an
// ai_t, any other unit a plain log_t, the base of both. A controller holds
// the unit's recent path, its random streams, the turn flags the command
// step reads, the NPC commands' state, and an enemy's two step reactions.
//
// Saved records: a pc_t is saved under "pc" as a list of 11 items, an ai_t
// under "ai" as a list of 50 (a plain log_t is not saved); the first item is
// the version 1. Reading tolerates records that end early (the rest keeps its
// defaults) and items of the wrong kind (that field keeps its default); a
// version other than 1 gives a controller of defaults only. A restored
// ai_t's streams are advanced by a count taken from the elapsed-time clock,
// so that a reloaded battle does not repeat the draws of the saved one; a
// restored player's floor-object contact starts at 0 and an NPC's at +-2, so
// that the first check after loading reports a change.
//
// Restoring is registered: until register_controller_maker runs (the rules
// do it), a saved unit comes back without controllers.
//
// Main thread only.
#pragma once

#include "data/skill_tables.h"
#include "engine/noncopyable.h"
#include "engine/xorshift.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace kdl {
class node_t;
class node_list_t;
class writer_t;
}  // namespace kdl

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::logic {

// A state for a stream whose saved state is missing or unreadable.
inline constexpr uint64_t kFallbackStreamState = uint64_t{0x0139408Du} << 32;

// The plain controller, made on first use for a unit that is neither the
// player nor an NPC; the base of the other two.
class log_t : noncopyable {
public:
    log_t() = default;
    virtual ~log_t();
    // Writes the controller's saved values into the list its unit opened
    // (nothing for a plain controller).
    virtual void save(::kdl::writer_t& list) const;
    // A new command of the unit begins.
    virtual void reset();

    // Set each time the cell-entry bookkeeping records a cell in `trail`; a
    // party member that changed cells this step lets nobody pass through it.
    bool trail_changed = false;
    // Set by the player's upkeep and every NPC turn end; the first pass sees false.
    bool turn_passed = false;
    // The passive-28 phase: the turn advance sets it to the unit's verdict
    // when it was 0, else to 0; unit_t::keep_latch answers it.
    int32_t rest = 0;
    // At a cell entry in this player turn the trail restarts instead of growing.
    int32_t trail_reset_turn = -1;
    int32_t trail_reset_at = -32768;
    // The cells the unit entered, newest first, at most 8; -1 no cell.
    std::deque<int32_t> trail;
    // The unit's persistent generator, made on first use from its seed.
    std::shared_ptr<Xorshift::xorshift_t<64>> own_rng;
    // The passive-79 floor-object contact: 1 in contact, -1 not, 0 never
    // checked; passives of kind 79 apply only while it is positive.
    int32_t object_contact = 0;
    // The turn counter when the unit last acted or was put in place. Not saved.
    uint32_t last_acted_turn = 0;
};

// What the player's markers last showed and what its view keeps hidden:
// the blind state (0 none, 1 blind, 2 seeing), the ids last marked, the
// hide token of every object out of sight (an object's fade lasts while its
// token lives), the enemies seen to leave sight (each may be exclaimed when
// it comes back) and the exclamation setting as read once for the battle
// (-1 not yet read). Not saved: a loaded floor starts with a fresh view.
struct scope_tracker_t {
    int32_t blind_mode = 0;
    std::set<uint32_t> marked;
    std::map<uint32_t, std::shared_ptr<void>> hide_tokens;
    std::multiset<uint32_t> unseen;
    int8_t exclamation = -1;
};

// The player's controller.
class pc_t : public log_t {
public:
    pc_t() = default;
    void save(::kdl::writer_t& list) const override;

    // Handed to the player's actor by its actor_call.
    std::shared_ptr<void> attachment;
    // The view holder: the sight value the player's view of its surroundings
    // was built for; empty while it sees a room.
    std::shared_ptr<int32_t> view_record;
    scope_tracker_t tracker;
    // The passive-27 phase: the player's turn repeats; unit_t::take_repeat answers it.
    bool quick_phase = false;
    int32_t noticed_count = 0;
    std::set<int32_t> noticed;
    // The exit cell through which the unit last left a room.
    int32_t last_exit_cell = -1;
    // The current command: the record used (null for a move) and its kind id.
    bool command_flag = false;
    // Whether the player's last command reached a target.
    bool had_targets = false;
    info::skillinf_t command_use;
    int32_t command_kind = 0;
    // Ids of the uncovered traps the player stood on when it warped; made on first use.
    std::unique_ptr<std::set<int32_t>> seen_traps;
};

class ai_t;

// The random pick of a unit kind from the unit's passive-84 ranges.
struct unit_type_pick_t {
    unit_type_pick_t() = default;
    // Seeds from the unit and draws one candidate (none: id 0, no draw).
    explicit unit_type_pick_t(const unit::unit_t& unit);
    uint64_t state = kFallbackStreamState;
    int32_t id = 0;
};

// One step reaction of an enemy: a roll per enemy turn that may pick a unit
// to step beside (side step) or away from (back step).
class bs_step_t : noncopyable {
public:
    struct data_t : noncopyable {
        virtual ~data_t();
        [[nodiscard]] virtual bool applies(const unit::unit_t& self, const unit::unit_t& target) = 0;
        // 1 react to the unit, 0 react to nobody, anything else: no.
        virtual int32_t verdict(const unit::unit_t& self, const unit::unit_t& target) = 0;

        // One roll per enemy turn on the stream of the key; a success stores
        // the chosen unit. A failed attempt leaves the stream as it was.
        void roll(const unit::unit_t& self, const unit::unit_t& target, int32_t random_key);
        // The target itself, the first party unit in chain order that the
        // verdict accepts, or none.
        std::shared_ptr<unit::unit_t> choose(const unit::unit_t& self, const unit::unit_t& target);

        int32_t turn = -1;
        std::weak_ptr<unit::unit_t> target;
        double rate = 0.0;
        bool fresh = false;
    };

    bs_step_t(int32_t random_key, int32_t passive) : random_key(random_key), passive(passive) {}
    virtual ~bs_step_t();
    virtual std::unique_ptr<data_t> make_data(const unit::unit_t& unit, int32_t passive) const = 0;

    // Builds the data when the unit holds the passive; clears dirty.
    void refresh(const unit::unit_t& unit);
    // The stored target (empty when gone); dropped, fresh cleared.
    std::shared_ptr<unit::unit_t> take();
    // A fresh target survives one more command; an older one is dropped.
    void age();

    bool dirty = true;
    std::unique_ptr<data_t> data;
    int32_t random_key;
    int32_t passive;
};

class side_step_t : public bs_step_t {
public:
    struct data_t : bs_step_t::data_t {
        bool applies(const unit::unit_t& self, const unit::unit_t& target) override;
        int32_t verdict(const unit::unit_t& self, const unit::unit_t& target) override;
    };
    side_step_t() : bs_step_t(1, 157) {}
    std::unique_ptr<bs_step_t::data_t> make_data(const unit::unit_t& unit, int32_t passive) const override;
};

class back_step_t : public bs_step_t {
public:
    struct data_t : bs_step_t::data_t {
        bool applies(const unit::unit_t& self, const unit::unit_t& target) override;
        int32_t verdict(const unit::unit_t& self, const unit::unit_t& target) override;
        // Ids that make a target never backed away from.
        std::vector<int32_t> blockers;
        bool scan_pending = false;
    };
    back_step_t() : bs_step_t(0, 158) {}
    std::unique_ptr<bs_step_t::data_t> make_data(const unit::unit_t& unit, int32_t passive) const override;
};

// An NPC's controller.
class ai_t : public log_t {
public:
    // Defaults only: the streams at the fallback state (a restore starts here).
    ai_t();
    // From the unit: the four streams are its seed advanced 0, 1, 2 and 3 steps.
    explicit ai_t(const unit::unit_t& unit);
    ~ai_t() override;
    void save(::kdl::writer_t& list) const override;
    void reset() override;

    struct special_lists_t {
        std::vector<int32_t> first;
        std::vector<int32_t> second;
    };
    struct pending_pair_t {
        int32_t first = 0;
        int32_t second = 0;
        std::shared_ptr<void> record;
    };

    std::deque<int32_t> exit_memory;  // newest first, at most 5
    int32_t goal = -1;
    Xorshift::xorshift_t<64> rng{kFallbackStreamState};
    Xorshift::xorshift_t<64> target_rng{kFallbackStreamState};
    Xorshift::xorshift_t<64> action_rng{kFallbackStreamState};
    Xorshift::xorshift_t<64> skill_rng{kFallbackStreamState};
    std::unique_ptr<Xorshift::xorshift_t<64>> attack_rng;
    // The NPC has acted in the running step.
    bool acted = false;
    bool passed = false;
    bool moved = false;
    bool newcomer = false;
    bool woken = false;
    bool has_stolen = false;
    bool hugged = false;
    bool summoned = false;
    int32_t awareness = 0;
    int32_t last_skill = 0;
    // The memory record of NPCs that remember (passive 51).
    std::unique_ptr<special_lists_t> special_lists;
    int32_t route_steps = 0;
    int32_t pursuit = 0;
    int32_t wander = 0;
    int32_t retreat = 0;
    // Hits taken with damage (stops at 0x7FFFFFFF); a call for help resets it.
    int32_t hits_taken = 0;
    // The knock-out level of a protected NPC: 0 standing, else one more than
    // the level of the NPC that knocked it out (1 for any other dealer). Not saved.
    int32_t split_depth = 0;
    std::unique_ptr<unit_type_pick_t> type_pick;
    // Set from configuration 174 when the NPC is grabbed; counted down per turn.
    int32_t hug_turns = 0;
    int32_t anchor_cell = 0;
    // The gather counter of the combining NPCs (-1: gathers no more) and
    // the turn in which it last rose.
    int32_t combine_id = 0;
    int32_t combine_turn = 0;
    // What the NPC adds to a merge's chance. Not saved.
    int32_t merge_value = 0;
    int32_t warp_counter_a = 0;
    int32_t warp_counter_b = 0;
    int32_t trap_serial = 0;
    int32_t summon_serial = 0;
    int32_t valet_state = 0;
    // Set by the hide orders, cleared by the show orders.
    bool hidden = false;
    std::deque<int32_t> visit_list;
    bool skill_filter_on = false;
    std::set<int32_t> skill_filter;
    // The type words of the units that damaged it, ORed together.
    uint32_t attacked_by = 0;
    std::map<int32_t, int32_t> heard_units;
    pending_pair_t pending_pair;
    side_step_t side_step;
    back_step_t back_step;
    int32_t last_back_step = 0;
    int32_t held_turn = -2;
    int32_t held_direction = -1;

    // Not saved: the cells the NPC plans to move through, the enemy turn in
    // which a hidden NPC last had a target within reach, a valet whose
    // conditions last one turn less, a charmed NPC, and the plan the NPC
    // follows (dropped when it falls asleep).
    std::vector<int32_t> planned_cells;
    // Not saved: the conditional passives' state. Whether passive 122 rolls
    // for NPCs of the party's side [0] and of the others [1], each roll's
    // decision by the row's id, and the id set the evaluations fill.
    std::array<uint8_t, 2> passive_allow{0, 0};
    std::map<int32_t, bool> passive_decisions;
    std::set<int32_t> passive_ids;
    bool passive_ids_in_use = false;
    uint32_t last_seen_turn = 0;
    bool shortened_conditions = false;
    bool charmed = false;
    std::shared_ptr<void> current_plan;
};

// The saved records, appended to a list the unit writer opened.
void write_pc_record(const pc_t& pc, ::kdl::writer_t& list);
void write_ai_record(const ai_t& ai, ::kdl::writer_t& list);
void write_int_list_or_nil(const std::vector<int32_t>& values, ::kdl::writer_t& list);
// The restoring constructors: a controller from the list of its saved record.
std::shared_ptr<pc_t> restore_pc(const ::kdl::node_t& record);
std::shared_ptr<ai_t> restore_ai(const ::kdl::node_t& record);

// Reads the element at the cursor as a truth value (a true or false tag, or
// an integer of up to 4 bytes) and moves past it; an exhausted list leaves the
// cursor and gives the default, an element that is no truth value the default.
bool kdl_read_bool_or(const ::kdl::node_t*& cursor, const ::kdl::node_t* end, bool fallback);

// The clock of the reload advance (seconds); tests inject their own. Null
// puts back the program's elapsed-time clock.
using controller_clock_fn = double (*)();
controller_clock_fn set_controller_clock(controller_clock_fn clock);

struct restored_controllers_t {
    std::shared_ptr<pc_t> pc;
    std::shared_ptr<ai_t> ai;
};

// The controllers of a saved unit from the values of its "pc" and "ai" keys
// (null when absent), by the maker in place (none: empty).
restored_controllers_t restore_controller(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value);

using controller_maker_fn = restored_controllers_t (*)(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value);
// Puts another maker in (null: none); answers the previous one. By default
// the rules' own, make_saved_controllers.
controller_maker_fn set_controller_maker(controller_maker_fn maker);
// The rules' maker: restore_pc and restore_ai of the list values.
restored_controllers_t make_saved_controllers(const ::kdl::node_t* pc_value, const ::kdl::node_t* ai_value);

}  // namespace dunvel::battle::logic
