// The tree a tagged-value document is read into (see kdl_reader.h).
//
// A node is empty, a scalar, a list or a map. A scalar does not copy its
// value: it points at its tag byte inside the loaded buffer (which the caller
// keeps alive as long as the nodes) and shares the document's key table. A
// list owns an array of nodes; a map owns a hash index from engine string to
// node that keeps its entries in document order. The keys of all maps of a
// document are kept once, in a key store the maps share.
//
// Trees from outside data may be nested arbitrarily deep, so nothing here
// recurses: destruction, copy and the dump walk with explicit work lists.
#pragma once

#include "engine/string.h"
#include "klib/kdl_string_map.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kdl {

// Base of the objects that nodes share: counted atomically, so that nodes
// (and their copies) may outlive the tree they came from.
class shared_base_t {
public:
    shared_base_t() = default;
    shared_base_t(const shared_base_t&) = delete;
    shared_base_t& operator=(const shared_base_t&) = delete;

private:
    template <class T> friend class shared_ref;
    mutable std::atomic<int32_t> refs_{0};
};

// A counted reference to a shared_base_t object, or null.
template <class T> class shared_ref {
public:
    shared_ref() noexcept = default;
    explicit shared_ref(T* p) noexcept : p_(p) { retain(); }
    shared_ref(const shared_ref& o) noexcept : p_(o.p_) { retain(); }
    shared_ref(shared_ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    shared_ref& operator=(shared_ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~shared_ref() {
        if (p_ && p_->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    }
    [[nodiscard]] T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    void retain() noexcept {
        if (p_) p_->refs_.fetch_add(1, std::memory_order_relaxed);
    }
    T* p_ = nullptr;
};

// The key table of a read document: an immutable array of engine strings.
class key_table_t : public shared_base_t {
public:
    explicit key_table_t(std::vector<dunvel::string_t> entries) : entries_(std::move(entries)) {}

    size_t size() const noexcept { return entries_.size(); }
    // Null past the end.
    [[nodiscard]] const dunvel::string_t* entry(uint64_t n) const noexcept {
        return n < entries_.size() ? &entries_[static_cast<size_t>(n)] : nullptr;
    }

private:
    std::vector<dunvel::string_t> entries_;
};

using key_table_ref = shared_ref<const key_table_t>;

// The map keys of one read document: each distinct key text is one engine
// string here, shared by every map of the document (and their copies), so
// that an entry's key costs no count of its own.
class key_store_t : public shared_base_t {
public:
    explicit key_store_t(key_table_ref table) : table_(std::move(table)) {}
    // Keeps a string; its address stays valid as long as the store.
    [[nodiscard]] const dunvel::string_t* keep(dunvel::string_t s) { return &strings_.emplace_back(std::move(s)); }

private:
    key_table_ref table_;  // keys that are key references point into it
    std::deque<dunvel::string_t> strings_;
};

// The key of a map entry: an engine string kept by the map's key store.
class map_key_t {
public:
    map_key_t() noexcept : s_(&empty_string()) {}
    explicit map_key_t(const dunvel::string_t* s) noexcept : s_(s ? s : &empty_string()) {}
    map_key_t(map_key_t&&) noexcept = default;
    map_key_t& operator=(map_key_t&&) noexcept = default;
    // Copy the engine string (str()) to keep a key beyond its tree.
    map_key_t(const map_key_t&) = delete;
    map_key_t& operator=(const map_key_t&) = delete;

    const dunvel::string_t& str() const noexcept { return *s_; }
    operator const dunvel::string_t&() const noexcept { return *s_; }
    [[nodiscard]] const char* c_str() const noexcept { return s_->c_str(); }
    std::string_view view() const noexcept { return s_->view(); }
    uint32_t length() const noexcept { return s_->length(); }
    [[nodiscard]] bool empty() const noexcept { return s_->empty(); }

private:
    static const dunvel::string_t& empty_string() noexcept {
        static const dunvel::string_t none;
        return none;
    }
    const dunvel::string_t* s_;
};

class node_map_t;

class node_t {
public:
    enum kind_t : uint8_t { kEmpty = 0, kList = 1, kMap = 2, kScalar = 3 };
    using list_t = std::vector<node_t>;
    using map_t = node_map_t;

    node_t() noexcept = default;
    // A scalar whose tag byte is at pos inside a buffer ending at end.
    node_t(const uint8_t* pos, const uint8_t* end, key_table_ref keys) noexcept
        : kind_(kScalar), keys_(std::move(keys)) {
        u_.s = {pos, end};
    }
    static node_t new_list();
    static node_t new_map();

    node_t(node_t&& o) noexcept : kind_(o.kind_), u_(o.u_), keys_(std::move(o.keys_)) { o.kind_ = kEmpty; }
    node_t& operator=(node_t&& o) noexcept {
        if (this != &o) {
            node_t old(std::move(*this));
            kind_ = o.kind_;
            u_ = o.u_;
            keys_ = std::move(o.keys_);
            o.kind_ = kEmpty;
        }
        return *this;
    }
    node_t(const node_t&) = delete;
    node_t& operator=(const node_t&) = delete;
    ~node_t() {
        if (kind_ == kList || kind_ == kMap) release_tree();
    }

    kind_t kind() const noexcept { return kind_; }
    [[nodiscard]] bool empty() const noexcept { return kind_ == kEmpty; }
    [[nodiscard]] bool is_scalar() const noexcept { return kind_ == kScalar; }
    [[nodiscard]] bool is_list() const noexcept { return kind_ == kList; }
    [[nodiscard]] bool is_map() const noexcept { return kind_ == kMap; }

    // Null unless the node is of that kind.
    [[nodiscard]] const list_t* list() const noexcept;
    [[nodiscard]] list_t* list() noexcept;
    [[nodiscard]] const map_t* map() const noexcept;
    [[nodiscard]] map_t* map() noexcept;

    // A scalar's tag position and the end of its buffer; null for other kinds.
    [[nodiscard]] const uint8_t* position() const noexcept { return kind_ == kScalar ? u_.s.pos : nullptr; }
    [[nodiscard]] const uint8_t* buffer_end() const noexcept { return kind_ == kScalar ? u_.s.end : nullptr; }
    [[nodiscard]] const key_table_t* keys() const noexcept { return keys_.get(); }

    // Deep copy of lists and maps; scalars keep their position and share the key table.
    node_t copy() const;

    // The scalar readers of kdl_reader.h on this node: {0 or empty, false} for a node that is no scalar.
    std::pair<bool, bool> as_bool() const noexcept;
    std::pair<int32_t, bool> as_int() const noexcept;
    std::pair<uint32_t, bool> as_uint() const noexcept;
    std::pair<int64_t, bool> as_int64() const noexcept;
    std::pair<uint64_t, bool> as_uint64() const noexcept;
    std::pair<double, bool> as_double() const noexcept;
    std::pair<std::span<const uint8_t>, bool> as_binary() const noexcept;
    std::pair<dunvel::string_t, bool> text() const;
    // A scalar holding a text or a key reference.
    [[nodiscard]] bool is_text() const noexcept;

    // The value on success, else the default.
    [[nodiscard]] bool bool_or(bool fallback) const noexcept;
    int32_t int_or(int32_t fallback) const noexcept;
    double double_or(double fallback) const noexcept;

    struct body_t;

private:
    // Frees a list or map and everything below it without recursion.
    void release_tree() noexcept;

    kind_t kind_ = kEmpty;
    union {
        struct {
            const uint8_t* pos;
            const uint8_t* end;
        } s;
        body_t* body;
    } u_{};
    key_table_ref keys_;
};

// A map node's entries, with the key store their keys live in.
class node_map_t : public string_map_t<map_key_t, node_t> {
public:
    const shared_ref<const key_store_t>& key_store() const noexcept { return store_; }
    void set_key_store(shared_ref<const key_store_t> store) noexcept { store_ = std::move(store); }

private:
    shared_ref<const key_store_t> store_;
};

// What a list or map node owns. The link chains bodies awaiting release.
struct node_t::body_t {
    explicit body_t(kind_t k) : kind(k) {}
    kind_t kind;
    body_t* next_released = nullptr;
    list_t items;  // a list's elements
    map_t map;     // a map's entries

    // Recycled through a per-thread cache.
    static void* operator new(size_t size);
    static void operator delete(void* p) noexcept;
};

[[nodiscard]] inline const node_t::list_t* node_t::list() const noexcept { return kind_ == kList ? &u_.body->items : nullptr; }
[[nodiscard]] inline node_t::list_t* node_t::list() noexcept { return kind_ == kList ? &u_.body->items : nullptr; }
[[nodiscard]] inline const node_t::map_t* node_t::map() const noexcept { return kind_ == kMap ? &u_.body->map : nullptr; }
[[nodiscard]] inline node_t::map_t* node_t::map() noexcept { return kind_ == kMap ? &u_.body->map : nullptr; }

// The entry of a map node under a key, given the key's string_hash; null when
// absent or when the node is no map.
[[nodiscard]] const node_t* map_find(const node_t& map, const dunvel::string_t& key, uint32_t hash) noexcept;
[[nodiscard]] const node_t* map_find(const node_t& map, const dunvel::string_t& key) noexcept;
// The entry under key read as a 32-bit integer; the fallback when the key is
// absent or its value does not read as one.
int32_t map_int_or(const node_t& map, const dunvel::string_t& key, int32_t fallback) noexcept;

}  // namespace kdl
