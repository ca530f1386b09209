// The driver: the scheduler of timed presentation work.
//
// A command node (`driver::node_t`) starts when it is attached to a driver
// container, may be called once per sub-step while it runs (when it is also a
// `has_on_drive_t`), and ends when it finishes itself. Nodes pushed onto a
// node that has not finished wait in it and start, in push order, the moment
// it finishes; pushing returns the pushed node, so chains are built by pushing
// onto the result of the previous push. A node is started at most once, even
// when it was pushed onto several predecessors. A container is the root of a
// set of parallel chains; `wait` builds a join point: a stopper that finishes
// only when the current ends of the chains (or of those a predicate selects)
// are all gone, so what is pushed onto it runs after all of them.
//
// Ownership: a container's node list holds the only long-lived strong
// reference to a running node; a node holds its waiting successors; a stopper
// watches weakly, so a node the caller still holds keeps the stopper waiting.
// The container's inner part is an advancer node (held weakly by the core's
// advancer container): each sub-step it drives the running nodes and, after a
// node finished and nothing is left running, calls `on_idle` once.
//
// Keyed waits: a node may carry keys (the battle screen's actor commands carry
// their unit's id). A container keeps an index of the chains it holds, each
// current end with the keys of the unfinished nodes above it, so a wait that
// selects by key (or selects everything) reads the ends at once instead of
// walking every chain. The index is brought up to date on each push and
// rebuilt by one walk after a node it covers finished; while a node is held
// by chains of two containers, the second falls back to the walk until it
// runs idle. A node's keys are read when it joins a container's chains and
// must not change afterwards.
//
// Main thread only. Nodes may push, finish and drop nodes during any walk.
#pragma once

#include "engine/node.h"
#include "engine/noncopyable.h"
#include "engine/ptr_container.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace dunvel::driver {

class node_t;
class stopper_t;
class container_t;

namespace detail {
class container_t;
struct wait_index_ops;
}

// The keys a keyed wait selects a node by.
struct wait_keys_t {
    std::span<const uint32_t> keys;  // sorted
    bool any = false;                // every keyed wait selects the node
};

// A keyed selection: the unfinished nodes that carry one of `keys` (sorted)
// or answer to every key.
struct key_match_t {
    std::vector<uint32_t> keys;
    bool operator()(const node_t& node) const;
};

// Selects nodes for a wait (the battle screen selects the commands of
// actors): any predicate, or a keyed selection that containers answer from
// their index.
class match_t {
public:
    match_t(key_match_t keyed) : keyed_(std::move(keyed)), is_keyed_(true) {}
    template <class F>
        requires(std::is_invocable_r_v<bool, const F&, const node_t&> &&
                 !std::is_base_of_v<key_match_t, std::decay_t<F>> && !std::is_same_v<std::decay_t<F>, match_t>)
    match_t(F test) : test_(std::move(test)) {}

    bool operator()(const node_t& node) const { return is_keyed_ ? keyed_(node) : test_(node); }
    [[nodiscard]] const key_match_t* keyed() const noexcept { return is_keyed_ ? &keyed_ : nullptr; }

private:
    std::function<bool(const node_t&)> test_;
    key_match_t keyed_;
    bool is_keyed_ = false;
};

// The push interface shared by nodes and containers. An empty pointer pushes a
// new `dummy_t` instead, which is returned.
class has_push_t {
public:
    virtual ~has_push_t() = default;
    virtual std::shared_ptr<node_t> push(std::shared_ptr<node_t>&& node) = 0;
    virtual std::shared_ptr<node_t> push(const std::shared_ptr<node_t>& node) = 0;
    // Extends `stopper` (made when empty) to wait for the current ends of the
    // chains that descend from a node `match` selects, and returns it.
    virtual std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) = 0;
    // A new join point after the chains that descend from a node `match`
    // selects; a dummy when there is none.
    [[nodiscard]] virtual std::shared_ptr<node_t> wait(const match_t& match) = 0;
    virtual std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper) = 0;
    [[nodiscard]] virtual std::shared_ptr<node_t> wait() = 0;
};

// Nodes that are called once per sub-step while they run.
class has_on_drive_t {
public:
    virtual ~has_on_drive_t() = default;
    virtual void on_drive() = 0;
};

class node_t : noncopyable, public has_push_t, public std::enable_shared_from_this<node_t> {
public:
    node_t() = default;
    // A node dropped without finishing runs the finish step first (its own
    // on_finish is no longer reachable then).
    ~node_t() override;

    std::shared_ptr<node_t> push(std::shared_ptr<node_t>&& node) override;
    std::shared_ptr<node_t> push(const std::shared_ptr<node_t>& node) override;
    std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) override;
    [[nodiscard]] std::shared_ptr<node_t> wait(const match_t& match) override;
    std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper) override;
    [[nodiscard]] std::shared_ptr<node_t> wait() override;

    // Ends the node: it leaves its container, on_finish runs and its
    // successors start. Finishing twice does nothing.
    void finish();

    [[nodiscard]] bool attached() const noexcept { return attached_ != 0; }
    [[nodiscard]] bool finished() const noexcept { return finished_ != 0; }
    const std::vector<std::shared_ptr<node_t>>& successors() const noexcept { return successors_; }
    // What keyed waits select this node by; none by default.
    [[nodiscard]] virtual wait_keys_t wait_keys() const { return {}; }

