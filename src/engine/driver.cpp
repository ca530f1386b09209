#include "engine/driver.h"

#include <unordered_set>
#include <utility>

namespace dunvel::driver {

namespace {

using node_ptr = std::shared_ptr<node_t>;

// The current ends of the chains that start at `roots`: nodes without
// successors. With `match`, only ends below (or at) a node it selects. A node
// reached twice is looked at once, unless it is first reached from outside
// a selected node and later from below one: chains join, and the ends
// behind a join belong to every chain that leads into it. Depth-first in
// push order.
std::vector<node_ptr> collect_leaves(const std::vector<node_ptr>& roots, const match_t* match) {
    struct item_t {
        node_ptr node;
        bool hit;
    };
    std::vector<node_ptr> leaves;
    std::unordered_set<const node_t*> visited;
    std::unordered_set<const node_t*> visited_hit;
    std::vector<item_t> pending;
    for (auto it = roots.rbegin(); it != roots.rend(); ++it) pending.push_back({*it, false});
    while (!pending.empty()) {
        item_t item = std::move(pending.back());
        pending.pop_back();
        const bool hit = item.hit || (match && (*match)(*item.node));
        if (!visited.insert(item.node.get()).second) {
            // Seen before; look again only when it is now below a selected
            // node and was not then.
            if (!hit || !visited_hit.insert(item.node.get()).second) continue;
        } else if (hit) {
            visited_hit.insert(item.node.get());
        }
        bool has_successor = false;
        const auto& successors = item.node->successors();
        for (auto it = successors.rbegin(); it != successors.rend(); ++it) {
            if (!*it) continue;
            has_successor = true;
            pending.push_back({*it, hit});
        }
        if (!has_successor && (!match || hit)) leaves.push_back(std::move(item.node));
    }
    return leaves;
}

std::vector<node_ptr> running_nodes(detail::container_t& inner) {
    std::vector<node_ptr> roots;
    inner.nodes.walk([&](node_t& node) { roots.push_back(node.shared_from_this()); });
    return roots;
}

// The stopper is made to watch every leaf before it is pushed anywhere, so a
// leaf that has finished already (and starts it at once) cannot let it
// finish before it knows the other leaves.
std::shared_ptr<stopper_t>& wait_for(std::shared_ptr<stopper_t>& stopper, const std::vector<node_ptr>& leaves) {
    if (!stopper) stopper = std::make_shared<stopper_t>();
    for (const auto& leaf : leaves) stopper->watched.push_back(leaf);
    const node_ptr as_node = stopper;
    for (const auto& leaf : leaves) leaf->push(as_node);
    return stopper;
}

}  // namespace

// ------------------------------------------------------------------ node_t

node_t::~node_t() { finish_step(false); }

void node_t::finish() {
    const node_ptr keep = weak_from_this().lock();
    finish_step(false);
}

void node_t::finish_from_drive() {
    const node_ptr keep = weak_from_this().lock();
    finish_step(true);
}

void node_t::finish_step(bool drive_successors_now) {
    if (!finished_) {
        finished_ = 1;
        if (const auto owner = owner_.lock()) {
            if (auto* driven = dynamic_cast<has_on_drive_t*>(this)) owner->drivers.remove(driven);
            owner->nodes.remove(this);
        }
        on_finish();
    }
    if (!successors_.empty()) {
        if (const auto owner = owner_.lock()) {
            while (!successors_.empty()) {
                const std::vector<node_ptr> starting = std::move(successors_);
                successors_.clear();
                for (const auto& successor : starting) {
                    if (!successor) continue;
                    owner->attach(successor);
                    if (!drive_successors_now) continue;
                    if (auto* driven = dynamic_cast<has_on_drive_t*>(successor.get())) driven->on_drive();
                }
            }
        }
    }
    if (successors_.empty()) {
        if (const auto owner = owner_.lock(); owner && owner->is_idle()) owner->idle_pending = 1;
    }
}

node_ptr node_t::push_node(node_ptr node) {
    if (!node) node = std::make_shared<dummy_t>();
    if (!finished_) {
        successors_.push_back(node);
        return node;
    }
    if (const auto owner = owner_.lock()) owner->attach(node);
    return node;
}

node_ptr node_t::push(node_ptr&& node) { return push_node(std::move(node)); }
node_ptr node_t::push(const node_ptr& node) { return push_node(node); }

template <class Collect>
std::shared_ptr<stopper_t>& node_t::wait_into_leaves(std::shared_ptr<stopper_t>& stopper, Collect&& collect) {
    std::vector<node_ptr> leaves = collect();
    if (leaves.empty()) leaves.push_back(push_node(nullptr));
    return wait_for(stopper, leaves);
}

std::shared_ptr<stopper_t>& node_t::wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) {
    return wait_into_leaves(stopper, [&] { return collect_leaves({shared_from_this()}, &match); });
}

