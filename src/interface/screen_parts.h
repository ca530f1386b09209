#pragma once

// What the screen's two sources share: the log line of an order, the command
// that calls a function for one unit, and the placing and posing of actors.

#include "battle/floor/unit.h"
#include "battle/orders/act_units.h"
#include "interface/actors/moves.h"
#include "interface/screen.h"

#include <functional>
#include <memory>
#include <string>

namespace dunvel::Interface::screen_parts {

inline h_rect_t<int> cells_of(const battle::unit::rect_t& r) { return {r.x0, r.z0, r.x1, r.z1}; }

// Writes "Screen: order <op> <args>" to the log.
void order(const std::string& op, const std::string& args = {});

// A moment command of one unit that calls its function.
class unit_call_t final : public basic_moment_command_t<has_actor_t> {
public:
    unit_call_t(implement_t* implement, uint32_t unit, std::function<void()> function)
        : basic_moment_command_t<has_actor_t>(implement, unit), function(std::move(function)) {}
    std::function<void()> function;

protected:
    void run() override {
        if (function) function();
    }
};

// Puts the actor on the cell at the height; a cell without a place does nothing.
void place_on_cell(actor_t& actor, horizontal_t<int> cell, float height);

// The pose's passive motion on the figure. With a lifetime it lasts until
// the lifetime has gone; without one, until the next motion or pose.
std::shared_ptr<actor_callback_t> pose_callback(const interface_t& ui, uint32_t unit, int32_t pose,
                                                std::weak_ptr<const void> lifetime, bool timed);

// Logs an actor the rules added, as an error when the screen cannot show it.
void log_added_actor(const battle::unit_actor_init_t& init, const actor_t* actor);

}  // namespace dunvel::Interface::screen_parts
