// The fall of a unit on the battle screen: the actor takes its "DEAD" pose
// while a token keeps it alive, the battle may ask the scripts what to do
// with the fallen ("kill", or "seize" for a capture), the presentation waits
// for the death motion, a capture shows its effect, and the actor is handed
// to the screen's dead command, after which the token is let go.
//
//   quiet        no pose, no question, no wait for the motion
//   capture 3    no pose and no keep-alive, but the question and the wait
//   capture 4, 5 also the capture effect beside the chain
//   no_query     no question
//   wait_motion  wait for the death motion; exact_wait: its length, else
//                half a second more
//
// The question's answer sets the script variables "BtlParam" (the race)
// and "BtlResult" (the request flag: the query flag for a defeat, 1 for
// captures 1 and 4, 0 otherwise), then the fall waits until the request
// queue has drained.
//
// Main thread only.
#pragma once

#include "battle/orders/act_steps.h"
#include "battle/floor/unit_object.h"
#include "battle/system/screen_types.h"

#include <cstdint>
#include <memory>

namespace dunvel::battle::act {

struct fall_args_t {
    uint32_t unit = 0;
    int32_t race = 0;
    unit::rect_t rect{};
    bool no_query = false;
    bool query_flag = false;
    bool quiet = false;
    std::shared_ptr<int32_t> token;
    int32_t capture = 0;
    bool wait_motion = false;
    bool exact_wait = false;
};

// Pushes the fall after `target`; answers the last node pushed.
command_t push_fall(const screen_faces_t& ui, const push_target_t& target, const fall_args_t& fall);
// The fall without its question, rectangle and capture.
command_t push_quiet_fall(screen_lanes_i& lanes, screen_actors_i& actors, screen_floor_i& floor,
                          const push_target_t& target, uint32_t unit, bool quiet, std::shared_ptr<int32_t> token,
                          bool wait_motion, bool exact_wait);

// The fall of a unit an action left down, as the action's presentation
// hands it over: the fall above, with the unit's record bits.
void push_downed_fall(const screen_faces_t& ui, const push_target_t& lane, const fall_request_t& fall);

}  // namespace dunvel::battle::act