protected:
    virtual void on_start() {}
    virtual void on_finish() {}

    // The finish of an on-drive node: successors that drive are driven at once.
    void finish_from_drive();

private:
    friend class detail::container_t;
    friend struct detail::wait_index_ops;

    void finish_step(bool drive_successors_now);
    std::shared_ptr<node_t> push_node(std::shared_ptr<node_t> node);
    template <class Collect> std::shared_ptr<stopper_t>& wait_into_leaves(std::shared_ptr<stopper_t>& stopper,
                                                                           Collect&& collect);

    std::weak_ptr<detail::container_t> owner_;
    std::vector<std::shared_ptr<node_t>> successors_;
    uint8_t attached_ = 0;
    uint8_t finished_ = 0;

    // The entry of the one container index that covers the node: valid while
    // `index_epoch_` is that index's epoch. `index_keys_` (sorted) and
    // `index_any_` gather the keys of the node and of the unfinished nodes
    // above it; `leaf_slot_` is its place among the index's ends (-1: none).
    std::weak_ptr<detail::container_t> index_owner_;
    uint64_t index_epoch_ = 0;
    std::vector<uint32_t> index_keys_;
    uint8_t index_any_ = 0;
    int32_t leaf_slot_ = -1;
};

// An empty node; its first drive finishes it. What a push of an empty pointer
// inserts and what a wait returns when nothing runs.
class dummy_t : public node_t, public has_on_drive_t {
public:
    void on_drive() override { finish_from_drive(); }
};

// A join node: finishes once every watched node is gone (the container drops a
// node when it finishes, a predecessor when it starts it; callers' references
// keep it waiting).
class stopper_t : public node_t, public has_on_drive_t {
public:
    void on_drive() override { check(); }

    std::vector<std::weak_ptr<node_t>> watched;

protected:
    void on_start() override { check(); }

private:
    // True when it finished.
    bool check();
};

namespace detail {

// The inner part of a container: its node list, its list of running on-drive
// nodes and its advancer step.
class container_t : public std::enable_shared_from_this<container_t>, public advancer::node_t {
public:
    container_t(int priority, driver::container_t* outer) : advancer::node_t(priority), outer(outer) {}

    void advance(const advance_info& info) override;
    // Starts `node` here (at most once per node). (`node_t` alone would name
    // the advancer base inside this class.)
    void attach(const std::shared_ptr<driver::node_t>& node);
    // No live entry in the node list.
    [[nodiscard]] bool is_idle();

    driver::container_t* outer;  // cleared when the public container goes first
    ptr_container::container_t<driver::node_t, none_key, std::shared_ptr<driver::node_t>> nodes;
    ptr_container::container_t<has_on_drive_t, none_key, std::weak_ptr<has_on_drive_t>> drivers;
    uint8_t idle_pending = 0;

    // The index of the chains the node list holds (see the top of the file).
    struct wait_index_t {
        uint64_t epoch = 0;             // unique over all containers and rebuilds
        bool valid = false;             // up to date; otherwise rebuilt at the next wait
        bool shared = false;            // chains shared with another index: waits walk
        std::vector<driver::node_t*> leaves;  // the current ends
    } index;
};

}  // namespace detail

class container_t : noncopyable, public has_push_t {
public:
    explicit container_t(int priority);
    ~container_t() override;

    std::shared_ptr<node_t> push(std::shared_ptr<node_t>&& node) override;
    std::shared_ptr<node_t> push(const std::shared_ptr<node_t>& node) override;
    std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) override;
    [[nodiscard]] std::shared_ptr<node_t> wait(const match_t& match) override;
    std::shared_ptr<stopper_t>& wait_into(std::shared_ptr<stopper_t>& stopper) override;
    [[nodiscard]] std::shared_ptr<node_t> wait() override;

    // Drives the container once as a running sub-step of `dt` would; true
    // while a node is still running.
    [[nodiscard]] bool drive_once(double dt);
    [[nodiscard]] bool is_idle() { return raw_->is_idle(); }
    detail::container_t& inner() noexcept { return *raw_; }

    // Called from the advance after a node finished and nothing runs any more.
    std::function<void()> on_idle;

private:
    friend std::shared_ptr<container_t> make_container(advancer::container_t& advancers, int priority);

    std::shared_ptr<detail::container_t> inner_;
    detail::container_t* raw_;
};

// A container whose inner part is advanced by `advancers` at `priority`.
[[nodiscard]] std::shared_ptr<container_t> make_container(advancer::container_t& advancers, int priority);

}  // namespace dunvel::driver
