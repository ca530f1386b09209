// The words the battle screen's faces share: the push targets and command
// nodes every operation hands back, and the points, extents and looks the
// operations take. Every operation makes a command node (or a callback node)
// and hands it back; the caller pushes it onto a push target, and nothing
// happens until the driver starts the node.
//
// Main thread only.
#pragma once

#include "battle/floor/unit_object.h"
#include "engine/driver.h"
#include "engine/string.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::sound {
struct voice_request_t;
}
namespace dunvel::battle::act {
struct hp_change_t;
class figure_times_i;
}

namespace dunvel::battle {

struct unit_actor_init_t;

using push_target_t = std::shared_ptr<driver::has_push_t>;
using command_t = std::shared_ptr<driver::node_t>;

// A point in cells: x and z across the floor, y the height above it.
struct point_t {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// A point of the floor in cells: x across, z down the rows.
struct floor_point_t {
    float x = 0.0f, z = 0.0f;
    friend bool operator==(const floor_point_t&, const floor_point_t&) = default;
};

// A unit's figure as the camera measures it.
struct extent_t {
    float radius = 0.0f;
    float height = 0.0f;
};

// One receiver of a one-shot effect that flies from a rectangle.
struct singly_target_t {
    uint32_t unit_id = 0;
    unit::rect_t area{};
    friend bool operator<(const singly_target_t& a, const singly_target_t& b) {
        const std::array<int64_t, 5> ka{a.unit_id, a.area.x0, a.area.z0, a.area.x1, a.area.z1};
        const std::array<int64_t, 5> kb{b.unit_id, b.area.x0, b.area.z0, b.area.x1, b.area.z1};
        return ka < kb;
    }
    friend bool operator==(const singly_target_t&, const singly_target_t&) = default;
};

// A unit's new appearance: its figure, the two scales, whether it was
// resized, and its marker kind.
struct actor_look_t {
    int32_t figure = 0;
    float scale_a = 1.0f, scale_b = 1.0f;
    uint8_t resized = 0;
    int32_t marker = 0;
};

}  // namespace dunvel::battle
