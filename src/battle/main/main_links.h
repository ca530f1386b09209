// What the battle main object's input reaches through links: the camp's
// facilities (the camp menu opened from the field), the dungeon's
// item-action interface the menus and the skill keys act through, and the
// end of a floor its question boxes lead to. The battle's own interface and
// exits are the defaults; the camp registers its facilities at start-up;
// tests register fakes. An empty function answers as if nothing were there:
// no interface, no facility, a floor that does not end.
//
// Main thread only.
#pragma once

#include "battle/step/step_orders.h"
#include "battle/system/screen_types.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::info {
struct skillinf_t;
}

namespace dunvel::battle {

class main_t;
namespace unit {
class unit_t;
}

// The dungeon's item-action interface as the battle input uses it.
class field_io_i {
public:
    virtual ~field_io_i() = default;
    // Whether the leader may use the skill now.
    [[nodiscard]] virtual bool skill_usable(const info::skillinf_t& skill) = 0;
    // Uses it as the leader's turn; -1 when refused.
    virtual int32_t use_skill(const info::skillinf_t& skill) = 0;
    // Shows the caption of the facility node opened with this interface.
    virtual void show_caption_for(const std::weak_ptr<const void>& node) = 0;
    // The pick-up of `unit` at `cell` (x + y * W) after its move: whether an
    // object there stops the step, the items taken and those left lying.
    virtual logic::floor_pickup_t pick_up_at(unit::unit_t& unit, int32_t cell) = 0;
};

struct main_links_t {
    // The interface made for the main object; the caller moves the command
    // serial on first.
    std::function<std::shared_ptr<field_io_i>(main_t& main)> make_io;
    // Opens camp facility `id` with `argument` (1, 0: the camp menu): its
    // node, or none. The camp may take the interface, leaving `io` empty.
    std::function<std::weak_ptr<const void>(int32_t id, int32_t argument, std::shared_ptr<field_io_i>& io)>
        open_facility;
    // Ends the floor of the exit behind `tail`.
    std::function<void(const std::weak_ptr<main_t>& main, int32_t value, bool with_pose,
                       const std::weak_ptr<unit::unit_t>& unit, const push_target_t& tail)>
        leave_floor;
    // The unit's exit pose after `tail`, then the waits of the exit.
    std::function<void(main_t& main, const std::shared_ptr<unit::unit_t>& unit, const push_target_t& tail,
                       const std::weak_ptr<const void>& node)>
        leave_floor_animated;
};

// Replaces the registration; answers the previous one.
main_links_t set_main_links(main_links_t links);
[[nodiscard]] const main_links_t& main_links();

}  // namespace dunvel::battle
