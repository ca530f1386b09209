// Nodes and their containers: everything a core runs is a node registered in
// one of its containers. Advancer nodes are advanced once per sub-step, input
// nodes receive the input record, draw nodes are drawn every frame and render
// nodes are drawn by the 3D layer's passes.
//
// Containers never own their nodes: they hold weak references, so a node
// lives exactly as long as somebody else holds it and leaves every container
// by dying. Each family has a process-wide change counter that every push
// moves; a container sorts itself (stably) before its next walk when its stamp
// lags behind the counter, so a push anywhere in a family makes every
// container of that family re-sort once. Walks follow the rules of
// engine/ptr_container.h: nodes pushed during a walk are called in that walk,
// nodes that die are skipped, and only the outermost walk erases.
//
// The usual owner of a node is a keep-alive list (`suicider::list_t`): a node
// adopted there lives until it removes itself (`suicider::suicide`) or the
// list's owner clears the list.
//
// Main thread only; only the reference counts of the shared pointers are atomic.
#pragma once

#include "engine/advance_info.h"
#include "engine/noncopyable.h"
#include "engine/ptr_container.h"

#include <memory>
#include <vector>

namespace dunvel {

// ---------------------------------------------------------------- advancers
namespace advancer {

// Moves with every push into any advancer container.
inline int change_counter = 0;

class node_t : noncopyable {
public:
    explicit node_t(int priority = 0) : priority(priority) {}
    virtual ~node_t() = default;
    virtual void advance(const advance_info& info) = 0;

    int priority;  // ascending: lower priorities are advanced first
};

class container_t : public ptr_container::container_t<node_t, container_t, std::weak_ptr<node_t>> {
public:
    container_t() : sorted_stamp(change_counter) {}

    // Registers the node's advancer part and returns `node` (empty: inserts nothing).
    template <class N> std::shared_ptr<N> push(const std::shared_ptr<N>& node) {
        return push_weak(node, change_counter);
    }
    // Re-sorts by ascending priority when the family counter moved.
    void sort();
    // Sorts, then advances every live node.
    void advance_all(const advance_info& info);

    int sorted_stamp;
};

}  // namespace advancer

// ------------------------------------------------------------------- inputs
namespace inputter {

inline int change_counter = 0;

class node_t : noncopyable {
public:
    explicit node_t(int priority = 0) : priority(priority) {}
    virtual ~node_t() = default;
    // The record is shared by all input nodes of the sub-step; a node that
    // uses the input clears `accept_input`.
    virtual void input(advance_info& info) = 0;

    int priority;
    // The node's own weak reference (sharing the whole object's ownership),
    // set when it is pushed; the dispatch hands it out as the record's receiver.
    std::weak_ptr<node_t> owner;
};

class container_t : public ptr_container::container_t<node_t, container_t, std::weak_ptr<node_t>> {
public:
    container_t() : sorted_stamp(change_counter) {}

    template <class N> std::shared_ptr<N> push(const std::shared_ptr<N>& node) {
        std::shared_ptr<node_t> part = node;
        if (insert(std::weak_ptr<node_t>(part))) {
            part->owner = part;
            ptr_container::bump(change_counter);
        }
        return node;
    }
    void sort();
    // Sorts, calls the first receiver (when alive) and then every other live
    // node, each with `info.receiver` naming it; clears `receiver` at the end.
    void dispatch(advance_info& info);

    // A node served before all others (a menu that holds the input, say).
    std::weak_ptr<node_t> first_receiver;
    int sorted_stamp;
};

}  // namespace inputter

// -------------------------------------------------------------------- draws
namespace draw {

using priority_id = int;
// The per-level draw context; defined with the draw tree.
struct draw_context;

inline int change_counter = 0;

class node_t : noncopyable {
public:
    explicit node_t(priority_id priority = 0, float depth = 0.0f) : priority_(priority), depth_(depth) {}
    virtual ~node_t() = default;
    virtual void prepare(const draw_context&) {}
    virtual void draw(const draw_context& context) = 0;