std::shared_ptr<stopper_t>& node_t::wait_into(std::shared_ptr<stopper_t>& stopper) {
    return wait_into_leaves(stopper, [&] { return collect_leaves({shared_from_this()}, nullptr); });
}

node_ptr node_t::wait(const match_t& match) {
    const auto leaves = collect_leaves({shared_from_this()}, &match);
    if (leaves.empty()) return push_node(nullptr);
    std::shared_ptr<stopper_t> stopper;
    return wait_for(stopper, leaves);
}

node_ptr node_t::wait() {
    const auto leaves = collect_leaves({shared_from_this()}, nullptr);
    if (leaves.empty()) return push_node(nullptr);
    std::shared_ptr<stopper_t> stopper;
    return wait_for(stopper, leaves);
}

// --------------------------------------------------------------- stopper_t

bool stopper_t::check() {
    while (!watched.empty()) {
        const node_ptr last = watched.back().lock();
        if (last && last.get() != this) return false;
        watched.pop_back();
    }
    finish_from_drive();
    return true;
}

// ------------------------------------------------------ detail::container_t

namespace detail {

void container_t::attach(const node_ptr& node) {
    if (!node || node->attached_) return;
    node->attached_ = 1;
    // Throws std::bad_weak_ptr when this container is being destroyed.
    node->owner_ = shared_from_this();
    if (auto* driven = dynamic_cast<has_on_drive_t*>(node.get())) {
        drivers.insert(std::weak_ptr<has_on_drive_t>(std::shared_ptr<has_on_drive_t>(node, driven)));
    }
    nodes.insert(node);
    node->on_start();
}

bool container_t::is_idle() {
    auto& entries = nodes.entries;
    if (entries.empty()) return true;
    if (nodes.walking()) {
        for (const auto& entry : entries) {
            if (entry) return false;
        }
        return true;
    }
    while (!entries.empty() && !entries.front()) entries.pop_front();
    return entries.empty();
}

void container_t::advance(const advance_info&) {
    drivers.walk([](has_on_drive_t& driven) { driven.on_drive(); });
    if (!idle_pending) return;
    idle_pending = 0;
    if (outer && outer->on_idle && is_idle()) {
        // A copy: the callback may release the container that holds it.
        const auto on_idle = outer->on_idle;
        on_idle();
    }
}

}  // namespace detail

// ------------------------------------------------------------- container_t

container_t::container_t(int priority)
    : inner_(std::make_shared<detail::container_t>(priority, this)), raw_(inner_.get()) {}

container_t::~container_t() { raw_->outer = nullptr; }

node_ptr container_t::push(node_ptr&& node) {
    if (!node) node = std::make_shared<dummy_t>();
    raw_->attach(node);
    return std::move(node);
}

node_ptr container_t::push(const node_ptr& node) {
    node_ptr pushed = node ? node : std::make_shared<dummy_t>();
    raw_->attach(pushed);
    return pushed;
}

std::shared_ptr<stopper_t>& container_t::wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) {
    std::vector<node_ptr> leaves = collect_leaves(running_nodes(*raw_), &match);
    if (leaves.empty()) leaves.push_back(push(node_ptr()));
    return wait_for(stopper, leaves);
}

std::shared_ptr<stopper_t>& container_t::wait_into(std::shared_ptr<stopper_t>& stopper) {
    std::vector<node_ptr> leaves = collect_leaves(running_nodes(*raw_), nullptr);
    if (leaves.empty()) leaves.push_back(push(node_ptr()));
    return wait_for(stopper, leaves);
}

node_ptr container_t::wait(const match_t& match) {
    const auto leaves = collect_leaves(running_nodes(*raw_), &match);
    if (leaves.empty()) return push(node_ptr());
    std::shared_ptr<stopper_t> stopper;
    return wait_for(stopper, leaves);
}

node_ptr container_t::wait() {
    const auto leaves = collect_leaves(running_nodes(*raw_), nullptr);
    if (leaves.empty()) return push(node_ptr());
    std::shared_ptr<stopper_t> stopper;
    return wait_for(stopper, leaves);
}

bool container_t::drive_once(double dt) {
    advance_info info;
    info.dt = dt;
    info.game_dt = dt;
    info.active = 1;
    info.on_top = 1;
    info.enabled = 1;
    info.running = 1;
    // A node may drop this container during the drive; the inner part stays
    // for the rest of the call.
    const auto inner = inner_;
    inner->advance(info);
    return !inner->is_idle();
}

std::shared_ptr<container_t> make_container(advancer::container_t& advancers, int priority) {
    auto container = std::make_shared<container_t>(priority);
    advancers.push(container->inner_);
    return container;
}

}  // namespace dunvel::driver
