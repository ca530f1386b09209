// The units face of the battle system object: the party (who is in it, in
// which order, how the player and the valets enter the floor and which of
// them still live), the spawner that brings enemies onto the floor, the
// party chain's keys, the player as the floor-entry presentation shows it,
// and the shared count of the summon list the party bonuses depend on.
//
// The party and the spawner are records of the system object (`party`,
// `spawner`); each keeps a reference to the system it belongs to, since
// placing a unit reads the floor, the generators and the screen. A caller
// that needs only these records includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/floor/distributer.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "battle/system/unit_map.h"
#include "data/unit_table.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace dunvel::battle {

class system_t;
namespace unit {
class player_unit_t;
class valet_unit_t;
class enemy_unit_t;
struct unit_init_t;
}  // namespace unit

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

// A unit just made, with the presentation chain of its actor.
struct spawn_t {
    std::shared_ptr<unit::unit_t> unit;
    order_chain_t chain;
};

// What placing the player made: the valets (by valet id) and the player's entry.
struct set_player_result_t {
    bool ok = false;
    std::map<int32_t, spawn_t> valets;
    order_chain_t chain;
};

// The leader and the record of a valet about to enter the floor.
struct valet_entry_t {
    std::shared_ptr<unit::player_unit_t> leader;
    info::unitinf_t record;
};

// Who is in the party and in which order; kept by the party set-up, the
// valet entry and the restore, walked by every rule that visits the party.
class party_t {
public:
    explicit party_t(system_t& system) : system_(system) {}
    party_t(const party_t&) = delete;
    party_t& operator=(const party_t&) = delete;

    // The current player unit as last found (current_player_unit).
    std::weak_ptr<unit::player_unit_t> current_player;
    // The party in following order; walked under chain_guard, and only a
    // walk that starts with the guard at 0 drops expired entries.
    std::map<party_key_t, std::weak_ptr<unit::unit_t>> chain;
    int32_t chain_guard = 0;
    std::map<int32_t, party_key_t> positions;                 // unit id -> its key in the chain
    std::map<int32_t, std::weak_ptr<unit::unit_t>> members;   // unit id -> party member
    std::map<int32_t, std::weak_ptr<unit::unit_t>> by_valet;  // companion number -> party member
    // The party in joining order (party-side enemies too); searched from the
    // back for a living member.
    std::vector<std::weak_ptr<unit::unit_t>> list;
    // The player's cell after set_player (-1 outside the grid).
    int32_t player_cell = -1;
    // The player's room as last remembered; -1 after a warp onto the own cell.
    int32_t player_room = -1;
    // Made anew by a restore; read by the rules.
    std::unique_ptr<std::set<int32_t>> reaction_holder;
    // Units reacting during the current step, by id.
    std::unordered_map<int32_t, std::weak_ptr<unit::unit_t>> reacting_units;

    // Enters a party member into the party chain, positions and member maps
    // under its key; a key already taken gives way to {greatest number + 1,
    // that entry's flag}. Answers the key the member got; a member already in
    // the chain keeps its key. A valet id of 0 leaves the member out of the
    // valet map.
    party_key_t register_unit(const std::shared_ptr<unit::unit_t>& unit, party_key_t key, int32_t valet_id);
    // Calls fn(unit) for every live party member in chain order until fn
    // answers false; answers whether fn stopped the walk. Only the outermost
    // walk drops expired entries, so a walk started from inside fn never
    // loses the entry the outer walk stands on.
    template <class Fn> bool visit_party_chain(Fn&& fn);

    // The current player unit: the cached one while it lives on, else the
    // first player unit of the unit map (which is then cached).
    [[nodiscard]] std::shared_ptr<unit::player_unit_t> current_player_unit();
    // A player unit exists (the cached one lives, or the unit map has one).
    [[nodiscard]] bool has_player();
    // The party chain's walks, each under the chain guard: the member the
    // given one follows (the current player before the first member), the
    // member that follows it, and the first member; with alive_only only
    // living members count.
    std::shared_ptr<unit::unit_t> chain_previous(const unit::unit_t& member, bool alive_only);
    std::shared_ptr<unit::unit_t> chain_next(const unit::unit_t& member, bool alive_only);
    std::shared_ptr<unit::unit_t> chain_head(bool alive_only);

