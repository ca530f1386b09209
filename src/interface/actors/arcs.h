// The vertical moves, arcs and steps of an actor, and the two helpers every
// arc of the battle screen uses.
//
// All commands here are sustained actor commands (interface/actors/moves.h): no
// actor at start finishes them at once, an actor gone at an advance
// finishes them there, and an advance does nothing while the core is not
// running.
//
//   command       moves                                        ends
//   launch_t      height from 0 to 60, linear, speed-scaled    at the time
//   subside_t     falls under gravity to height 0              on the floor
//   drop_t        falls to -52.5; the body is clipped below    on -52.5
//                 the floor from the first step at or below 0
//   toss_t        a vertical arc in place (portion of it)      at the time
//   step_t        out to a step point on an arc, waits, back   at home
//                 home on a second arc (eased)
//   stepback_t    backwards to a point on an arc, then faces   at the point
//
// Speeds and times come through floors that also catch NaN: a NaN speed is
// the smallest speed, never a NaN position. A direction outside 0..7 has no
// facing: a step in it stays home and an actor facing it keeps its facing.
//
// Main thread only.
#pragma once

#include "interface/actors/moves.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace dunvel::Interface {

// a·u² + b·u + c at u = t + s.
struct arc_t {
    float a = 0.0f, b = 0.0f, c = 0.0f, s = 0.0f;
    [[nodiscard]] float at(float t) const { return (a * (t + s) + b) * (t + s) + c; }
};
struct arc_d_t {
    double a = 0.0, b = 0.0, c = 0.0, s = 0.0;
};

// Solves a 3 x 3 system given as its augmented 3 x 4 matrix stored column
// by column (row r, column c at m[3 c + r]); the solution ends in the fourth
// column. Gauss–Jordan without pivoting and without a zero test: a zero
// pivot gives infinities or NaNs.
void solve_3x3(std::array<float, 12>& m);

// The parabola through three samples. The times are shifted by whole units
// until neither of the first two is 0 (the first pivot must not vanish),
// then solved by Gauss–Jordan elimination without pivoting in floats.
[[nodiscard]] arc_t fit_parabola3(float t0, float y0, float t1, float y1, float t2, float y2);
// The same steps in doubles.
[[nodiscard]] arc_d_t fit_parabola3_d(double t0, double y0, double t1, double y1, double t2, double y2);

// from when from and to are equal in every coordinate (NaN counts as
// unequal), else from + (to - from) · ratio per coordinate.
[[nodiscard]] D3DXVECTOR3 move_interpolate(float ratio, const D3DXVECTOR3& from, const D3DXVECTOR3& to);

// max(value, floor) that gives the floor for a NaN value.
[[nodiscard]] inline double floor_at(double value, double floor) { return value >= floor ? value : floor; }

// The facing of direction 0..7 (0 is -y on the grid, clockwise in eighths);
// NaN outside.
[[nodiscard]] float direction_facing(int32_t direction);
// The actor faces the angle: its facing, and its figure's yaw unless the
// race keeps its facing or the actor is carried. A NaN angle keeps the
// facing.
void face(actor_t& actor, float angle);

// ------------------------------------------------------------ vertical

class vertical_move_t : public sustained_actor_command_t, public advancer::node_t {
public:
    vertical_move_t(implement_t* implement, gameid::UNIT_ID unit, double duration, double exponent, double speed,
                    float from, float to);
    void advance(const advance_info& info) override;

    double elapsed = 0.0;
    double duration;
    double exponent;
    double speed;
    float from_height;
    float to_height;

protected:
    virtual void height_hook(actor_t&, float) {}
};

class launch_t final : public vertical_move_t {
public:
    using vertical_move_t::vertical_move_t;
};

class fall_t : public sustained_actor_command_t, public advancer::node_t {
public:
    fall_t(implement_t* implement, gameid::UNIT_ID unit, float floor, double speed);
    void advance(const advance_info& info) override;

    float floor;
    double gravity = 9.80665;
    double velocity = 0.0;
    double accumulator = 0.0;
    double speed;

protected:
    virtual void height_hook(actor_t&, float) {}
};

class subside_t final : public fall_t {
public:
    using fall_t::fall_t;
};

class drop_t final : public fall_t {
public:
    using fall_t::fall_t;

