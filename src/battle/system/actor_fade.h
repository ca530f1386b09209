// The steps that bring a newly placed unit's actor in behind a completion
// object: the actor fades in tied to it, and the object joins the actor's
// attached objects, so whoever waits on it waits for the actor.
#pragma once

#include "battle/system/screen_floor.h"
#include "battle/system/system_services.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle {

// `flag` is the fade's own flag; the fade takes no time of its own.
inline void push_actor_fade_in(screen_floor_i& screen, const order_chain_t& order, int32_t unit_id,
                               const std::shared_ptr<void>& completion, bool flag) {
    presentation_step_t fade;
    fade.kind = presentation_step_t::fade;
    fade.unit_id = unit_id;
    fade.payload = completion;
    fade.flag = flag;
    fade.value = -1;
    fade.seconds = 0.0;
    screen.push(order, fade);
    presentation_step_t attach;
    attach.kind = presentation_step_t::attach;
    attach.unit_id = unit_id;
    attach.payload = completion;
    screen.push(order, attach);
}

}  // namespace dunvel::battle
