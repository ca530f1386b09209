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
#include "battle/system/pending_trigger.h"
#include "battle/system/script_requests.h"
#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_floor.h"
#include "battle/system/system_items.h"
#include "battle/system/system_presentation.h"
#include "battle/system/system_run.h"
#include "battle/floor/unit_object.h"
#include "battle/system/system_services.h"
#include "battle/system/system_turn.h"
#include "battle/system/system_units.h"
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
// `queues` and `general` (system_turn.h), and the run's `main_state`,
// `switches` and `lifetime` (system_run.h). Each face header declares the
// accessors (`units_of`, `floor_map_of`, `turn_of`, ...) through which a
// caller holding only the system's address reaches a record without this
// class. What stays here crosses them: the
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
    using main_state_t = battle::main_state_t;
    using switches_t = battle::switches_t;
    using lifetime_t = battle::lifetime_t;
    using place_listeners_t = battle::place_listeners_t;
    using caches_t = battle::floor_caches_t;
    using table_cache_t = battle::table_cache_t;

    // The run's records (system_run.h).
    main_state_t main_state;
    switches_t switches;

    info::difficultyinf_t difficulty;
    xor128_engine master_seed;
    field_state_t field_state;
    std::unique_ptr<floor_map_holder_t> floor_map;
    // Made before the records that hold it.
    std::unique_ptr<floor_record_t> floor_record = std::make_unique<floor_record_t>();
    presentation_t presentation{party, main_state, lifetime, *floor_record, field_state, *this};
    party_t party{*this};
    std::weak_ptr<main_i> driver;
    floor_generators_t generators;
    spawner_t spawner{*this};
    floor_items_t items{*this};
    lifetime_t lifetime;
    // Owns every unit of the floor, by object id.
    unit_map_t units;
    // Owns every trap, item and other floor object, by cell.
    lower_index_t lowers;
    place_listeners_t place_listeners;
    turn_state_t turn;
    upkeep_t upkeep;
    queues_t queues;
    general_t general;
    caches_t floor_caches;

    floor_t floor{*this};
    stages_t stages{turn, *floor_record, presentation};

private:
    std::shared_ptr<int32_t> base_token_;
};

}  // namespace dunvel::battle
