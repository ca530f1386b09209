/*
 * Orders and walks the weak containers of the node families, and moves nodes in and out of the
 * keep-alive lists that own them. Walks that depend on order call sort first, which does work only
 * when the container's stamp lags behind its family's counter. In a list, entries holds the
 * reference and owner_ points back, so both must change together.
 */
#include "engine/node.h"

#include <algorithm>
#include <utility>

namespace dunvel {

namespace advancer {

void container_t::sort() {
    sort_if_stale(sorted_stamp, change_counter,
                  [](const node_t& a, const node_t& b) { return a.priority < b.priority; });
}

void container_t::advance_all(const advance_info& info) {
    sort();
    walk([&](node_t& node) { node.advance(info); });
}

}  // namespace advancer

namespace inputter {

void container_t::sort() {
    sort_if_stale(sorted_stamp, change_counter,
                  [](const node_t& a, const node_t& b) { return a.priority < b.priority; });
}

void container_t::dispatch(advance_info& info) {
    sort();
    // Held for the whole dispatch, so the skip below compares against a live
    // object and never against a newcomer at a reused address.
    const std::shared_ptr<node_t> first = first_receiver.lock();
    if (first) {
        info.receiver = first_receiver;
        first->input(info);
    }
    walk([&](node_t& node) {
        // When first_receiver has expired, first is null, so no node matches and the walk skips
        // nobody.
        if (&node == first.get()) return;
        info.receiver = node.owner;
        node.input(info);
    });
    info.receiver.reset();
}

}  // namespace inputter

namespace draw {

void node_t::set_order(priority_id priority, float depth) {
    // Unchanged values leave the counter alone, since moving it makes every draw container
    // re-sort.
    if (priority == priority_ && depth == depth_) return;
    priority_ = priority;
    depth_ = depth;
    ptr_container::bump(change_counter);
}

namespace detail {

void container_t::sort() {
    sort_if_stale(sorted_stamp, change_counter, [](const node_t& a, const node_t& b) {
        // Nodes with (priority, depth) of (1, 2), (0, 0) and (1, 5) end up as (0, 0), (1, 5), (1,
        // 2).
        if (a.priority() != b.priority()) return a.priority() < b.priority();
        return a.depth() > b.depth();
    });
}

void container_t::prepare_all(const draw_context& context) {
    walk([&](node_t& node) { node.prepare(context); });
}

void container_t::draw_all(const draw_context& context) {
    sort();
    walk([&](node_t& node) { node.draw(context); });
}

}  // namespace detail

}  // namespace draw

namespace render {

void container_t::sort() {
    sort_if_stale(sorted_stamp, change_counter, [](const node_t& a, const node_t& b) { return a.depth > b.depth; });
}

void container_t::prepare_all(const prepare_info_t& info) {
    walk([&](node_t& node) { node.prepare(info); });
}

void container_t::render_all(const pass_info_t& pass) {
    sort();
    walk([&](node_t& node) { node.render(pass); });
}

}  // namespace render

namespace suicider {

list_t::~list_t() { clear(*this); }

void adopt_node(list_t& list, std::shared_ptr<node_t> node) {
    if (!node || node->owner_ == &list) return;
    // The parameter keeps the node alive here, although the reference returned by detach is
    // dropped.
    if (node->owner_) detach(*node);
    node->owner_ = &list;
    list.entries.push_back(std::move(node));
}

std::shared_ptr<node_t> detach(node_t& node) {
    list_t* list = node.owner_;
    if (!list) return nullptr;
    node.owner_ = nullptr;
    auto& entries = list->entries;
    auto it = std::find_if(entries.rbegin(), entries.rend(), [&](const auto& entry) { return entry.get() == &node; });
    if (it == entries.rend()) return nullptr;
    std::shared_ptr<node_t> held = std::move(*it);
    // A reverse iterator's base() lies one element further on: for a match at index 2 of three
    // entries, it.base() is end() and std::next(it).base() is index 2.
    entries.erase(std::next(it).base());
    return held;
}

bool suicide(node_t& node) {
    if (!node.owner()) return false;
    std::shared_ptr<node_t> held = detach(node);
    if (!held) return false;
    // The held reference keeps the node alive through the callback, which already sees a null
    // owner(). After the reset, node may dangle and must not be used.
    if (auto* listener = dynamic_cast<has_on_suicide*>(held.get())) listener->on_suicide(false);
    held.reset();
    return true;
}

void clear(list_t& list) {
    while (!list.entries.empty()) {
        // The entry leaves the vector before its callback runs, so on_suicide may change the list
        // without upsetting the loop.
        std::shared_ptr<node_t> held = std::move(list.entries.back());
        list.entries.pop_back();
        if (!held) continue;
        held->owner_ = nullptr;
        if (auto* listener = dynamic_cast<has_on_suicide*>(held.get())) listener->on_suicide(true);
    }
}

}  // namespace suicider

}  // namespace dunvel
