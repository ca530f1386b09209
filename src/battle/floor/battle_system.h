// The battle system object: the one dungeon floor being played, as an engine
// core of the stepping kind. It holds the floor's generators (seeded from the
// game variables, so a floor replays from its save), the floor-wide condition
// record, the floor record, the units and floor objects, the turn records,
// and the records that work on them (the floor, the party, the spawner, the
// items, the presentation with its link to the battle screen, the floor time
// stages), and the two holds that keep the core alive.
//
// Made only by the pre-shared factory (pre_shared::make_self), run by the
// script calls that start or restore a battle; a constructor that throws
// (allocation) leaves the factory's constructed flag clear and builds nothing.
// On destruction the floor's loaded graphics are handed to the script global
// "btl_backuped_resource" when a script host exists, so that the next floor
// can take them over; without a host they are released at once.
//
// Main thread only.
#pragma once

#include "battle/floor/battle_seed.h"
#include "battle/floor/distributer.h"
#include "battle/floor/lower_index.h"
#include "battle/floor/pending_trigger.h"
#include "battle/floor/script_requests.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/floor/system_floor.h"
#include "battle/floor/system_items.h"
#include "battle/floor/system_presentation.h"
#include "battle/floor/unit_object.h"
#include "battle/floor/system_services.h"
#include "battle/floor/system_turn.h"
#include "battle/floor/system_units.h"
#include "data/floor_tables.h"
#include "data/skill_tables.h"
#include "engine/core.h"
#include "engine/lua_glue.h"
#include "engine/script_hook.h"
#include "engine/string.h"

#include <cstdint>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}

namespace dunvel::battle::unit {
class unit_t;
class player_unit_t;
class valet_unit_t;
class enemy_unit_t;
class lower_t;
class ltrap_t;
class litem_t;
struct lower_init_t;
struct ltrap_init_t;
struct unit_init_t;
}
namespace dunvel::battle::act {
class action_t;
}

namespace kdl {
class node_t;
class writer_t;
}

namespace dunvel::battle {

// The graphics kept alive for the next floor, as the script global holds them.
class btl_backuped_resource_t final : public lua::full_userdata_t {
public:
    explicit btl_backuped_resource_t(resource_list_t list) : resources(std::move(list)) {}
    void register_members(lua_State* state, int members, int metatable, int userdata) override;
    resource_list_t resources;
};

// The 3D layer is the first base, so that the core can be handed it; the
// script hook comes after the core, so that it is built over a core and, when
// the system goes, runs its pending after-function while the core still lives.
//
// The system object holds the records of the floor being played, each with
// the methods that work on it: `floor` (system_floor.h), `party` and
// `spawner` (system_units.h), `items` (system_items.h), `presentation`
// (system_presentation.h), and the turn records `turn`, `upkeep`, `stages`,
// `queues` and `general` (system_turn.h). What stays here crosses them: the
// core's own calls, the battle save and restore, and the battle driver's.
class system_t : public core::has_3d_t, public core::stepping::core_t, public core::has_adv_t {
public:
    system_t(const std::shared_ptr<system_t>& self, uint8_t construction_flag, uint8_t mp_step_flag);
    ~system_t() override;

    // The core's own; the core reaches the layer's through its has_3d_t pointer.
    using core::stepping::core_t::draw;
    using core::stepping::core_t::restore;
    using core::has_3d_t::restore;

    // 1.0 (releasing the held reference) when the console is closed, the
    // always-skip setting is off and the battle driver awaits input; 5.0 otherwise.
    double fast_forward_factor() override;

    // BTL_Initialized: drops the initialisation hold.
    void drop_initialisation_hold() { lifetime.initialisation_hold.reset(); }
    std::array<uint32_t, 4> seed_words() const { return {master_seed.x, master_seed.y, master_seed.z, master_seed.w}; }

