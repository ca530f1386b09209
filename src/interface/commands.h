// The battle screen's command nodes: what every facade operation hands back.
//
// A command is a driven node (engine/driver.h) that knows the implementation
// object it works for. Moment commands run when they start and finish at
// once, so their successors start in the same walk; actor commands look
// their unit's actor up at that moment and do nothing when it has none.
// Sustained commands register in the core's advancer list (and in its draw
// list or the 3D layer's render list when they are such nodes) when they
// start, are advanced once per core sub-step and finish themselves; their
// finish takes them out of the same lists.
//
// The command kinds that the orders reason about (`has_actor_t`,
// `has_actors_t`, `odd_t`) are the node bases of battle/screen_commands.h;
// the templates below put the command behaviour on any of them.
//
// A node dropped before it finished is reduced to a plain driven node first:
// its own finish behaviour does not run and its successors never start.
//
// Main thread only.
#pragma once

#include "battle/system/screen_commands.h"
#include "engine/advance_info.h"
#include "engine/driver.h"
#include "engine/node.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dunvel::Interface {

class implement_t;
class actor_t;

// A command on the node base `Node` (a plain driven node, or one of the
// command kinds of the orders).
template <class Node = driver::node_t> class basic_command_t : public Node {
public:
    template <class... A>
    explicit basic_command_t(implement_t* implement, A&&... node_args)
        : Node(std::forward<A>(node_args)...), implement(implement) {}

    implement_t* implement;
};
using command_t = basic_command_t<>;

// Runs when it starts, then finishes.
template <class Node = driver::node_t> class basic_moment_command_t : public basic_command_t<Node> {
public:
    using basic_command_t<Node>::basic_command_t;

protected:
    virtual void run() = 0;
    void on_start() override {
        run();
        this->finish();
    }
};
using moment_command_t = basic_moment_command_t<>;

// Calls its function object (when it has one) and finishes.
class callback_t : public moment_command_t {
public:
    callback_t(implement_t* implement, std::function<void()> function)
        : moment_command_t(implement), function(std::move(function)) {}

    std::function<void()> function;

protected:
    void run() override {
        if (function) function();
    }
};

using moment_actor_command_t = basic_moment_command_t<has_actor_t>;

// Calls its function object with the actor of its unit, looked up when it
// runs; without an actor it only finishes.
class actor_callback_t : public moment_actor_command_t {
public:
    actor_callback_t(implement_t* implement, uint32_t unit, std::function<void(actor_t&)> function)
        : moment_actor_command_t(implement, unit), function(std::move(function)) {}

    std::function<void(actor_t&)> function;

protected:
    void run() override;
};

// Registers in the core lists it is a node of while it runs. Subclasses are
// advancer nodes (and possibly draw or render nodes) and call finish().
template <class Node = driver::node_t> class basic_sustained_command_t : public basic_command_t<Node> {
public:
    using basic_command_t<Node>::basic_command_t;

protected:
    void on_start() override;
    void on_finish() override;
};
using sustained_command_t = basic_sustained_command_t<>;

// Finishes once `remaining` seconds have been counted: with the clock flag
// in sub-steps in which the core runs, without it only in those in which
// the battle is also the top process. A time that is not a number counts as
// 0: it could never run out and would hold its chain for good.
class wait_time_t : public sustained_command_t, public advancer::node_t {
public:
    wait_time_t(implement_t* implement, double seconds, bool clock)
        : sustained_command_t(implement), advancer::node_t(0), remaining(std::isnan(seconds) ? 0.0 : seconds), clock(clock ? 1 : 0) {}
    void advance(const advance_info& info) override;

    double remaining;
    uint8_t clock;
};

// Finishes in a running sub-step once the watched object has gone (at once
// for an empty reference).
template <class Node = driver::node_t>
class basic_wait_watch_t : public basic_sustained_command_t<Node>, public advancer::node_t {
public:
    template <class... A>
    basic_wait_watch_t(implement_t* implement, std::weak_ptr<const void> watched, A&&... node_args)
        : basic_sustained_command_t<Node>(implement, std::forward<A>(node_args)...),
          advancer::node_t(0),
          watched(std::move(watched)) {}
    void advance(const advance_info& info) override {
        if (info.running && watched.expired()) this->finish();
    }

    std::weak_ptr<const void> watched;
};
using wait_watch_t = basic_wait_watch_t<>;
// A watch that every wait on actors waits for, whatever its units.
using odd_wait_t = basic_wait_watch_t<odd_t>;

template <class T> class waits_watch_t;

// Finishes in a running sub-step once its list is empty, dropping gone
// objects from the back only: an entry that has gone in the middle leaves
// when it reaches the back.
template <> class waits_watch_t<void const> : public sustained_command_t, public advancer::node_t {
public:
    waits_watch_t(implement_t* implement, std::vector<std::weak_ptr<const void>> watched)
        : sustained_command_t(implement), advancer::node_t(0), watched(std::move(watched)) {}
    void advance(const advance_info& info) override;

    std::vector<std::weak_ptr<const void>> watched;
};

// Finishes in a sub-step in which the battle runs as the top process and the
// script request queue is empty.
class wait_adv_t : public sustained_command_t, public advancer::node_t {
public:
    explicit wait_adv_t(implement_t* implement) : sustained_command_t(implement), advancer::node_t(0) {}
    void advance(const advance_info& info) override;
};

// Not a command: calls its function once, in the first sub-step in which the
// main root container runs nothing, and then leaves its keep-alive list.
// Advanced after both root containers.
class wait_drive_t : public suicider::node_t, public advancer::node_t {
public:
    static constexpr int drive_priority = static_cast<int>(0x80000004u);

    wait_drive_t(implement_t* implement, std::function<void()> function)
        : advancer::node_t(drive_priority), implement(implement), function(std::move(function)) {}
    void advance(const advance_info& info) override;

    implement_t* implement;
    std::function<void()> function;
};

// A shared reference to a node from its own weak self; throws
// std::bad_weak_ptr when the node is no longer owned.
std::shared_ptr<driver::node_t> shared_from_this(driver::node_t& node);

}  // namespace dunvel::Interface
