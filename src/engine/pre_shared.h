// The factory for shared objects that must reach themselves. One allocation
// holds a constructed flag and the object; the shared control block exists
// before the constructor runs, so a constructor may take the shared pointer to
// the object being built (`make_self`) and register it where it belongs. The
// deleter runs the destructor only when construction completed: a constructor
// that throws leaves the flag clear, the storage is freed without a
// destructor call, and the exception propagates. After construction a class
// that derives from `enable_pre_shared_from_this` is given its weak self.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace dunvel::pre_shared {

template <class T> class enable_pre_shared_from_this;

namespace detail {

template <class T> class _has_weak_this_t {
public:
    // Set by the factory once the object is constructed.
    std::weak_ptr<T> _weak_this;

protected:
    _has_weak_this_t() = default;
    _has_weak_this_t(const _has_weak_this_t&) {}
    _has_weak_this_t& operator=(const _has_weak_this_t&) { return *this; }
    ~_has_weak_this_t() = default;
};

template <class T> struct _block_t {
    alignas(T) unsigned char storage[sizeof(T)];
    bool constructed = false;
};

template <class T> struct _deleter_t {
    void operator()(_block_t<T>* block) const noexcept {
        if (block->constructed) {
            std::launder(reinterpret_cast<T*>(block->storage))->~T();
        }
        delete block;
    }
};

template <class T> void give_weak_this(const std::shared_ptr<T>& object) {
    if constexpr (requires { typename T::pre_shared_self_type; }) {
        using self_type = typename T::pre_shared_self_type;
        static_cast<_has_weak_this_t<self_type>&>(*object)._weak_this = std::shared_ptr<self_type>(object);
    }
}

template <class T, bool PassSelf, class... Args> std::shared_ptr<T> make(Args&&... args) {
    auto* block = new _block_t<T>;
    std::shared_ptr<_block_t<T>> holder(block, _deleter_t<T>{});
    std::shared_ptr<T> self(holder, reinterpret_cast<T*>(block->storage));
    holder.reset();
    if constexpr (PassSelf) {
        ::new (static_cast<void*>(block->storage)) T(self, std::forward<Args>(args)...);
    } else {
        ::new (static_cast<void*>(block->storage)) T(std::forward<Args>(args)...);
    }
    block->constructed = true;
    self = std::shared_ptr<T>(self, std::launder(reinterpret_cast<T*>(block->storage)));
    give_weak_this(self);
    return self;
}

}  // namespace detail

// Base holding the object's weak reference to itself.
template <class T> class enable_pre_shared_from_this : public detail::_has_weak_this_t<T> {
public:
    using pre_shared_self_type = T;

    std::weak_ptr<T> weak_from_this() const noexcept { return this->_weak_this; }
    // Empty when the object is no longer owned (or not made by the factory).
    [[nodiscard]] std::shared_ptr<T> shared_self() const noexcept { return this->_weak_this.lock(); }

protected:
    enable_pre_shared_from_this() = default;
    ~enable_pre_shared_from_this() = default;
};

// T(args...).
template <class T, class... Args> std::shared_ptr<T> make(Args&&... args) {
    return detail::make<T, false>(std::forward<Args>(args)...);
}

// T(self, args...): the constructor receives the shared pointer to the object
// under construction.
template <class T, class... Args> std::shared_ptr<T> make_self(Args&&... args) {
    return detail::make<T, true>(std::forward<Args>(args)...);
}

}  // namespace dunvel::pre_shared
