#include "engine/driver.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace dunvel::driver {

namespace {

using node_ptr = std::shared_ptr<node_t>;

// Epochs of the container indexes; unique over all containers, so a node's
// epoch names the one index its entry belongs to.
uint64_t g_index_epoch = 0;

bool holds_key(std::span<const uint32_t> keys, uint32_t key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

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

bool key_match_t::operator()(const node_t& node) const {
    if (node.finished()) return false;
    const wait_keys_t own = node.wait_keys();
    if (own.any) return true;
    for (const uint32_t key : keys)
        if (holds_key(own.keys, key)) return true;
    return false;
}

// ------------------------------------------------------------- the index

namespace detail {

struct wait_index_ops {
    // The container whose valid index covers `node`, if any.
    static std::shared_ptr<container_t> covering(const node_t& node) {
        auto owner = node.index_owner_.lock();
        if (!owner || !owner->index.valid || owner->index.epoch != node.index_epoch_) return {};
        return owner;
    }

    static void invalidate(container_t& c) {
        c.index.valid = false;
        c.index.leaves.clear();
    }

    static void add_leaf(container_t& c, node_t& node) {
        node.leaf_slot_ = static_cast<int32_t>(c.index.leaves.size());
        c.index.leaves.push_back(&node);
    }

    static void remove_leaf(container_t& c, node_t& node) {
        auto& leaves = c.index.leaves;
        const auto slot = static_cast<size_t>(node.leaf_slot_);
        node.leaf_slot_ = -1;
        if (slot + 1 != leaves.size()) {
            leaves[slot] = leaves.back();
            leaves[slot]->leaf_slot_ = static_cast<int32_t>(slot);
        }
        leaves.pop_back();
    }

    // Adds the keys gathered above `from` to `to`; true when `to` gained any.
    static bool merge(node_t& to, const node_t& from) {
        bool changed = false;
        if (from.index_any_ && !to.index_any_) {
            to.index_any_ = 1;
            changed = true;
        }
        const auto& add = from.index_keys_;
        auto& keys = to.index_keys_;
        if (std::includes(keys.begin(), keys.end(), add.begin(), add.end())) return changed;
        std::vector<uint32_t> merged;
        merged.reserve(keys.size() + add.size());
        std::set_union(keys.begin(), keys.end(), add.begin(), add.end(), std::back_inserter(merged));
        keys = std::move(merged);
        return true;
    }

    // Brings `start` (and what hangs below it) into the index of `c` below
    // `from` (null for a node of the node list), or adds what `from` gathered
    // to it. A node that another valid index covers makes `c` shared.
    static void link(container_t& c, node_t& start, const node_t* from) {
        std::vector<std::pair<node_t*, const node_t*>> work{{&start, from}};
        while (!work.empty()) {
            const auto [node, above] = work.back();
            work.pop_back();
            bool changed = false;
            if (node->index_epoch_ != c.index.epoch) {
                if (covering(*node)) {
                    invalidate(c);
                    c.index.shared = true;
                    return;
                }
                node->index_owner_ = c.weak_from_this();
                node->index_epoch_ = c.index.epoch;
                node->index_keys_.clear();
                node->index_any_ = 0;
                node->leaf_slot_ = -1;
                if (!node->finished_) {
                    const wait_keys_t own = node->wait_keys();
                    node->index_keys_.assign(own.keys.begin(), own.keys.end());
                    std::sort(node->index_keys_.begin(), node->index_keys_.end());
                    node->index_keys_.erase(std::unique(node->index_keys_.begin(), node->index_keys_.end()),
                                            node->index_keys_.end());
                    node->index_any_ = own.any ? 1 : 0;
                }
                const bool leaf = std::none_of(node->successors_.begin(), node->successors_.end(),
                                               [](const node_ptr& s) { return s != nullptr; });
                if (leaf) add_leaf(c, *node);
                changed = true;
            }
            if (above && merge(*node, *above)) changed = true;
            if (!changed) continue;
            for (auto it = node->successors_.rbegin(); it != node->successors_.rend(); ++it)
                if (*it) work.emplace_back(it->get(), node);
        }
    }

    static void rebuild(container_t& c) {
        c.index.epoch = ++g_index_epoch;
        c.index.valid = true;
        c.index.leaves.clear();
        std::vector<node_ptr> roots;
        c.nodes.walk([&](node_t& node) { roots.push_back(node.shared_from_this()); });
        for (const auto& root : roots) {
            link(c, *root, nullptr);
            if (!c.index.valid) return;
        }
    }

    // True when the index of `c` can answer a wait.
    static bool ready(container_t& c) {
        if (c.index.shared) {
            if (!c.is_idle()) return false;
            c.index.shared = false;
        }
        if (!c.index.valid) rebuild(c);
        return c.index.valid;
    }

    static void on_push(node_t& above, node_t& pushed) {
        const auto c = covering(above);
        if (!c) return;
        if (above.leaf_slot_ >= 0) remove_leaf(*c, above);
        link(*c, pushed, &above);
    }

    static void on_attach(container_t& c, node_t& node) {
        if (c.index.valid) link(c, node, nullptr);
    }

    static void on_finish(const node_t& node) {
        if (const auto c = covering(node)) invalidate(*c);
    }

    // The ends a container wait joins, from the index where it can.
    static std::vector<node_ptr> ends(container_t& c, const match_t* match);
};

}  // namespace detail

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
    // A finish of a node that finished while detached still starts the
    // successors it kept; either way the chains change.
    if (!finished_ || !successors_.empty()) detail::wait_index_ops::on_finish(*this);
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
        detail::wait_index_ops::on_push(*this, *node);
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
    wait_index_ops::on_attach(*this, *node);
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

std::vector<node_ptr> detail::wait_index_ops::ends(container_t& c, const match_t* match) {
    const key_match_t* keyed = match ? match->keyed() : nullptr;
    if ((match && !keyed) || !ready(c)) return collect_leaves(running_nodes(c), match);
    std::vector<node_ptr> found;
    for (node_t* leaf : c.index.leaves) {
        if (keyed && !leaf->index_any_) {
            const bool hit = std::any_of(keyed->keys.begin(), keyed->keys.end(), [&](uint32_t key) {
                return std::binary_search(leaf->index_keys_.begin(), leaf->index_keys_.end(), key);
            });
            if (!hit) continue;
        }
        // A join pushed onto an end that has finished starts in that end's
        // container at once, so with such ends the order of the walk decides
        // where; they are rare enough to walk for.
        if (leaf->finished_) return collect_leaves(running_nodes(c), match);
        found.push_back(leaf->shared_from_this());
    }
    return found;
}

std::shared_ptr<stopper_t>& container_t::wait_into(std::shared_ptr<stopper_t>& stopper, const match_t& match) {
    std::vector<node_ptr> leaves = detail::wait_index_ops::ends(*raw_, &match);
    if (leaves.empty()) leaves.push_back(push(node_ptr()));
    return wait_for(stopper, leaves);
}

std::shared_ptr<stopper_t>& container_t::wait_into(std::shared_ptr<stopper_t>& stopper) {
    std::vector<node_ptr> leaves = detail::wait_index_ops::ends(*raw_, nullptr);
    if (leaves.empty()) leaves.push_back(push(node_ptr()));
    return wait_for(stopper, leaves);
}

node_ptr container_t::wait(const match_t& match) {
    const auto leaves = detail::wait_index_ops::ends(*raw_, &match);
    if (leaves.empty()) return push(node_ptr());
    std::shared_ptr<stopper_t> stopper;
    return wait_for(stopper, leaves);
}

node_ptr container_t::wait() {
    const auto leaves = detail::wait_index_ops::ends(*raw_, nullptr);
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
