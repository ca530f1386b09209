// The floor face of the battle system object: which floor is played and how
// its map was built, the map's holder, the floor-wide condition record,
// where the floor is left, and the floor record of the system object
// (`floor`): the map loading, the placement of units and items, the traps,
// stops and other floor objects, the exits and the scaled values.
//
// The floor record keeps a reference to the system it belongs to, since a
// floor object needs the unit ids, the generators and the screen. A caller
// that needs only these records includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/system/system_services.h"
#include "data/floor_tables.h"
#include "data/unit_table.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}

namespace dunvel::battle {

class system_t;
class lower_index_t;
struct floor_generators_t;
struct count_record_t;
namespace unit {
class lower_t;
class ltrap_t;
struct lower_init_t;
struct ltrap_init_t;
}  // namespace unit

// The floor map of the floor being played; empty until the floor set-up builds it.
struct floor_map_holder_t {
    std::unique_ptr<stratum::implement_t> map;
    ~floor_map_holder_t();
};

// The floor-wide condition record. b[0] is the merge of b[1..4] and the flag
// words of every timed pair; merge_flags restores that after every change.
struct field_state_t {
    struct timed_t {
        int32_t turns = 0;
        uint32_t flags = 0;
    };
    struct gauge_t {
        int32_t a = 0;
        float b = 0.0f;
        int32_t c = 0;
    };
    struct thunder_t {
        int32_t a = 0;
        uint32_t b = 0, c = 0;
    };
    struct time_stop_t {
        int32_t value = 0;
        std::shared_ptr<void> presentation;
    };

    std::unique_ptr<uint32_t[]> words = std::make_unique<uint32_t[]>(5);
    std::vector<timed_t> pairs;
    bool flag9 = false;
    // Each record is in force while it exists.
    std::unique_ptr<gauge_t> alert;
    std::unique_ptr<gauge_t> silence;
    std::unique_ptr<int32_t> loss;
    std::unique_ptr<float> darkness;
    std::unique_ptr<time_stop_t> time_stop;
    std::unique_ptr<thunder_t> thunderstorm;
    int32_t general8 = 0, general11 = 0;
    // Every unit gets the floor's appended conditions while set.
    bool appended_conditions = false;
    // The least reach of a unit's ranged actions.
    int32_t range_base = 0;

    uint32_t& b(int n) { return words[n]; }
    // b(4): the floor's marker value, the marker flags of the unit last
    // placed or restored as the leader. Not saved: a restored floor takes
    // them from its leader again.
    uint32_t& marker_value() { return words[4]; }
    [[nodiscard]] const uint32_t* merged() const { return &words[0]; }
};

void merge_flags(field_state_t& state);

// Which floor is played.
struct floor_record_t {
    uint16_t floor_no = 0;
    uint16_t floor_type = 0;
    int32_t serial = 0;
    int32_t level = 0;
    int32_t dungeon_mode = 0;
    info::floorinf_t floor_info;
    int32_t width = 0, height = 0;
};

// The dungeon mode of the stage in integer game variable 12.
int32_t dungeon_mode_of(int32_t stage);

// How the floor map was built.
struct stratum_desc_t {
    int32_t kind = 0;  // 1 generated, 2 plain
    int32_t version = 0;
    int32_t size = 0;  // rank (kind 1) or width | height << 16 (kind 2)
    string_t name;
};

// The script table of BTL_AddInitialStopSp (battle/floor/floor_objects.h).
struct stop_sp_value_t;

// Where the floor is left: the exit trap's cell, direction 4 and its kind.
struct exit_record_t {
    int32_t x = -1, y = 0, dir = 0;
    int32_t kind = 0;
    uint32_t user1 = 0, user2 = 0;
    friend bool operator==(const exit_record_t&, const exit_record_t&) = default;
};
inline constexpr int32_t kExitNext = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kExitSkip = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kExitExit = static_cast<int32_t>(0x80000003u);
inline constexpr int32_t kExitExit2 = static_cast<int32_t>(0x80000005u);
inline constexpr int32_t kExitRetreat = static_cast<int32_t>(0x80000007u);
inline constexpr int32_t kExitRescue = static_cast<int32_t>(0x80000008u);

// A floor object just made, with the presentation chain of its actor.
struct lower_spawn_t {
    std::shared_ptr<unit::lower_t> object;
    order_chain_t chain;
};

// The floor being played, as the system object keeps it.
class floor_t {
public:
    explicit floor_t(system_t& system) : system_(system) {}
    floor_t(const floor_t&) = delete;
    floor_t& operator=(const floor_t&) = delete;