    // ---- The battle save and restore (battle_blob.cpp) ----
    // Writes the running battle into the root map of a fresh document; true.
    bool save(::kdl::writer_t& root);
    // Rebuilds the battle from the root map of a saved document, right after
    // construction; true.
    bool restore(const ::kdl::node_t& root);
    // The battle driver's idle report; false without a driver.
    [[nodiscard]] bool main_idle();
    // The main object is alive and runs a repeat command.
    [[nodiscard]] bool main_flag();

    // ---- With the battle main object (battle/main, battle_main*.cpp) ----
    // Defined in the battle main object's library: only it and the modules
    // above it call these.
    // The units whose reaction was put off react now, in one order list.
    void run_reactions();
    // Whether the leader may throw the party item at `index`, asked of the
    // item-action interface for the live main object (steps the serial).
    [[nodiscard]] bool leader_can_throw(int32_t index);
    // BTL_Initialized: drops the initialisation hold and, with a player,
    // plays the start presentation to its end; then the system counts as
    // initialised.
    void on_initialized();

    // The records' own types, under the names the system gives them.
    using spawn_t = battle::spawn_t;
    using set_player_result_t = battle::set_player_result_t;
    using spawn_gate_t = battle::spawn_gate_t;
    using initial_gate_t = battle::initial_gate_t;
    using lower_spawn_t = battle::lower_spawn_t;
    using item_spawn_t = battle::item_spawn_t;
    using valet_entry_t = battle::valet_entry_t;
    using party_t = battle::party_t;
    using presentation_t = battle::presentation_t;
    using queued_action_t = battle::queued_action_t;
    using saved_turns_t = battle::saved_turns_t;
    using follow_up_t = battle::follow_up_t;
    using delayed_skill_t = battle::delayed_skill_t;
    using turn_state_t = battle::turn_state_t;
    using upkeep_t = battle::upkeep_t;
    using queues_t = battle::queues_t;
    using stages_t = battle::stages_t;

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
    main_state_t main_state;

    // ---- What the script calls set (battle_run.h) ----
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
    switches_t switches;


    info::difficultyinf_t difficulty;
    xor128_engine master_seed;
    field_state_t field_state;
    std::unique_ptr<floor_map_holder_t> floor_map;
    presentation_t presentation{*this};
    party_t party{*this};
    std::unique_ptr<floor_record_t> floor_record;
    std::weak_ptr<main_i> driver;
    floor_generators_t generators;
    spawner_t spawner{*this};
    floor_items_t items{*this};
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
    lifetime_t lifetime;
    // Owns every unit of the floor, by object id.
    std::map<int32_t, std::shared_ptr<unit::unit_t>> units;
    // Owns every trap, item and other floor object, by cell.
    lower_index_t lowers;
    // Rows of the floor's item, trap, floor-flag and event tables, chosen
    // from the difficulty record on first use.
    struct table_cache_t {
        const uint8_t* record = nullptr;
        uint8_t valid = 0;
    };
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
    place_listeners_t place_listeners;
    turn_state_t turn;
    upkeep_t upkeep;
    queues_t queues;
    general_t general;
    // Lookups made once per floor or system and kept until dropped; filled
    // and dropped by the floor set-up, the floor objects and the unit queries.
    struct caches_t {
        std::array<table_cache_t, 4> table_caches;
        std::unique_ptr<std::vector<int32_t>> fixed_cells_cache;
        std::unique_ptr<std::vector<int32_t>> exit_cells_cache;
        std::optional<uint32_t> count_stamp;
        std::shared_ptr<count_record_t> count_record;
        // 0 until stage_rank asks the script.
        int32_t stage_rank_value = 0;
        // The 0x3F6 weight factor; not a number until computed.
        double stop_factor = std::numeric_limits<double>::quiet_NaN();

        // Marks the four cached floor tables for a fresh lookup.
        void invalidate_tables();
    };
    caches_t floor_caches;

    floor_t floor{*this};
    stages_t stages{*this};

private:
    std::shared_ptr<int32_t> base_token_;
};

}  // namespace dunvel::battle
