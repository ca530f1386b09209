// The busy orders: a unit's step, its standing run and the turn end that
// closes a run of moves.
#include "battle/orders/act_orders.h"

#include "battle/system/system_services.h"
#include "battle/floor/unit.h"
#include "battle/system/screen_actors.h"
#include "battle/system/screen_faces.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"

#include <algorithm>
#include <cmath>

namespace dunvel::battle::act {

namespace {
constexpr double kDefaultStep = 0.25;
constexpr double kStraightAfterDiagonal = 0.3535533905932738;  // 0.25 * sqrt(2)
constexpr double kDiagonalAfterStraight = 0.17677669529663687;  // 0.25 / sqrt(2)
constexpr double kPaceOne = 0.49;
constexpr double kPaceTwo = 0.3233333333333333;
constexpr double kFollowerShare = 0.9999;
constexpr int32_t kRunPose = 109;  // "RUN"
constexpr double kRunPoseWait = 0.275;
constexpr double kRunPoseHold = 0.375;
}  // namespace

int32_t& move_parity() {
    static int32_t parity = 0;
    return parity;
}

move_t::move_t(const unit::unit_t& unit, bool notice, int32_t pace, int32_t regard_unit)
    : unit_id(unit.id()), x(unit.cell_area().x0), y(unit.cell_area().z0), dir(unit.dir()),
      lead((unit.side_byte() & 0x01) != 0), take_along((unit.side_byte() & 0x02) != 0), notice(notice), pace(pace),
      regard_unit(static_cast<uint32_t>(regard_unit)) {
    // The info record's move frames at offset 24, at 30 frames a second.
    if (const info::unitinf_t& info = unit.info(); info && info.stack_or_classes() != 0)
        time = static_cast<double>(info.stack_or_classes()) / 30.0;
}

double move_t::step_time() const {
    const bool diagonal = (dir & 1) != 0;
    double seconds;
    if (!std::isnan(time)) {
        seconds = diagonal ? time / std::sqrt(2.0) : time;
    } else {
        // A follower keeps the leader's rhythm: after a leading diagonal step
        // a straight one takes as long as that diagonal, and the reverse.
        const int32_t parity = move_parity();
        seconds = kDefaultStep;
        if (!lead && parity != 0 && (parity > 0) != diagonal)
            seconds = diagonal ? kDiagonalAfterStraight : kStraightAfterDiagonal;
        if (pace == 1) seconds *= kPaceOne;
        else if (pace == 2) seconds *= kPaceTwo;
    }
    if (lead)
        move_parity() = diagonal ? 1 : -1;
    else
        seconds *= kFollowerShare;
    return seconds;
}

void move_t::run(runner_t& runner) {
    const screen_faces_t& ui = runner.ui;
    push_target_t chain;
    runner.start_busy_lane(chain, unit_id);
    const double seconds = step_time();
    std::shared_ptr<int32_t> token;
    if (take_along) {
        token = make_counter();
        chain = chain->push(ui.lanes->make_take_along_callback(token));
    }
    if (regard_unit != 0) chain = chain->push(ui.scene->regard_actor(regard_unit));
    const command_t run = chain->push(ui.actors->turn(unit_id, dir, 0, 0))->push(ui.actors->make_run_command(unit_id, x, y, seconds));
    if (token) run->push(ui.lanes->callback(std::move(token)));
}

void still_t::run(runner_t& runner) {
    const screen_faces_t& ui = runner.ui;
    auto pose_token = make_counter();
    auto started = make_counter();
    const double run2 = ui.floor->motion_length(static_cast<int32_t>(unit_id), "RUN2");
    push_target_t chain;
    runner.start_busy_lane(chain, unit_id);
    if (dir != -1) chain = chain->push(ui.actors->turn(unit_id, dir, 0, 0));
    chain->push(ui.lanes->callback(started));
    chain->push(ui.actors->set_pose_held(unit_id, kRunPose, pose_token));
    chain->push(ui.lanes->wait_time(kRunPoseWait));
    // The pose lasts until the sub container's hold lets the token go.
    ui.lanes->sub_driver()
        ->push(ui.lanes->wait_watch(std::weak_ptr<const void>(started)))
        ->push(ui.lanes->wait_time(std::max(run2 / 2.0, kRunPoseHold)))
        ->push(ui.lanes->callback(std::move(pose_token)));
}

void turnend_t::run(runner_t&) {
    if (world_turn) move_parity() = 0;
}

}  // namespace dunvel::battle::act
