// The battle screen's lanes: its two command containers, the waits on time,
// on actors and on watched objects, the counters and moments that let go of
// what they hold, and the requests to the scripts. Every presentation order
// pushes its nodes through these; the other faces make the nodes.
//
// The waits on units join the chains a container holds at the moment of the
// call, so they are linked in already and return the node to push behind.
//
// One face of `screen_facade_i`; a caller that needs only this part of the
// screen includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_commands.h"
#include "battle/system/screen_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dunvel::Interface {
struct warp_t;
}

namespace dunvel::battle {

class screen_lanes_i {
public:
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
    // A wait on several watched objects (held weakly).
    virtual command_t make_waits_watch(std::vector<std::weak_ptr<const void>> watched) = 0;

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

    // ---- Holds ----
    // Hands `token` to the take-along holder (unless the process-wide switch
    // is set): as a command, and as a callback.
    virtual command_t take_along(std::weak_ptr<const void> token) = 0;
    virtual command_t make_take_along_callback(std::weak_ptr<const void> token) = 0;

    // ---- Requests to the scripts ----
    // Queues a request named `message` when it runs; `answer` runs when the
    // request is served.
    virtual command_t query(const string_t& message, std::function<void()> answer) = 0;
    // Finishes on an advance step once the request queue is empty again.
    virtual command_t make_wait_adv() = 0;

protected:
    ~screen_lanes_i() = default;
};

}  // namespace dunvel::battle