    // ---- Map loading (floor_setup.cpp) ----
    // The floor record from integer game variables 6, 7, 12 and 18.
    void read_floor_record();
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
    void clear_floor_caches();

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

    // ---- Traps, stops and floor objects (floor_objects.cpp) ----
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

    // ---- Exits and scaled values (unit_queries.cpp, unit_chain.cpp) ----
    // The floor's exit trap: exit, exit2 and retreat at once; skip over next.
    exit_record_t find_exit(exit_record_t fallback);
    exit_record_t find_exit_default() { return find_exit({}); }
    // Sorted cell numbers of the fixed-object units and of the exit objects
    // (0x3F7, 0x3F8); built on first use, dropped by whoever adds one.
    const std::vector<int32_t>& fixed_object_cells();
    const std::vector<int32_t>& exit_cells();
    bool covers_exit_cell(const h_rect_t<int>& rect);
    // floor(multiplier * base (* party factor) (* stage factor) + 0.5).
    int32_t scaled_value(int32_t base, bool party);
    int32_t scaled_config(uint32_t number);
    int32_t scaled_one();
    // The integer the script function "BTL_GetStageRank" answers, at least 1;
    // asked once per system.
    int32_t stage_rank();

    // How the floor map was built; saved with the battle.
    std::unique_ptr<stratum_desc_t> stratum_desc;
    // The floor style word.
    std::unique_ptr<uint32_t> floor_style;
    // Set while the floor holds a special stop.
    std::array<uint8_t, 2> special_stops{0, 0};
    // The grid cell (x + y * W) of the last pick-up the commander made (-1:
    // none): a second look at the same cell picks nothing up, and the NPC
    // turn's trap stop reads it. Not saved.
    int32_t last_pickup_cell = -1;

private:
    system_t& system_;
};

// A row of the floor's item, trap, floor-flag or event table, chosen from
// the difficulty record on first use.
struct table_cache_t {
    const uint8_t* record = nullptr;
    uint8_t valid = 0;
};

// Lookups made once per floor or system and kept until dropped; filled
// and dropped by the floor set-up, the floor objects and the unit queries.
struct floor_caches_t {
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

// ---- The floor's records of a system, for a caller that holds only its address ----
// The floor record of the system (map loading, placement, floor objects, exits).
[[nodiscard]] floor_t& played_floor_of(system_t& system);
// The holder of the floor map; null until the floor set-up builds it. The
// system keeps owning it.
[[nodiscard]] floor_map_holder_t* floor_map_of(system_t& system);
// Which floor is played; made by the constructor, owned by the system.
[[nodiscard]] floor_record_t* floor_record_of(system_t& system);
// The floor-wide condition record.
[[nodiscard]] field_state_t& field_state_of(system_t& system);
// Every trap, item and other floor object, by cell (battle/floor/lower_index.h).
[[nodiscard]] lower_index_t& lowers_of(system_t& system);
// The difficulty record the system was made with.
[[nodiscard]] info::difficultyinf_t& difficulty_of(system_t& system);
// The floor's generators (battle/floor/battle_seed.h).
[[nodiscard]] floor_generators_t& generators_of(system_t& system);
// The master seed the generators and the units' seeds are drawn from.
[[nodiscard]] xor128_engine& master_seed_of(system_t& system);
// The master seed's four words.
[[nodiscard]] std::array<uint32_t, 4> seed_words(system_t& system);
// The lookups kept per floor or system.
[[nodiscard]] floor_caches_t& floor_caches_of(system_t& system);
// The same records, read through a system the caller may not change.
[[nodiscard]] const floor_map_holder_t* floor_map_of(const system_t& system);
[[nodiscard]] const floor_record_t* floor_record_of(const system_t& system);
[[nodiscard]] const field_state_t& field_state_of(const system_t& system);
[[nodiscard]] const lower_index_t& lowers_of(const system_t& system);
[[nodiscard]] const info::difficultyinf_t& difficulty_of(const system_t& system);
[[nodiscard]] const floor_generators_t& generators_of(const system_t& system);

}  // namespace dunvel::battle
