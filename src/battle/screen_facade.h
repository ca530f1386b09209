// What the presentation orders and suborders make on the battle screen. Every
// operation makes a command node (or a callback node) and hands it back; the
// caller pushes it onto a push target, and nothing happens until the driver
// starts the node. The waits on units are the exception: they join the
// chains a container holds at the moment of the call, so they are linked in
// already and return the node to push behind. Actor commands look their
// actor up when they start and finish at once when it is gone.
//
// The battle screen implements this as part of `screen_i`; the battle module
// never reaches the screen's classes.
//
// Main thread only.
#pragma once

#include "battle/screen_commands.h"
#include "battle/unit_object.h"
#include "engine/driver.h"
#include "engine/string.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace dunvel::sound {
struct voice_t;
}
namespace dunvel::battle::act {
struct hp_change_t;
}

namespace dunvel::battle {

using push_target_t = std::shared_ptr<driver::has_push_t>;
using command_t = std::shared_ptr<driver::node_t>;

class screen_facade_i {
public:
    virtual ~screen_facade_i() = default;

    // ---- Containers ----
    // The main container: the battle takes no input while it runs a node.
    virtual push_target_t main_driver() = 0;
    // The sub container: plays alongside; nobody waits for it.
    virtual push_target_t sub_driver() = 0;

    // ---- Waits ----
    // Finishes after `seconds`.
    virtual command_t wait_time(double seconds) = 0;
    // Barriers of the main container over the unfinished commands of the
    // unit(s) as they stand now; a zero id counts as none.
    virtual command_t wait_actor(uint32_t unit) = 0;
    virtual command_t wait_actors(const std::vector<uint32_t>& units) = 0;
    virtual command_t wait_actors_b(uint32_t unit, uint32_t second) = 0;
    // The same barriers in the sub container.
    virtual command_t wait_actor_main(uint32_t unit) = 0;
    virtual command_t wait_actors_main(uint32_t unit, uint32_t second) = 0;
    virtual command_t wait_actors_sub(const std::vector<uint32_t>& units) = 0;
    // Finishes once the watched object has expired (held weakly).
    virtual command_t wait_watch(std::weak_ptr<const void> watched) = 0;
    // The same for a node: finishes once the node has gone.
    virtual command_t wait_watch_b(std::weak_ptr<driver::node_t> watched) = 0;

    // ---- Counters and callbacks ----
    // Makes a counter, pushes its release onto `lane` and a watch on it behind;
    // returns the watch.
    virtual command_t counter_release(const push_target_t& lane) = 0;
    // The warp wait of an action; holds a copy of the counter.
    virtual command_t counter_wait(uint32_t unit, std::shared_ptr<Interface::warp_t> warp,
                                   std::shared_ptr<int32_t> counter) = 0;
    // A moment that drops the held object when it runs.
    virtual command_t callback(std::shared_ptr<const void> held) = 0;
    // A moment that releases its copy of the counter.
    virtual command_t release_at(std::shared_ptr<int32_t> counter) = 0;
    // A moment that runs each function in order.
    virtual command_t callback_list(std::vector<std::function<void()>> functions) = 0;

    // ---- Actors ----
    virtual command_t erase_actor(uint32_t unit) = 0;
    // Direction 0 to 7; above 7 keeps the direction.
    virtual command_t turn(uint32_t unit, int32_t dir, uint8_t flag_a, uint8_t flag_b) = 0;
    // Fades the actor out (fade) or in (show) over `seconds`; the holder is
    // released when it is done.
    virtual command_t fade(uint32_t unit, std::shared_ptr<const void> holder, double seconds) = 0;
    virtual command_t show(uint32_t unit, std::shared_ptr<const void> holder, double seconds) = 0;
    virtual command_t set_pose(uint32_t unit, int32_t pose) = 0;
    virtual command_t make_hug_begin_callback(uint32_t unit, uint32_t grabbed, uint8_t flag) = 0;

    // ---- Camera ----
    // Turns the camera toward the rectangle; a NaN height keeps the height.
    virtual command_t regard(uint32_t unit, const unit::rect_t& rect, float height) = 0;
    virtual command_t regard_actor(uint32_t unit) = 0;
    virtual command_t make_end_regard_callback() = 0;

    // ---- Sound ----
    virtual command_t se(const std::string& name, float volume) = 0;
    // A one-shot effect of the singly table from a cell rectangle at a unit
    // and its cell rectangle.
    virtual command_t singly(int32_t effect, const unit::rect_t& from, uint32_t unit, const unit::rect_t& at) = 0;

    // ---- HUD ----
    // A battle-log line, unless the cancel flag is set by then.
    virtual command_t show_log(uint64_t serial, const string_t& text, std::shared_ptr<bool> cancel,
                               std::weak_ptr<const void> attachment) = 0;
    virtual command_t set_hud_hp(double hp, double maximum, bool animate) = 0;

    // ---- Units' changes ----
    // A unit's HP change shown at `at`, moving in from `from`; `amount`
    // (when above 0) is taken off the change and shown on its own after it.
    virtual command_t show_hp_change(uint32_t unit, uint32_t flags, const unit::rect_t& at, const unit::rect_t& from,
                                     std::shared_ptr<const act::hp_change_t> change, bool harm, double amount) = 0;
    virtual command_t set_mp(int32_t value, int32_t maximum, bool silent) = 0;
    virtual command_t show_tp_change(uint32_t unit, int32_t value, int32_t maximum, int32_t extra) = 0;
    virtual command_t set_dp(int32_t value) = 0;
    // The miss popup over a unit's figure on the rectangle, raised by the
    // figure height the screen finds for `height_arg`.
    virtual command_t subject_effect_place(uint32_t unit, const unit::rect_t& at, int32_t height_arg) = 0;

    // ---- Voices ----
    virtual command_t speak_voices(std::vector<sound::voice_t> voices, const std::set<uint32_t>& speakers) = 0;
    virtual command_t speak_voice_list(std::shared_ptr<const std::vector<sound::voice_t>> voices,
                                       const std::set<uint32_t>& speakers) = 0;
};

}  // namespace dunvel::battle