    std::shared_ptr<float> floor_clip;

protected:
    void height_hook(actor_t& actor, float height) override;
    void end(actor_t*) override;
};

// --------------------------------------------------------------- arcs

class toss_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    toss_t(implement_t* implement, gameid::UNIT_ID unit, double duration, double portion, arc_d_t arc);
    void advance(const advance_info& info) override;

    double elapsed = 0.0;
    double duration;
    double portion;
    arc_d_t arc;
};

// Where a step puts the actor at its end: a grid point and a direction
// (-1 keeps the facing).
struct return_placement_t {
    horizontal_t<float> point{0.0f, 0.0f};
    int32_t direction = -1;
};

struct step_heights_t {
    float go = 0.0f;
    float back = 0.0f;  // NaN: 0.75 of the go height
};
struct step_times_t {
    double go = 0.0;
    double back = 0.0;  // NaN: 0.1
};

class step_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    step_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, int32_t direction,
           std::optional<return_placement_t> placement, step_heights_t heights, step_times_t times, float distance,
           std::shared_ptr<warp_t> warp, std::optional<horizontal_t<float>> point, double return_at);
    void advance(const advance_info& info) override;

    std::optional<return_placement_t> placement;
    D3DXVECTOR3 start;
    D3DXVECTOR3 step_point;
    D3DXVECTOR3 home;
    double go_elapsed = 0.0;
    double go_time;
    double return_elapsed = 0.0;
    double return_time;
    double return_at;
    float go_height;
    float return_height;
    arc_t go_arc;
    arc_t return_arc;
    std::shared_ptr<warp_t> warp;
    std::shared_ptr<void> warp_executor;

private:
    void finish_step(actor_t* actor);
};

class stepback_t final : public sustained_actor_command_t, public advancer::node_t {
public:
    stepback_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<float> point, int32_t direction,
               float arc_height, double time);
    void advance(const advance_info& info) override;

    D3DXVECTOR3 start;
    D3DXVECTOR3 target;
    float final_facing;
    double time;
    double elapsed = 0.0;
    arc_t arc;
};

// ------------------------------------------------------------- makers

// Lifts the figure to height 60 in 0.1549193338482967 s at speed 1.
[[nodiscard]] std::shared_ptr<launch_t> make_launch_command(implement_t* implement, gameid::UNIT_ID unit,
                                                            double speed);
[[nodiscard]] std::shared_ptr<subside_t> make_subside_command(implement_t* implement, gameid::UNIT_ID unit,
                                                              double speed);
[[nodiscard]] std::shared_ptr<drop_t> make_drop_command(implement_t* implement, gameid::UNIT_ID unit, double speed);
// An arc through heights 0, `height`, 0 over `duration`; `portion` of it is played.
[[nodiscard]] std::shared_ptr<toss_t> make_toss_command(implement_t* implement, gameid::UNIT_ID unit, float height,
                                                        double duration, double portion);
[[nodiscard]] std::shared_ptr<stepback_t> make_stepback_command(implement_t* implement, gameid::UNIT_ID unit,
                                                                horizontal_t<float> point, int32_t direction,
                                                                float arc_height, double time);
[[nodiscard]] std::shared_ptr<step_t> make_step_command(implement_t* implement, gameid::UNIT_ID unit,
                                                        horizontal_t<int> cell, int32_t direction,
                                                        std::optional<return_placement_t> placement,
                                                        step_heights_t heights, step_times_t times, float distance,
                                                        std::shared_ptr<warp_t> warp,
                                                        std::optional<horizontal_t<float>> point, double return_at);
[[nodiscard]] std::shared_ptr<step_t> make_warp_step_command(implement_t* implement, gameid::UNIT_ID unit,
                                                             horizontal_t<int> cell, int32_t direction,
                                                             step_heights_t heights, step_times_t times,
                                                             float distance, std::shared_ptr<warp_t> warp,
                                                             std::optional<horizontal_t<float>> point,
                                                             double return_at);
[[nodiscard]] std::shared_ptr<step_t> make_plain_step_command(implement_t* implement, gameid::UNIT_ID unit,
                                                              horizontal_t<int> cell, int32_t direction,
                                                              step_heights_t heights, step_times_t times,
                                                              float distance, std::optional<horizontal_t<float>> point,
                                                              double return_at);

}  // namespace dunvel::Interface
