// The battle screen's effect player: the numbered effects of an action and
// their timing, the one-shot effects of the singly table, flashes over a
// figure and an actor's flight effect.
//
// One face of `screen_facade_i`; a caller that needs only this part of the
// screen includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dunvel::battle {

class screen_effects_i {
public:
    // A one-shot effect of the singly table from a cell rectangle at a unit
    // and its cell rectangle.
    virtual command_t singly(int32_t effect, const unit::rect_t& from, uint32_t unit, const unit::rect_t& at) = 0;
    // A one-shot effect of the singly table from a rectangle to each receiver.
    virtual command_t play_singly(int32_t effect, const unit::rect_t& from,
                                  const std::vector<singly_target_t>& to) = 0;
    // The flash of kind `kind` over the unit's figure.
    virtual command_t make_flash_callback(int32_t kind, uint32_t unit) = 0;
    // The actor's flight effect, until the token goes.
    virtual command_t make_actor_effect_callback(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // A numbered effect from the user's rectangle: played at the candidate
    // point nearest the rectangle's centre, toward the targets; `origin`
    // (none: the rectangle) is where it leaves the figure.
    virtual command_t effect(int32_t effect, const unit::rect_t& area, int32_t type_id, int32_t dir,
                             const std::vector<floor_point_t>& points, const std::vector<floor_point_t>& targets,
                             const std::vector<floor_point_t>& grid, std::shared_ptr<const point_t> origin) = 0;
    // The four times of a numbered effect played from the rectangle.
    [[nodiscard]] virtual std::array<double, 4> effect_point_list(int32_t effect, const unit::rect_t& area,
                                                                  const floor_point_t& centre) = 0;

protected:
    ~screen_effects_i() = default;
};

}  // namespace dunvel::battle
