// The battle screen's actors: making, placing, turning, fading and removing
// a unit's actor, its poses and motions, the movers of an action's motion
// parts, and the measures of its figure. Actor commands look their actor up
// when they start and finish at once when it is gone.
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

namespace dunvel::battle::act {
class figure_times_i;
}

namespace dunvel::battle {

struct unit_actor_init_t;

class screen_actors_i {
public:
    // ---- Actors ----
    virtual command_t erase_actor(uint32_t unit) = 0;
    // Direction 0 to 7; above 7 keeps the direction.
    virtual command_t turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) = 0;
    // Fades the actor out (fade) or in (show) over `seconds`; the holder is
    // released when it is done.
    // `value` is the fade's own mode, handed over unchanged.
    virtual command_t fade(uint32_t unit, std::shared_ptr<const void> holder, int32_t value, double seconds) = 0;
    virtual command_t show(uint32_t unit, std::shared_ptr<const void> holder, int32_t value) = 0;
    virtual command_t set_pose(uint32_t unit, int32_t pose) = 0;
    virtual command_t make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) = 0;

    // ---- The action presentation: motion and holds ----
    // Plays the named figure motion on the actor; `hooked` keeps the motion's
    // hook, `keep` lives as long as the motion, `time` goes to the figure.
    virtual command_t puppet_motion(uint32_t unit, const string_t& motion, bool hooked,
                                    std::shared_ptr<const void> keep, double time) = 0;
    // Shows a concealed actor again; `holder` is watched, not kept.
    virtual command_t show_actor(uint32_t unit, std::weak_ptr<const void> holder) = 0;
    // Replaces the actor's condition icons.
    virtual command_t set_conditions(uint32_t unit, std::vector<int32_t> ids,
                                     std::vector<std::array<int32_t, 3>> second) = 0;
    // Switches the actor to the pose while `holder` lives.
    virtual command_t set_pose_held(uint32_t unit, int32_t pose, std::weak_ptr<const void> holder) = 0;
    // The actor keeps `held` alive for as long as it exists.
    virtual command_t hold_with_actor(uint32_t unit, std::shared_ptr<const void> held) = 0;
    // A command of the unit's actor that lasts until `token` has expired, so
    // that later commands of the unit wait for it.
    virtual command_t make_unit_wait(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // The radius and height of the unit's figure (zero without one).
    [[nodiscard]] virtual extent_t actor_extent(uint32_t unit, int32_t height_arg) = 0;
    // Where actors' motion times come from.
    virtual act::figure_times_i& figure_times() = 0;

    // ---- The stand-alone orders: actors ----
    // Makes the unit's actor as `init` describes it when it runs.
    virtual command_t create_actor(const unit_actor_init_t& init) = 0;
    // The unit's actor runs to the cell (x, y) in `seconds`.
    virtual command_t make_run_command(uint32_t unit, int32_t x, int32_t y, double seconds) = 0;
    // Puts the actor on the cell at once.
    virtual command_t place_actor(uint32_t unit, int32_t x, int32_t y) = 0;
    // The unit's hold link ends.
    virtual command_t hug_end(uint32_t unit) = 0;
    // Fades the actor out over `seconds` while `holder` lives.
    virtual command_t make_actor_fade_callback(uint32_t unit, std::weak_ptr<const void> holder, int32_t value,
                                               double seconds) = 0;
    // Sets the actor's height above the floor, its other coordinates kept.
    virtual command_t make_move_actor_callback(uint32_t unit, float height) = 0;
    // Lowers the actor to the ground over `seconds`.
    virtual command_t make_subside_command(uint32_t unit, double seconds) = 0;
    virtual command_t modify_actor(uint32_t unit, const actor_look_t& look) = 0;
    virtual command_t change_aura(uint32_t unit, int32_t kind, float first, float second, bool flag) = 0;
    // The actor goes down for good (quiet: without its fall).
    virtual command_t dead(uint32_t unit, bool quiet) = 0;
    // Shows (on) or hides a hideable actor, with its fade unless immediate.
    virtual command_t make_ignite_callback(uint32_t unit, bool on, bool immediate) = 0;

    // ---- The motion parts of an action: movers ----
    // A step out and back: the figure leaves by the offsets (ox, oy) over
    // `out`, stays until `length` has passed and comes back over `back`. The
    // plain form steps `reach` cells along the direction, the aimed form
    // toward `aim`; `extra` is added to the step's vector.
    virtual command_t step(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t figure, float ox, float oy,
                           double out, double length, double back, float reach, const floor_point_t& extra) = 0;
    virtual command_t step_b(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t figure, float ox,
                             float oy, double out, double length, double back, const floor_point_t& extra,
                             const floor_point_t& aim) = 0;
    // A jump from one rectangle to another along an arc of `rise`.
    virtual command_t step_c(uint32_t unit, const unit::rect_t& from, const unit::rect_t& to, float arc, double out,
                             double time, double length, float rise) = 0;
    // The recoil of a countering unit, `token` held while it lasts.
    virtual command_t damage_step(uint32_t unit, const unit::rect_t& area, int32_t dir, int32_t value, double out,
                                  double length, double back, std::shared_ptr<const void> token, float scale,
                                  float extra) = 0;
    virtual command_t stepback(uint32_t unit, const floor_point_t& at, int32_t dir, float distance, double time) = 0;
    // A slide from one rectangle to another (direction -1: the figure keeps its facing).
    virtual command_t move2(uint32_t unit, const unit::rect_t& from, const unit::rect_t& to, int32_t dir, double time,
                            bool option, float height) = 0;
    // A dash to the point and back.
    virtual command_t recipro(uint32_t unit, const unit::rect_t& area, const floor_point_t& at, double out,
                              double stay, double back) = 0;
    // The figure thrown up: by the offsets over `up`, down over `down`.
    virtual command_t toss(uint32_t unit, float height, float dx, float dy, double up, double down) = 0;
    // The figure thrown along an arc of `height` for `seconds`, `fraction` of
    // it played; `lift` raises its start.
    virtual command_t toss_arc(uint32_t unit, float height, float lift, double seconds, double fraction) = 0;
    virtual command_t fly(uint32_t unit, int32_t x, int32_t y, double seconds) = 0;
    // Lifts the figure off the floor over `seconds`.
    virtual command_t make_launch_command(uint32_t unit, double seconds) = 0;
    // Puts the actor on the cell; a no-cell coordinate keeps the old one.
    virtual command_t make_place_actor_callback(uint32_t unit, int32_t x, int32_t y) = 0;
    virtual command_t make_place_actor_callback_b(uint32_t unit, int32_t x, int32_t y) = 0;
    // Puts the actor above the point at a height.
    virtual command_t make_drop_position_callback(uint32_t unit, const floor_point_t& at, float height) = 0;
    // The figure scaled by `factor` while it flies an arc of `height`, until the token goes.
    virtual command_t make_hiscale_command(uint32_t unit, std::weak_ptr<const void> token, float height,
                                           float factor) = 0;
    virtual command_t make_blur_command(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // Two units moving as one.
    virtual command_t dynamic(uint32_t unit, int32_t value, int32_t dir, int32_t dir_b, uint32_t second,
                              int32_t second_value, double seconds, int32_t flag) = 0;

    // ---- The motion parts of an action: figures ----
    // Fades the hidden actor in while `token` lives.
    virtual command_t fade_show(uint32_t unit, std::weak_ptr<const void> token) = 0;
    // Plays the pose's motion once.
    virtual command_t pose_motion(uint32_t unit, int32_t pose) = 0;
    virtual command_t alpha(uint32_t unit, double alpha, double length, double in, double out) = 0;
    virtual command_t make_scale_callback(uint32_t unit, float scale, double seconds) = 0;
    // The named point of the unit's figure; none without an actor.
    [[nodiscard]] virtual std::shared_ptr<const point_t> figure_locater(uint32_t unit, int32_t point) = 0;

protected:
    ~screen_actors_i() = default;
};

}  // namespace dunvel::battle
