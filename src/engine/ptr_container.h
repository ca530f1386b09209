// The list every node container is made of: pointers in insertion order (weak
// references for the node families, shared ones in a driver's node list) and
// the number of walks of the list in progress.
//
// What it promises:
// - Walks are re-entrant. An entry appended during a walk is visited by that
//   walk; the outermost walk erases the dead entries it meets; a nested walk
//   (an operation that walks the same list again) calls live entries only and
//   erases nothing, so no walk ever loses its place.
// - Inserts trim dead entries only at the two ends, and only when no walk is
//   in progress; dead entries in the middle wait for the next outermost walk.
// - Removing a node only empties its entry; the entry goes like a dead one.
// - Sorting is stable and never happens during a walk.
// Main thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <list>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dunvel {

// Key parameter of lists that are not looked up by key.
struct none_key {};

namespace ptr_container {

namespace detail {

template <class P> struct pointer_traits;

template <class T> struct pointer_traits<std::weak_ptr<T>> {
    [[nodiscard]] static bool dead(const std::weak_ptr<T>& p) noexcept { return p.expired(); }
    [[nodiscard]] static std::shared_ptr<T> lock(const std::weak_ptr<T>& p) noexcept { return p.lock(); }
};

template <class T> struct pointer_traits<std::shared_ptr<T>> {
    [[nodiscard]] static bool dead(const std::shared_ptr<T>& p) noexcept { return !p; }
    static const std::shared_ptr<T>& lock(const std::shared_ptr<T>& p) noexcept { return p; }
};

}  // namespace detail

// Family change counters are process-wide ints that only move forward; they
// wrap instead of overflowing.
inline void bump(int& counter) noexcept {
    counter = static_cast<int>(static_cast<uint32_t>(counter) + 1u);
}

template <class T, class K, class P> class container_t {
    using traits = detail::pointer_traits<P>;

public:
    using node_type = T;
    using pointer_type = P;

    container_t() = default;
    container_t(const container_t&) = delete;
    container_t& operator=(const container_t&) = delete;
    virtual ~container_t() = default;

    std::list<P> entries;
    int walk_depth = 0;

    [[nodiscard]] bool walking() const noexcept { return walk_depth != 0; }

    // Outside walks, erases dead entries from the back up to the first live
    // one, then from the front likewise.
    void trim_ends() {
        if (walk_depth != 0) return;
        while (!entries.empty() && traits::dead(entries.back())) entries.pop_back();
        while (!entries.empty() && traits::dead(entries.front())) entries.pop_front();
    }

    // Trims, then appends `p` unless it is empty. Returns whether it appended.
    bool insert(P p) {
        trim_ends();
        if (traits::dead(p)) return false;
        entries.push_back(std::move(p));
        return true;
    }

    // Inserts the T part of a node weakly held; a new entry bumps the family's
    // change counter so that every container of the family re-sorts.
    template <class N> std::shared_ptr<N> push_weak(const std::shared_ptr<N>& node, int& familyCounter) {
        std::shared_ptr<T> part = node;
        if (insert(P(part))) bump(familyCounter);
        return node;
    }

    // Calls f(T&) on every live entry, holding the node for the call.
    template <class F> void walk(F&& f) {
        struct depth_guard {
            int& depth;
            ~depth_guard() { --depth; }
        } guard{++walk_depth};
        if (walk_depth == 1) {
            // Nothing else erases while a walk is in progress, so `it` stays
            // valid across the call and its successor is read afterwards:
            // entries appended by the call are reached.
            for (auto it = entries.begin(); it != entries.end();) {
                if (auto node = traits::lock(*it)) {
                    f(*node);
                    ++it;
                } else {
                    it = entries.erase(it);
                }
            }
        } else {
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (auto node = traits::lock(*it)) f(*node);
            }
        }
    }

    // Empties the last entry that refers to `node`; true when one did. The
    // search runs from the back, where the newest entries are: nodes that
    // come and go quickly leave soon after they were added.
    bool remove(const T* node) {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (!traits::dead(*it) && traits::lock(*it).get() == node) {
                *it = P();
                return true;
            }
        }
        return false;
    }

    // Stable sort when `stamp` lags behind the family counter and no walk is
    // in progress. `less` compares two live nodes; dead entries go last.
    template <class Less> void sort_if_stale(int& stamp, int counter, Less less) {
        if (stamp == counter || walk_depth != 0) return;
        stamp = counter;
        ++walk_depth;
        // Each entry is locked once, not once per comparison: the list is
        // re-sorted after every push into its family.
        struct item_t {
            std::shared_ptr<T> node;
            typename std::list<P>::iterator entry;
        };
        std::vector<item_t> items;
        items.reserve(entries.size());
        for (auto it = entries.begin(); it != entries.end(); ++it) items.push_back({traits::lock(*it), it});
        const auto before = [&](const item_t& a, const item_t& b) {
            if (!a.node || !b.node) return static_cast<bool>(a.node) && !b.node;
            return less(*a.node, *b.node);
        };
        // Most re-sorts follow a push elsewhere in the family and find the
        // list in order already, which a stable sort would leave as it is.
        if (!std::is_sorted(items.begin(), items.end(), before)) {
            std::stable_sort(items.begin(), items.end(), before);
            for (const item_t& item : items) entries.splice(entries.end(), entries, item.entry);
        }
        --walk_depth;
    }

    // Live entries (a full scan; for tests and diagnostics).
    size_t live_count() const {
        size_t n = 0;
        for (const auto& entry : entries) n += traits::dead(entry) ? 0 : 1;
        return n;
    }
};

}  // namespace ptr_container
}  // namespace dunvel