    priority_id priority() const noexcept { return priority_; }
    float depth() const noexcept { return depth_; }
    // Stores both; moves the draw counter when either changed, so the lists
    // holding the node re-sort before their next draw.
    void set_order(priority_id priority, float depth);

private:
    priority_id priority_;  // ascending: higher priorities are drawn over lower ones
    float depth_;           // among equal priorities, deeper nodes are drawn first
};

namespace detail {

class container_t : public ptr_container::container_t<node_t, container_t, std::weak_ptr<node_t>> {
public:
    container_t() : sorted_stamp(change_counter) {}

    template <class N> std::shared_ptr<N> push(const std::shared_ptr<N>& node) {
        return push_weak(node, change_counter);
    }
    // Ascending priority, equal priorities by descending depth.
    void sort();
    // Unsorted: every live node's prepare.
    void prepare_all(const draw_context& context);
    // Sorts, then draws every live node.
    void draw_all(const draw_context& context);

    int sorted_stamp;
};

}  // namespace detail

using container_t = detail::container_t;

}  // namespace draw

// ------------------------------------------------------------------ renders
namespace render {

// The records of the 3D layer's preparation walk and render passes.
struct prepare_info_t;
struct pass_info_t;

inline int change_counter = 0;

class node_t : noncopyable {
public:
    explicit node_t(float depth = 0.0f) : depth(depth) {}
    virtual ~node_t() = default;
    virtual void prepare(const prepare_info_t&) {}
    // A node decides from the pass number whether it draws in this pass.
    virtual void render(const pass_info_t& pass) = 0;

    float depth;  // descending: deeper nodes are rendered first
};

class container_t : public ptr_container::container_t<node_t, container_t, std::weak_ptr<node_t>> {
public:
    container_t() : sorted_stamp(change_counter) {}

    template <class N> std::shared_ptr<N> push(const std::shared_ptr<N>& node) {
        return push_weak(node, change_counter);
    }
    // Descending depth only; equal depths keep their order.
    void sort();
    // Unsorted: every live node's prepare.
    void prepare_all(const prepare_info_t& info);
    // Sorts, then renders every live node.
    void render_all(const pass_info_t& pass);

    int sorted_stamp;
};

}  // namespace render

// ------------------------------------------------------------- self-removal
namespace suicider {

class node_t;

// A keep-alive list: shared references, each sharing ownership of a whole
// object through its `suicider::node_t` part. Nodes keep a pointer to the list
// that holds them, so the list neither copies nor moves, and it releases its
// nodes (as `clear` does) when it is destroyed.
class list_t : noncopyable {
public:
    list_t() = default;
    ~list_t();

    [[nodiscard]] bool empty() const noexcept { return entries.empty(); }
    size_t size() const noexcept { return entries.size(); }

    std::vector<std::shared_ptr<node_t>> entries;
};

class node_t : noncopyable {
public:
    node_t() = default;
    virtual ~node_t() = default;

    // The list that holds the node, or null.
    [[nodiscard]] list_t* owner() const noexcept { return owner_; }

private:
    friend void adopt_node(list_t& list, std::shared_ptr<node_t> node);
    friend std::shared_ptr<node_t> detach(node_t& node);
    friend void clear(list_t& list);

    list_t* owner_ = nullptr;
};

// Mix-in of nodes that want to know when they leave their list.
class has_on_suicide {
public:
    virtual ~has_on_suicide() = default;
    // `owner_going` is true when the list's owner releases all its nodes,
    // false when the node removed itself.
    virtual void on_suicide(bool owner_going) = 0;
};

void adopt_node(list_t& list, std::shared_ptr<node_t> node);

// Places an object in `list` through its suicider part, taking it from the
// list that held it before; nothing happens when `list` holds it already.
template <class T> void adopt(list_t& list, const std::shared_ptr<T>& object) {
    adopt_node(list, std::shared_ptr<node_t>(object));
}

// Takes the node out of its list and returns the list's reference (empty when
// the node was in no list).
std::shared_ptr<node_t> detach(node_t& node);

// Self-removal: detaches the node, tells it (`on_suicide(false)`) and drops
// the list's reference, which may destroy it. False when it was in no list.
bool suicide(node_t& node);

// Releases every node of the list, newest first, each told `on_suicide(true)`.
void clear(list_t& list);

}  // namespace suicider

}  // namespace dunvel
