// The floor face of the battle system object: which floor is played and how
// its map was built, the map's holder, the floor-wide condition record and
// where the floor is left.
//
// A face of the battle system object (battle/floor/battle_system.h): a
// caller that needs only these records includes this header alone.
//
// Main thread only.
#pragma once

#include "data/floor_tables.h"
#include "engine/string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::stratum {
class implement_t;
}

namespace dunvel::battle {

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

}  // namespace dunvel::battle