    // ---- Player and party (party_setup.cpp) ----
    // Places the player character (an unset coordinate takes the centre of a
    // room chosen from the next output of the placement generator, which is
    // not stored; the grid centre without rooms) and brings in the active
    // valets; runs the opening presentation once per instance.
    set_player_result_t set_player(int32_t character, horizontal_t<int> point, int32_t dir, bool opening);
    // A new player unit for the character in place of the current one
    // (modes 0 and 1 enter behind a wait); empty when it cannot be made.
    spawn_t place_party(int32_t character, horizontal_t<int> point, int32_t dir, int32_t mode);
    void finish_party_setup(const order_chain_t& chain, const std::map<int32_t, spawn_t>& valets);
    void refresh_unit_conditions(unit::unit_t& unit, const order_chain_t& chain, bool as_player);
    // Enters a valet into the party structures under its key, then renumbers
    // the chain so that the keys strictly increase in chain order.
    void add_party_member(const std::shared_ptr<unit::unit_t>& valet);
    order_chain_t make_player_actor_order(const unit::unit_t& unit);
    // A party-side enemy's floor routine, as it joins the party list (placed
    // or restored): its "READY" motion may lengthen the spawner's longest.
    void note_party_member(const unit::unit_t& unit);

    // ---- Valets entering the floor (valet_entry.cpp) ----
    // The leader and the valet's record; empty when the valet is already on
    // the floor, there is no player or no such record.
    valet_entry_t valet_entry(int32_t valet_id);
    bool can_add_valet(int32_t valet_id) { return static_cast<bool>(valet_entry(valet_id).record); }
    // Brings a valet in beside the leader (see valet_entry.cpp).
    spawn_t add_valet_unit(int32_t valet_id, int32_t entry_value, bool joining, const std::shared_ptr<void>& completion,
                           const horizontal_t<int>* target, const std::shared_ptr<const void>& panel_completion,
                           const horizontal_t<int>* cell, int32_t keep_hp);
    std::shared_ptr<unit::valet_unit_t> make_valet_unit(const unit::unit_init_t& init);

    // ---- Unit map queries (unit_queries.cpp) ----
    // Whether the party member of that valet id exists (alive_only: lives); id 0: false.
    bool unit_exists(int32_t valet_id, bool alive_only);
    std::shared_ptr<unit::unit_t> find_party_member(int32_t valet_id, bool alive_only);
    int32_t count_living_party();
    bool has_party_member(bool living_only);
    bool any_living_unit() { return has_party_member(true); }
    // The members that lock, live when alive_only, and do not hold passive 131.
    std::vector<std::shared_ptr<unit::unit_t>> collect_units(bool alive_only);
    // The first living member, else the current player while it lives.
    std::shared_ptr<unit::unit_t> first_living_member();
    // The HUD's order: {-1, 0} for the player, the member's key, else {0x7FFFFFFF, 0}.
    party_key_t chain_position(const unit::unit_t& unit) const;
    // Looks at the party list from its back, dropping dead and expired members there.
    bool has_living_party_unit();
    std::vector<unit::interaction_t> player_interactions(int32_t action_type);
    std::shared_ptr<count_record_t> cached_count_record();
    // At teardown: companions holding passive 131 leave the active set.
    void clean_active_companions();
    // Enters restored companions into the party chain: by their key, each
    // key made greater than the one before (starting from the greatest key
    // already in the chain).
    void order_companions(std::vector<std::shared_ptr<unit::valet_unit_t>> companions);

    // ---- Reactions (battle_blob.cpp) ----
    // Lists the unit among the units reacting this step, or takes it out;
    // the system's run_reactions lets them react.
    void mark_reaction(const std::shared_ptr<unit::unit_t>& unit, bool flag);

private:
    system_t& system_;
};

template <class Fn> bool party_t::visit_party_chain(Fn&& fn) {
    const bool outermost = chain_guard == 0;
    ++chain_guard;
    struct lower_t {
        int32_t& guard;
        ~lower_t() { --guard; }
    } lower{chain_guard};
    for (auto it = chain.begin(); it != chain.end();) {
        std::shared_ptr<unit::unit_t> member = it->second.lock();
        if (!member) {
            it = outermost ? chain.erase(it) : std::next(it);
            continue;
        }
        if (!fn(member)) return true;
        ++it;
    }
    return false;
}

