// The battle system object: the one dungeon floor being played, as an engine
// core of the stepping kind. It holds the floor's generators (seeded from the
// game variables, so a floor replays from its save), the floor-wide condition
// record, the floor record, the turn counters, the floor style word, the race
// distributer, the link to the battle screen and the two holds that keep the
// core alive.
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

    // Collects the floor's resources (the field's models and the screen's
    // graphics) and hands them to the script global.
    void backup_resources();
    // BTL_Initialized: drops the initialisation hold.
    void drop_initialisation_hold() { initialisation_hold.reset(); }

    // The floor record from integer game variables 6, 7, 12 and 18.
    void read_floor_record();
    // The race distributer of the floor, seeded from the master seed on first
    // use and kept for the system's life.
    race_distributer_t& ensure_race_distributer();

    // Once per system, at the first player placement or after a restore:
    // runs the floor-entry presentation while it is still pending.
    void run_floor_entry(const entry_player_t* player, uint8_t marker);
    // With the image cache on: loads into the screen's figure cache the
    // figure of every companion of the valet records (by its record's race,
    // or its own id when the race field is empty).
    void preload_figures();
    // The player's HUD set-up, the scope and marker state and, on a fresh
    // floor, the MP gain; the companion panels in every case. `marker` is the
    // dungeon record's marker byte.
    void floor_entry_presentation(const entry_player_t* player, uint8_t marker);

    // The current player unit: the cached one while it lives on, else the
    // first player unit of the unit map (which is then cached).
    [[nodiscard]] std::shared_ptr<unit::player_unit_t> current_player_unit();
    // The party chain's walks, each under the chain guard: the member the
    // given one follows (the current player before the first member), the
    // member that follows it, and the first member; with alive_only only
    // living members count.
    std::shared_ptr<unit::unit_t> chain_previous(const unit::unit_t& member, bool alive_only);
    std::shared_ptr<unit::unit_t> chain_next(const unit::unit_t& member, bool alive_only);
    std::shared_ptr<unit::unit_t> chain_head(bool alive_only);
    // ---- Map loading (floor_setup.cpp) ----
    // The floor record from the floor variables, fresh per-floor caches, then
    // the map the floor kind asks for. False without a floor table record,
    // with a map already built, or when the map cannot be made.
    bool load_stratum(bool flag);
    // A generated map: mode 0 the random dungeon of the room table record,
    // 1 an open floor of the record's size, 2 an open floor of a size drawn
    // from the battle configuration; then the floor scene.
    bool load_raw_stratum(int32_t mode, uint32_t room_table_id, const char* map_name, int32_t detail, bool flag);
    // An open floor of the given size; then the floor scene.
    bool load_sized_stratum(int32_t width, int32_t height, const char* map_name, int32_t detail, bool flag);
    // Hands the 3D layer a field loader that runs the environment loader,
    // then sets the layer's render pass (5 when bit 0 of the field record's
    // flag byte is set, else 1) and the light directions. True.
    bool load_floor_scene(const char* map_name, int32_t detail, bool flag);
    // Forgets the per-floor caches (the four floor table rows).
    void clear_floor_caches() { floor_caches.invalidate_tables(); }

    // ---- Player and party (party_setup.cpp) ----
    struct spawn_t {
        std::shared_ptr<unit::unit_t> unit;
        order_chain_t chain;
    };
    struct set_player_result_t {
        bool ok = false;
        std::map<int32_t, spawn_t> valets;  // by valet id
        order_chain_t chain;                // the player's entry
    };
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
    // The unit's actor start record.
    unit_actor_init_t actor_init(const unit::unit_t& unit) const;
    unit_actor_init_t actor_init(const unit::lower_t& object) const;
    // The actor of a new unit or floor object with its opening steps; mode 2
    // when an action order makes it during play.
    order_chain_t make_unit_actor(const unit::unit_t& unit, int32_t mode);
    order_chain_t make_lower_actor(const unit::lower_t& object, int32_t mode);
    std::array<uint32_t, 4> seed_words() const { return {master_seed.x, master_seed.y, master_seed.z, master_seed.w}; }
    // The player's cell after set_player (-1 outside the grid).
    int32_t player_cell = -1;

    // ---- Placement (placement.cpp) ----
    // Fills an unset direction (8 or more) from the placement generator;
    // then true at once for a set point; else, with 3 or more rooms and a
    // successful roll of the chance on the relocation generator, the last
    // candidate in a least-used room that passes the placement test; else
    // the last candidate that passes. False leaves the point unset.
    bool pick_placement_cell(const info::unitinf_t& request, horizontal_t<int>& point, int32_t& dir,
                             const std::vector<int32_t>& candidates, double room_balance_chance);
    // The item variant: an unset direction of an item with byte 73 bit 0
    // becomes 3 or 5; the candidates are the room cells.
    bool select_item_cell(const info::unitinf_t& request, horizontal_t<int>& point, int32_t& dir, int32_t radius,
                          bool exclude_player_room, double room_balance_chance);

    // ---- Floor time stages (floor_stages.cpp) ----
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
    // The DP display and the HUD flags at the start of a floor: on `chain`
    // when the run has valet records, else on a chain of their own; nothing
    // on a quiet start.
    void show_floor_start_hud(const order_chain_t& chain);

    // ---- Enemy spawning (enemy_spawn.cpp) ----
    // The race distributer, filled from the current floor's sixteen race
    // columns while its list is empty.
    race_distributer_t& make_race_distributer();
    // The one routine that makes an enemy (see enemy_spawn.h).
    spawn_t add_enemy(const info::unitinf_t& record, horizontal_t<int> cell, int32_t dir, int32_t level_mode,
                      int32_t level, bool ally, bool mutant, bool no_actor, const std::shared_ptr<void>& completion,
                      bool fade_flag, int32_t shown_record);
    // The actor of a new unit on the lane its moment asks for: the set-up
    // list during the floor set-up, else the waiting list for a caller with a
    // completion object, else a container driven at once.
    order_chain_t make_unit_actor_order(const unit::unit_t& unit, bool with_completion);
    order_lane_t actor_lane(bool with_completion) const {
        if (main_state.initialised == 0) return order_lane_t::setup;
        return with_completion ? order_lane_t::waiting : order_lane_t::driven;
    }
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
    // A summoned unit's actor shows itself once the completion object goes.
    void fade_in_spawned_unit(const unit::unit_t& unit, const std::shared_ptr<void>& completion);
    // The longest "READY" motion of the party-side enemies (not a number: none).
    double ready_motion_length = std::numeric_limits<double>::quiet_NaN();
    // A party-side enemy's floor routine, as it joins the party list (placed
    // or restored): its "READY" motion may lengthen the longest.
    void note_party_member(const unit::unit_t& unit);

    // ---- Traps, stops and floor objects (floor_objects.cpp) ----
    struct lower_spawn_t {
        std::shared_ptr<unit::lower_t> object;
        order_chain_t chain;
    };
    // The floor record `offset` serials from the floor's own within its
    // block of a thousand (see floor_objects.h); a null view without a floor.
    info::floorinf_t floor_table_row(int32_t offset);
    // The four set-up tables, each chosen once per system.
    info::floorinf_t floor_item_table();
    info::floorinf_t floor_trap_table();
    info::floorinf_t floor_flag_table();
    info::floorinf_t floor_event_table();
    // The one routine that makes a trap or plain floor object (not items).
    lower_spawn_t add_lower_object(const info::unitinf_t& record, horizontal_t<int> cell, int32_t value,
                                   int32_t visibility, const std::shared_ptr<void>& completion, int32_t actor_option);
    std::shared_ptr<unit::ltrap_t> make_trap(const unit::ltrap_init_t& init);
    std::shared_ptr<unit::lower_t> make_lower_object(const unit::lower_init_t& init);
    // The traps of a floor from a trap table row (null: the floor's); the number placed.
    int32_t add_random_traps(const info::floorinf_t* row, int32_t count, bool skip_exits, bool fixed_traps,
                             bool restricted, const std::shared_ptr<void>& completion);
    // One batch of stops: the count pair {minimum, maximum}; sets `placed` on each success.
    void add_initial_stop(std::array<int8_t, 2> pair, bool passages_only, bool rooms_only, bool fixed_list,
                          bool& placed);
    // The body of BTL_AddInitialStopSp.
    void add_initial_stop_sp(const stop_sp_value_t& x);
    // The 0x3F6 weight factor, computed once.
    double special_stop_factor();
    // Set while the floor holds a special stop.
    std::array<uint8_t, 2> special_stops{0, 0};

    // ---- Floor items, rewards and collectibles (floor_items.cpp) ----
    struct item_spawn_t {
        std::shared_ptr<unit::litem_t> item;
        order_chain_t chain;
    };
    // The one routine that makes a floor item; origin 0 to 6 decides the
    // identification check (see floor_items.h).
    item_spawn_t add_floor_item(const info::unitinf_t& record, horizontal_t<int> cell, int32_t origin,
                                const data::item_t& item, const std::shared_ptr<void>& completion);
    bool add_initial_items(bool all_categories);
    // A new item of the kind made as the floor's own items are: goods take
    // their full stack, weapons and armour are rolled from the floor's item
    // table (without one they are only settled, as a picked-up record is);
    // every record then takes its identification from the run's knowledge.
    // Draws from the floor's acquisition generators. An empty record without
    // a kind.
    data::item_t roll_new_item(const info::unitinf_t& record);
    int32_t add_reward_item(int32_t x, int32_t y, int32_t dir, float bonus, int32_t collectible, bool exclude);
    void item_actor_waits(const order_chain_t& order, const unit::litem_t& item, const std::shared_ptr<void>& completion,
                          double delay);
    bool present_reward_item(const item_spawn_t& spawn);
    int32_t kotodama_to_grant(int32_t id, bool forced);
    int32_t roll_reward_collectible(int32_t kind, int32_t variant);
    int32_t roll_drop_collectible(int32_t enemy_id, const unit::unit_t* unit, int32_t variant);
    int32_t floor_flag(int32_t kind);
    void popup_kotodama(int32_t id, bool log, double seconds);
    void popup_youkon(int32_t count, bool log, double seconds);
    void added_summons();
    // Kotodama chance, reward kotodama, reward kinds 0 and 1, youkon drops,
    // kotodama drops.
    std::array<uint8_t, 6> collectible_flags{1, 1, 1, 1, 1, 1};
    // The enemies singled out for kotodama drops, by unit id.
    std::map<int32_t, int32_t> kotodama_candidates;

    // ---- Valets entering the floor (valet_entry.cpp) ----
    struct valet_entry_t {
        std::shared_ptr<unit::player_unit_t> leader;
        info::unitinf_t record;
    };
    // The leader and the valet's record; empty when the valet is already on
    // the floor, there is no player or no such record.
    valet_entry_t valet_entry(int32_t valet_id);
    bool can_add_valet(int32_t valet_id) { return static_cast<bool>(valet_entry(valet_id).record); }
    // Brings a valet in beside the leader (see valet_entry.cpp).
    spawn_t add_valet_unit(int32_t valet_id, int32_t entry_value, bool joining,
                           const std::shared_ptr<void>& completion, const horizontal_t<int>* target,
                           const std::shared_ptr<const void>& panel_completion, const horizontal_t<int>* cell,
                           int32_t keep_hp);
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
    // The floor's exit trap: exit, exit2 and retreat at once; skip over next.
    exit_record_t find_exit(exit_record_t fallback);
    exit_record_t find_exit_default() { return find_exit({}); }
    std::vector<unit::interaction_t> player_interactions(int32_t action_type);
    // floor(multiplier * base (* party factor) (* stage factor) + 0.5).
    int32_t scaled_value(int32_t base, bool party);
    int32_t scaled_config(uint32_t number);
    int32_t scaled_one();
    std::shared_ptr<count_record_t> cached_count_record();
    // Sorted cell numbers of the fixed-object units and of the exit objects
    // (0x3F7, 0x3F8); built on first use, dropped by whoever adds one.
    const std::vector<int32_t>& fixed_object_cells();
    const std::vector<int32_t>& exit_cells();
    bool covers_exit_cell(const h_rect_t<int>& rect);

    // The integer the script function "BTL_GetStageRank" answers, at least 1;
    // asked once per system.
    int32_t stage_rank();
    // At teardown: companions holding passive 131 leave the active set.
    void clean_active_companions();

    // ---- The battle save and restore (battle_blob.cpp) ----
    // Writes the running battle into the root map of a fresh document; true.
    bool save(::kdl::writer_t& root);
    // Rebuilds the battle from the root map of a saved document, right after
    // construction; true.
    bool restore(const ::kdl::node_t& root);
    // Enters restored companions into the party chain: by their key, each
    // key made greater than the one before (starting from the greatest key
    // already in the chain).
    void order_companions(std::vector<std::shared_ptr<unit::valet_unit_t>> companions);
    // The battle driver's idle report; false without a driver.
    [[nodiscard]] bool main_idle();
    // Lists the unit among the units reacting this step, or takes it out.
    void mark_reaction(const std::shared_ptr<unit::unit_t>& unit, bool flag);

    // The main object is alive and runs a repeat command.
    [[nodiscard]] bool main_flag();
    // A player unit exists (the cached one lives, or the unit map has one).
    [[nodiscard]] bool has_player();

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

    // The turn face's records (battle/floor/system_turn.h), under the names the
    // system gives them.
    using queued_action_t = battle::queued_action_t;
    using saved_turns_t = battle::saved_turns_t;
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
    std::unique_ptr<uint32_t> unit_id_counter;
    // The links to the battle screen and what hangs on it; made by the
    // constructor, read by every component that shows something.
    struct presentation_t {
        // The screen's requests to the scripts; declared before the screen,
        // which reads it until it goes.
        script_requests_t script_requests;
        std::shared_ptr<screen_i> screen;
        // Told about every new act action whose skill asks for it.
        std::vector<std::function<void(act::action_t&)>> action_listeners;
        // The walking commands' shared token, put in the screen's global weak list by every move.
        std::shared_ptr<int32_t> move_token;
    };
    presentation_t presentation;
    std::unique_ptr<stratum_desc_t> stratum_desc;
    // Who is in the party and in which order; kept by the party set-up, the
    // valet entry and the restore, walked by every rule that visits the party.
    struct party_t {
        // The current player unit as last found (current_player_unit).
        std::weak_ptr<unit::player_unit_t> current_player;
        // The party in following order; walked under chain_guard, and only a
        // walk that starts with the guard at 0 drops expired entries.
        std::map<party_key_t, std::weak_ptr<unit::unit_t>> chain;
        int32_t chain_guard = 0;
        std::map<int32_t, party_key_t> positions;                  // unit id -> its key in the chain
        std::map<int32_t, std::weak_ptr<unit::unit_t>> members;    // unit id -> party member
        std::map<int32_t, std::weak_ptr<unit::unit_t>> by_valet;   // companion number -> party member
        // The party in joining order (party-side enemies too); searched from the
        // back for a living member.
        std::vector<std::weak_ptr<unit::unit_t>> list;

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
    };
    party_t party;
    std::unique_ptr<floor_record_t> floor_record;
    std::unique_ptr<uint32_t> floor_style;
    std::weak_ptr<main_i> driver;
    floor_generators_t generators;
    std::unique_ptr<race_distributer_t> race_distributer;
    std::shared_ptr<int32_t> initialisation_hold;
    std::shared_ptr<int32_t> second_hold;
    uint8_t entry_pending;
    uint8_t mp_step;
    std::shared_ptr<void> step_release;  // let go whenever the speed value answers 1.0
    std::set<int32_t> defeated_ids, second_ids;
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
    using follow_up_t = battle::follow_up_t;
    using delayed_skill_t = battle::delayed_skill_t;
    // The player's room as last remembered; -1 after a warp onto the own cell.
    int32_t player_room = -1;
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
    // The grid cell (x + y * W) of the last pick-up the commander made (-1:
    // none): a second look at the same cell picks nothing up, and the NPC
    // turn's trap stop reads it. Not saved.
    int32_t last_pickup_cell = -1;
    // Set when an enemy is defeated or taken off the floor for its rewards.
    // Not saved.
    bool defeat_this_turn = false;
    std::array<uint8_t, 6> driver_flags{1, 1, 1, 1, 1, 1};
    std::set<int32_t> driver_ids, driver_ids2;
    // Made anew by a restore; read by the rules.
    std::unique_ptr<std::set<int32_t>> reaction_holder;
    // Units reacting during the current step, by id.
    std::unordered_map<int32_t, std::weak_ptr<unit::unit_t>> reacting_units;
    uint8_t look_at_flag = 0;
    // Kept for the placement calls; not a number until set.
    double placement_a = std::numeric_limits<double>::quiet_NaN();
    double placement_b = std::numeric_limits<double>::quiet_NaN();
    using turn_state_t = battle::turn_state_t;
    turn_state_t turn;
    using upkeep_t = battle::upkeep_t;
    upkeep_t upkeep;
    int32_t general1 = -1, general2 = 0, general3 = 0, general4 = 0;
    uint8_t general6 = 0, general7 = 0;
    uint8_t construction_flag;
    using queues_t = battle::queues_t;
    queues_t queues;
    // Random enemies join the floor at the turn ends while set.
    uint8_t spawn_switch = 1;
    uint8_t driver_turn_flag = 1;
    // The name of the script that made the battle, as a script path.
    string_t creator_script;

    using stages_t = battle::stages_t;
    stages_t stages;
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

private:
    std::shared_ptr<int32_t> base_token_;
};

template <class Fn> bool system_t::party_t::visit_party_chain(Fn&& fn) {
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

}  // namespace dunvel::battle
