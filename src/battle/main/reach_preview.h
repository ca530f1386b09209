// What a skill or item menu shows on the floor while a skill is highlighted:
// the cells the skill would reach from the leader in its facing (orange),
// the cells it would strike first (yellow), the units it would hit
// (outlined), over the floor's grid lines; aimed line skills add an arrow.
// Each preview also says whether its cells reach below the leader's row, so
// the menu can keep clear of them.
//
// A preview only reads the battle. Units that must not count (out of the
// leader's view, by the skill's flags) are moved far off the grid while the
// targets are collected and put back by a scope guard, so that no failing
// collection leaves a unit off the grid.
//
// Without a floor map the cell sets are still computed and the drawable
// holds no layers. Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "battle/floor/unit_object.h"
#include "battle/rules/reach_tests.h"
#include "data/skill_tables.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace dunvel::core {
class has_3d_t;
}

namespace dunvel::battle {

class system_t;
namespace unit {
class unit_t;
}

inline constexpr uint32_t kPreviewReachColour = 0xFFFF8000;
inline constexpr uint32_t kPreviewFocusColour = 0xFFFFFF00;
inline constexpr uint32_t kPreviewTargetColour = 0xFFFF4040;
// Where a hidden unit waits while a preview is computed.
inline constexpr int32_t kHiddenCoordinate = 327670;

// The grid lines, the reach cells, the focus cells and the target outlines,
// in drawing order, then the arrow of an aimed line when there is one.
struct preview_drawable_t {
    std::vector<std::shared_ptr<void>> layers;
};

struct preview_result_t {
    std::shared_ptr<preview_drawable_t> drawable;
    bool downward = false;
    // The cells drawn, sorted by row then column, without repeats.
    std::vector<stratum::grid_no> reach, focus, targets;
    // The aim cell of an aimed preview (none: no_grid).
    stratum::grid_no aim = stratum::no_grid;
};

// The leader's room and view when the view is limited: in a corridor, or
// with the player's view flag set.
struct view_limit_t {
    int32_t room = -1;
    logic::view_range_t view;
};
[[nodiscard]] std::optional<view_limit_t> leader_view_limit(system_t& system);
[[nodiscard]] bool within_view(const unit::unit_t& leader, const unit::unit_t& other, const view_limit_t& limit);

// Moves the units the skill must not see off the grid; puts them back when
// destroyed or asked.
class hidden_units_t {
public:
    hidden_units_t(system_t& system, const info::skillinf_t& skill, const std::optional<view_limit_t>& limit);
    ~hidden_units_t() { restore_hidden_units(); }
    hidden_units_t(const hidden_units_t&) = delete;
    hidden_units_t& operator=(const hidden_units_t&) = delete;

    void restore_hidden_units();
    [[nodiscard]] size_t size() const { return saved_.size(); }

private:
    struct saved_t {
        std::weak_ptr<unit::unit_t> unit;
        unit::rect_t area;
    };
    std::vector<saved_t> saved_;
};

// The preview cells of the skill from the leader in its facing. `item_id`
// names the item the skill comes from (0: none).
[[nodiscard]] preview_result_t build_reach_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id,
                                                   bool aimed, const std::optional<view_limit_t>& limit);

// The arrow of an aimed line skill, in world space.
struct arrow_t {
    D3DXVECTOR3 start{}, end{};
    float head = 0.0f;
    float scale = 0.0f;
};
// The arrow from the leader's cell for a kind-1 skill facing `dir`.
[[nodiscard]] arrow_t aimed_arrow(const info::skillinf_t& skill, horizontal_t<int> cell, int32_t dir);

// Makes the arrow of an aimed preview in the layer's render list from its
// start, end and arc height; the list holds it weakly, so it shows while the
// answer is held. Without a maker the arrow is a plain line over the floor.
using preview_arrow_maker_fn = std::shared_ptr<void> (*)(core::has_3d_t& layer, const D3DXVECTOR3& start,
                                                         const D3DXVECTOR3& end, float height);
preview_arrow_maker_fn set_preview_arrow_maker(preview_arrow_maker_fn maker);

[[nodiscard]] preview_result_t aimed_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id,
                                             const std::optional<view_limit_t>& limit);

// The operations the menus call: view limit, hidden units, the preview.
[[nodiscard]] preview_result_t reach_preview(system_t& system, const info::skillinf_t& skill);
[[nodiscard]] preview_result_t aimed_reach_preview(system_t& system, const info::skillinf_t& skill, int32_t item_id);
// The leader's own cell in yellow; none without a leader or a floor map.
[[nodiscard]] std::shared_ptr<void> leader_cell_overlay(system_t& system);

}  // namespace dunvel::battle
