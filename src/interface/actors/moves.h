// Sustained actor commands and the horizontal moves.
//
// A sustained actor command drives the actor of one unit over several core
// sub-steps. When it starts it looks its actor up: with one it registers in
// the core's advancer list, binds the actor weakly and calls `begin`;
// without one it finishes at once, so its successors start in the same walk
// and `begin` is never called. Its stop (the finish) takes it out of the
// core's lists, so a finished command held elsewhere no longer advances,
// then calls `end` with the actor (or none).
//
// The horizontal moves carry the actor to a cell in a given time: `fly_t`
// over a total time, `run_t` over a time per cell with the "RUN" motion.
// The actor is logically at the target cell from the first sub-step; its
// position is interpolated linearly in x and z (a coordinate that does not
// change is copied, so it does not drift), its height is left to the
// vertical commands. Each move asks the core once for fine stepping near its
// end, and the part of the last sub-step it did not use is carried over to
// the actor's next move (at most 1/30 s of it).
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "data/gameid.h"
#include "interface/commands.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>

namespace dunvel::Interface {

class actor_t;

class sustained_actor_command_t : public basic_sustained_command_t<has_actor_t> {
public:
    sustained_actor_command_t(implement_t* implement, gameid::UNIT_ID unit)
        : basic_sustained_command_t<has_actor_t>(implement, unit) {}

    std::weak_ptr<actor_t> actor;

protected:
    void on_start() override;
    void on_finish() override;
    virtual void begin(actor_t&) {}
    virtual void end(actor_t*) {}
    // The bound actor once started, else the unit's actor.
    [[nodiscard]] std::shared_ptr<actor_t> find_own_actor() const;

    uint8_t started = 0;
};

class sustained_move_actor_command_t : public sustained_actor_command_t {
public:
    using sustained_actor_command_t::sustained_actor_command_t;

    // While the command runs the actor holds it weakly: the actor is moving.
    std::shared_ptr<int32_t> move_token;

protected:
    void add_move_token(actor_t& actor);
};

class horizontal_move_t : public sustained_move_actor_command_t, public advancer::node_t {
public:
    // A negative time is seconds per cell.
    horizontal_move_t(implement_t* implement, gameid::UNIT_ID unit, horizontal_t<int> cell, double time,
                      double exponent);
    void advance(const advance_info& info) override;

    horizontal_t<int> target_cell;
    D3DXVECTOR3 start{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 target{0.0f, 0.0f, 0.0f};
    double elapsed = 0.0;
    double boost_time = 0.0;
    double duration = 0.0;
    double exponent = 1.0;

protected:
    void begin(actor_t& actor) override;
    void end(actor_t*) override;
    // One step of the move by `dt` seconds.
    void step(actor_t& actor, double dt);
};

class fly_t final : public horizontal_move_t {
public:
    using horizontal_move_t::horizontal_move_t;
};

class animated_horizontal_move_t : public horizontal_move_t {
public:
    using horizontal_move_t::horizontal_move_t;
};

class run_t final : public animated_horizontal_move_t {
public:
    using animated_horizontal_move_t::animated_horizontal_move_t;

    int32_t pose = 109;
    std::shared_ptr<void> running_motion;

protected:
    void begin(actor_t& actor) override;
    void end(actor_t* actor) override;
};

// A run to the cell at `seconds_per_cell` (below 0 counts as 0).
[[nodiscard]] std::shared_ptr<run_t> make_run_command(implement_t* implement, gameid::UNIT_ID unit,
                                                      horizontal_t<int> cell, double seconds_per_cell);
// A flight to the cell in `seconds` (below 0 counts as 0).
[[nodiscard]] std::shared_ptr<fly_t> make_fly_command(implement_t* implement, gameid::UNIT_ID unit,
                                                      horizontal_t<int> cell, double seconds);

}  // namespace dunvel::Interface
