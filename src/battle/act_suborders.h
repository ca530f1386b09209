// The suborder records the rules push into an act action besides its log
// lines: actors to erase, shakes, shows and hides, radar touches, HP, DP and
// level displays, aura and condition changes, flashes, discards, consumed
// items and added actors. Each record carries the values it was made with;
// placing its nodes on the action's timeline is the business of the kind
// that shows it, and a record places nothing on its own.
//
// Main thread only.
#pragma once

#include "battle/act_suborder.h"
#include "battle/act_units.h"
#include "battle/unit_object.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::battle::unit {
class unit_t;
}

namespace dunvel::battle::act {

using unit::rect_t;

// A suborder that carries values only.
struct record_suborder_t : suborder_t {
    void run(screen_i& ui, chain_t& lines, const timing_t& timing) override;
};

struct erase_actors_t final : record_suborder_t {
    std::vector<uint32_t> ids;
    std::shared_ptr<unit::unit_t> held;
    uint8_t flag = 0;
};

struct shake_so final : record_suborder_t {
    double first = 0.0, second = 0.0;
    uint8_t flag = 0;
    double third = 0.0;
};

using shown_unit_t = std::pair<uint32_t, std::weak_ptr<unit::unit_t>>;

struct show_hide_so : record_suborder_t {
    std::vector<shown_unit_t> units;
    uint8_t first = 0, second = 0;
    uint32_t value = 0;
};
template <int N> struct shows_so final : show_hide_so {};

struct touch_ladar_so final : record_suborder_t {
    std::vector<int32_t> entries;
};

struct show_hp_t final : record_suborder_t {
    unit_t part;  // default-made
    uint32_t flags = 0;
    uint32_t unit_id = 0;
    double first = 0.0, second = 0.0;
    int32_t value = 0;
    uint8_t flag = 0;
};

struct aura_t {
    int32_t kind = 0;
    float first = 0.0f, second = 0.0f;
};

struct change_aura_so final : record_suborder_t {
    uint32_t unit_id = 0;
    aura_t aura;
    uint8_t on = 0;
};

template <int N> struct discard_object_t final : record_suborder_t {
    std::shared_ptr<unit::object_t> object;
};

// An unset place of a consumed item.
struct consumed_place_t {
    double time = std::numeric_limits<double>::quiet_NaN();
    int32_t x = static_cast<int32_t>(0x80000000u);
    int32_t y = static_cast<int32_t>(0x80000000u);
    float height = std::numeric_limits<float>::quiet_NaN();
};

struct show_consumed_t final : record_suborder_t {
    uint32_t unit_id = 0;
    consumed_place_t first, second;
    std::shared_ptr<const void> held;
};

// The DP display, never negative.
struct show_dp_t final : record_suborder_t {
    int32_t value = 0;
};

struct show_levelup_t final : record_suborder_t {
    uint32_t flags = 0;  // the unit's two flag bytes and the two bytes after them
    uint32_t unit_id = 0;
    rect_t area{};
    int32_t level = 0;
    double hp = 0.0;
    double max_hp = 0.0;
    int32_t pinch = 0;
    int32_t kind = 0;  // the level result's kind
    bool first = false;
};

struct flash_unit_so final : record_suborder_t {
    uint32_t unit_id = 0;
    rect_t area{};
};

struct actor_condition_so final : record_suborder_t {
    uint32_t unit_id = 0;
    std::vector<int32_t> granted;  // the passive-32 ids
    std::vector<int32_t> kinds;    // the held kinds, sorted, no duplicates
    uint8_t first = 0, second = 0;
};

// A unit held with its cell when it was taken.
struct unit_ref_t {
    std::shared_ptr<unit::unit_t> unit;
    int32_t x = 0, y = 0;
};
unit_ref_t make_unit_ref(const std::shared_ptr<unit::unit_t>& unit);

struct add_actor_t final : record_suborder_t {
    add_actor_t(const std::shared_ptr<unit::unit_t>& unit, int32_t value, double time, double second,
                std::vector<int32_t>&& first_ids, std::vector<int32_t>&& second_ids, int32_t extra, bool flag,
                const std::shared_ptr<unit::unit_t>& held);

    unit_ref_t ref;
    int32_t value = 0;
    double time = 0.0;
    double second = 0.0;
    std::vector<int32_t> first_ids, second_ids;
    int32_t extra = 0;
    bool flag = false;
    std::shared_ptr<unit::unit_t> held;
    std::vector<std::shared_ptr<unit::unit_t>> list;  // starts with `held`
    uint32_t word_a = 0, word_b = 0;
};

}  // namespace dunvel::battle::act