// The places a formation asks to remember for the valets, keyed by the
// valet's record id: {cell number x + z * W, facing}. Every listener adds
// the entries it knows; the system registers one of its own that reports
// the party's valets where they stand.
struct place_listeners_t {
    using places_t = std::map<int32_t, std::pair<int32_t, int32_t>>;
    using listener_t = std::function<void(places_t&)>;
    // Answers a handle for remove. A listener added during a collection
    // is asked from the next collection on.
    int32_t add(listener_t listener);
    // Safe during a collection: the entry is skipped and dropped after it.
    void remove(int32_t handle);
    // Asks every listener in the order they were added. A collection
    // started from inside a listener answers nothing, so a listener that
    // moves units (and so asks again) cannot recurse.
    [[nodiscard]] places_t collect();
    [[nodiscard]] size_t size() const;

private:
    struct entry_t {
        int32_t handle = 0;
        listener_t listener;
        bool removed = false;
    };
    std::vector<entry_t> entries_;
    std::vector<entry_t> added_during_walk_;
    int32_t next_handle_ = 1;
    int32_t guard_ = 0;
};

// ---- The units' records of a system, for a caller that holds only its address ----
// The party (a unit's `system()` gives the address).
[[nodiscard]] party_t& party_of(system_t& system);
// The unit map, which owns every unit of the floor.
[[nodiscard]] unit_map_t& units_of(system_t& system);
[[nodiscard]] const unit_map_t& units_of(const system_t& system);
// The listeners asked for the valets' places.
[[nodiscard]] place_listeners_t& place_listeners_of(system_t& system);

// The cap of one batch of random spawns: 0 undecided, 1 open, -1 closed.
struct spawn_gate_t {
    int32_t state = 0;
    bool forced = false;
};
// The mutant gate of one batch of initial enemies.
struct initial_gate_t {
    int64_t forced = 0;
    bool reservation = false;
    int64_t target = 0;
};

// Brings enemies and other units onto the floor (enemy_spawn.cpp): the race
// distributer, the unit id counter and the spawn switch.
class spawner_t {
public:
    explicit spawner_t(system_t& system) : system_(system) {}
    spawner_t(const spawner_t&) = delete;
    spawner_t& operator=(const spawner_t&) = delete;

    // The race distributer of the floor, seeded from the master seed on first
    // use and kept for the system's life.
    race_distributer_t& ensure_race_distributer();
    // The race distributer, filled from the current floor's sixteen race
    // columns while its list is empty.
    race_distributer_t& make_race_distributer();
    // The one routine that makes an enemy (see enemy_spawn.h).
    spawn_t add_enemy(const info::unitinf_t& record, horizontal_t<int> cell, int32_t dir, int32_t level_mode,
                      int32_t level, bool ally, bool mutant, bool no_actor, const std::shared_ptr<void>& completion,
                      bool fade_flag, int32_t shown_record);
    // One enemy of a random race near `near` (both coordinates 0x80000000:
    // anywhere), facing that point; no actor.
    spawn_t spawn_random_enemy(horizontal_t<int> near, int32_t search_flags, spawn_gate_t& gate, float mutant_chance,
                               std::vector<int32_t>& cells, double balance_chance);
    // `count` random enemies (force: past the cap of living enemies); the
    // ones made. The entry of the summoning rules and the command step.
    std::vector<std::shared_ptr<unit::enemy_unit_t>> spawn_random_enemies(horizontal_t<int> near, int32_t search_flags,
                                                                          int32_t count, bool force,
                                                                          float mutant_chance);
    spawn_t spawn_initial_enemy(horizontal_t<int> near, initial_gate_t& gate, std::vector<int32_t>& cells,
                                double balance_chance);
    // _BTL_AddInitialEnemy: mode 1 makes the first enemy a mutant, mode 2
    // maybe all; count 0x80000000 takes the floor's. True when one was placed.
    bool add_initial_enemies(int32_t mode, int32_t count);
    // _BTL_AddAnyUnit on this system: the new unit's id, or 0.
    int32_t add_any_unit(int32_t record_id, int32_t x, int32_t y, int32_t dir, int32_t level, int32_t flags);

    std::unique_ptr<race_distributer_t> race_distributer;
    // The ids given to new units and floor objects.
    std::unique_ptr<uint32_t> unit_id_counter;
    // The longest "READY" motion of the party-side enemies (not a number: none).
    double ready_motion_length = std::numeric_limits<double>::quiet_NaN();
    // Random enemies join the floor at the turn ends while set.
    uint8_t spawn_switch = 1;

private:
    system_t& system_;
};

// The spawner of a system.
[[nodiscard]] spawner_t& spawner_of(system_t& system);

}  // namespace dunvel::battle
