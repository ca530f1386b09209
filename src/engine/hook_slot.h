// A registration slot: the one value an upper module installs so a lower one
// can call up through it (an interface pointer, a function, a small record of
// callables). `set` installs a value and returns the one it replaces, the rule
// every `set_...` registration function of the program follows; those
// functions forward to their slot.
//
// Every slot enters one process-wide list when it is constructed and leaves it
// when it is destroyed, so a test can walk the slots of its process and ask of
// each its name and whether something is installed (`hook_slots()`). A slot
// at namespace scope is constructed during static initialisation: nothing may
// set it from another file's static initialiser; one that must be usable then
// is a function-local static.
//
// `scoped_hook` installs a value for a scope and puts back the one it replaced
// on every way out of the scope, a failed test assertion included.
//
// Threads: a slot whose value fits a lock-free atomic (a pointer, a function
// pointer) is read and swapped atomically, so a worker may read it while the
// main thread installs another; any other slot is set at start-up or by a
// test, before the threads that read it run. The list is guarded by a mutex.
#pragma once

#include <atomic>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace dunvel {

// What the list knows of a slot without knowing its type.
class hook_slot_base {
public:
    hook_slot_base(const hook_slot_base&) = delete;
    hook_slot_base& operator=(const hook_slot_base&) = delete;

    [[nodiscard]] const char* name() const noexcept { return name_; }
    [[nodiscard]] bool filled() const { return filled_(*this); }

protected:
    using filled_probe_t = bool (*)(const hook_slot_base&);
    hook_slot_base(const char* name, filled_probe_t filled);
    ~hook_slot_base();

private:
    const char* name_;
    filled_probe_t filled_;
};

struct hook_slot_state_t {
    const char* name;
    bool filled;
};

// Every slot alive in the process, in the order they were constructed.
[[nodiscard]] std::vector<hook_slot_state_t> hook_slots();

template <class T>
constexpr bool hook_slot_atomic() {
    if constexpr (std::is_trivially_copyable_v<T>)
        return std::atomic<T>::is_always_lock_free;
    else
        return false;
}

template <class T>
class hook_slot final : public hook_slot_base {
    static constexpr bool atomic = hook_slot_atomic<T>();
    using storage_t = std::conditional_t<atomic, std::atomic<T>, T>;

public:
    using value_type = T;
    // For a value that does not test as a bool (a record of callables): says
    // whether something is installed.
    using filled_fn = bool (*)(const T&);

    explicit hook_slot(const char* name, T initial = T{})
        requires requires(const T& v) { static_cast<bool>(v); }
        : hook_slot_base(name, &probe_bool), value_(std::move(initial)) {}
    hook_slot(const char* name, T initial, filled_fn filled)
        : hook_slot_base(name, &probe_with), value_(std::move(initial)), filled_(filled) {}

    [[nodiscard]] decltype(auto) get() const {
        if constexpr (atomic)
            return value_.load(std::memory_order_acquire);
        else
            return static_cast<const T&>(value_);
    }

    // Calls what is installed with `args`, or answers `fallback` when nothing
    // is. The slot is read once, so a swap by another thread between the
    // test and the call cannot leave nothing to call.
    template <class R, class... A>
    R call_or(R fallback, A&&... args) const {
        const auto& installed = get();
        return installed ? R(installed(std::forward<A>(args)...)) : std::move(fallback);
    }

    T set(T value) {
        if constexpr (atomic)
            return value_.exchange(value, std::memory_order_acq_rel);
        else
            return std::exchange(value_, std::move(value));
    }

private:
    static bool probe_bool(const hook_slot_base& base) {
        return static_cast<bool>(static_cast<const hook_slot&>(base).get());
    }
    static bool probe_with(const hook_slot_base& base) {
        const auto& self = static_cast<const hook_slot&>(base);
        return self.filled_(self.get());
    }

    storage_t value_;
    filled_fn filled_ = nullptr;
};

// Installs a value for the life of the guard, then puts back the value it
// replaced. It works on a slot or on a registration function with the
// set-and-return-previous rule (`set_x(value)`, or `set_x(key, value)` for a
// slot per kind), so a test reaches a slot the way the program does.
class [[nodiscard]] scoped_hook {
public:
    template <class T>
    scoped_hook(hook_slot<T>& slot, std::type_identity_t<T> value)
        : restore_([&slot, previous = slot.set(std::move(value))]() mutable { slot.set(std::move(previous)); }) {}

    template <class R, class A>
    scoped_hook(R (*setter)(A), std::type_identity_t<std::remove_cvref_t<A>> value)
        : restore_([setter, previous = setter(std::move(value))]() mutable { setter(std::move(previous)); }) {}

    template <class R, class K, class A>
    scoped_hook(R (*setter)(K, A), std::type_identity_t<K> key, std::type_identity_t<std::remove_cvref_t<A>> value)
        : restore_([setter, key, previous = setter(key, std::move(value))]() mutable {
              setter(key, std::move(previous));
          }) {}

    scoped_hook(const scoped_hook&) = delete;
    scoped_hook& operator=(const scoped_hook&) = delete;
    ~scoped_hook() { restore_(); }

private:
    std::function<void()> restore_;
};

}  // namespace dunvel
