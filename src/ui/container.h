// The toolkit's lock and its visit-once container.
//
// The widget registry and the list of advancing objects are both a
// `CBaseContainer`: a pass visits every entry exactly once even when a
// visitor adds, removes or reorders entries. Each entry carries the number of
// the last pass that visited it; any change moves the change counter, and a
// walk that sees the counter move starts again from its first position,
// skipping what it already stamped. Nothing is copied for a pass.
//
// Threads: every operation takes the toolkit lock (recursive), so visitors
// may call back into the container on the same thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <type_traits>

namespace menu2 {

// The toolkit's one recursive lock, made on first use.
[[nodiscard]] std::recursive_mutex& GetLock();

// An order that never reorders: the container keeps insertion order.
struct no_operate_t {};

template <class T, class Order> class CBaseContainer {
public:
    struct entry_t {
        T* item;
        uint32_t stamp;  // the last pass that visited the entry; 0: none yet
    };
    enum class direction_t { front_to_back, back_to_front };

    CBaseContainer() = default;
    virtual ~CBaseContainer() = default;
    CBaseContainer(const CBaseContainer&) = delete;
    CBaseContainer& operator=(const CBaseContainer&) = delete;

    // False for a null item or one already held; a new item goes to the front.
    bool Add(T* item) {
        if (!item) return false;
        std::lock_guard lock(GetLock());
        if (find(item) != entries_.end()) return false;
        entries_.push_front({item, 0});
        needs_refresh_ = true;
        bump_change();
        OnChanged();
        return true;
    }

    void Remove(T* item) {
        std::lock_guard lock(GetLock());
        const auto it = find(item);
        if (it == entries_.end()) return;
        entries_.erase(it);
        bump_change();
        Refresh();
    }

    // Applies the order when an insertion flagged it.
    virtual void Refresh() {
        if (!needs_refresh_) return;
        std::lock_guard lock(GetLock());
        needs_refresh_ = false;
        apply_order();
        AfterRefresh();
    }

    // Calls `visitor(T*)` on every entry once; a visitor returning bool ends
    // the pass by returning false.
    template <class Visitor> void VisitAll(direction_t direction, Visitor&& visitor) {
        std::lock_guard lock(GetLock());
        if (++pass_ == 0) pass_ = 1;
        const uint32_t s = pass_;
        for (;;) {
            if (needs_refresh_) Refresh();
            const uint32_t c = change_;
            bool restarted = false;
            const size_t n = entries_.size();
            for (size_t k = 0; k < n; ++k) {
                const size_t i = direction == direction_t::front_to_back ? k : n - 1 - k;
                entry_t& entry = entries_[i];
                if (!entry.item || entry.stamp == s) continue;
                entry.stamp = s;
                T* item = entry.item;
                if constexpr (std::is_same_v<std::invoke_result_t<Visitor&, T*>, bool>) {
                    if (!visitor(item)) return;
                } else {
                    visitor(item);
                }
                if (needs_refresh_) Refresh();
                if (change_ != c) {
                    restarted = true;
                    break;
                }
            }
            if (!restarted) return;
        }
    }

    [[nodiscard]] bool Contains(const T* item) const {
        std::lock_guard lock(GetLock());
        return std::any_of(entries_.begin(), entries_.end(), [item](const entry_t& e) { return e.item == item; });
    }
    [[nodiscard]] size_t size() const { return entries_.size(); }
    [[nodiscard]] bool empty() const { return entries_.empty(); }
    [[nodiscard]] uint32_t change_counter() const { return change_; }
    [[nodiscard]] uint32_t pass_counter() const { return pass_; }
    // The item at a position from the front (null past the end).
    [[nodiscard]] T* at(size_t index) const { return index < entries_.size() ? entries_[index].item : nullptr; }

    // For tests of the wrap rules.
    void set_counters_for_test(uint32_t pass, uint32_t change) {
        pass_ = pass;
        change_ = change;
    }

protected:
    virtual void OnChanged() {}
    virtual void AfterRefresh() {}

    void bump_change() {
        if (++change_ == 0) change_ = 1;
    }
    // Stable; the change counter moves only when the order changed.
    void apply_order() {
        if constexpr (!std::is_same_v<Order, no_operate_t>) {
            if (std::is_sorted(entries_.begin(), entries_.end(), less)) return;
            std::stable_sort(entries_.begin(), entries_.end(), less);
            bump_change();
        }
    }
    typename std::deque<entry_t>::iterator find(const T* item) {
        return std::find_if(entries_.begin(), entries_.end(), [item](const entry_t& e) { return e.item == item; });
    }

    static bool less(const entry_t& a, const entry_t& b) { return Order{}(a.item, b.item); }

    std::deque<entry_t> entries_;
    uint32_t pass_ = 0;
    uint32_t change_ = 1;
    bool needs_refresh_ = false;
};

// printf-style formatting into a caller's buffer of 1024 UTF-16 characters;
// the number of characters written, or -1 when the text does not fit (the
// buffer then holds as much as fits, terminated). Arguments as vsnprintf
// takes them; %s takes UTF-8 text.
int FormatBuffer(char16_t* buffer, const char16_t* format, ...);
inline constexpr size_t format_buffer_size = 1024;

}  // namespace menu2

namespace menu2 {

// A toolkit object advanced once a frame; on the advancable list from its
// construction to its destruction.
class CAdvancable {
public:
    CAdvancable();
    virtual ~CAdvancable();
    CAdvancable(const CAdvancable&) = delete;
    CAdvancable& operator=(const CAdvancable&) = delete;

    virtual void Advance(double elapsed) = 0;
};

// The list of advancing objects, in insertion order (newest first).
class CAdvancables : public CBaseContainer<CAdvancable, no_operate_t> {
public:
    [[nodiscard]] static CAdvancables& instance();
    // Advance(dt) on every entry once, front to back.
    void AdvanceAll(double dt);
};

}  // namespace menu2
