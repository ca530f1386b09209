// The tree a tagged-value document is read into (see kdl_reader.h).
//
// A node is empty, a scalar, a list or a map. A scalar does not copy its
// value: it points at its tag byte inside the loaded buffer (which the caller
// keeps alive as long as the nodes) and reads key references through the
// document's key table. A list is an array of nodes; a map is an array of
// entries in document order with a hash index from engine string to node.
//
// All the nodes, arrays and map keys of one read document live in one arena,
// the document, which is counted: the root holds it, and so does any node
// moved out of the tree, so a subtree outlives its root. Nodes inside the
// tree hold no count of their own, which is what makes reading cheap; a
// value moved into a slot of a tree is released with that tree.
//
// Trees from outside data may be nested arbitrarily deep, so nothing here
// recurses: release, copy and the dump walk with explicit work lists.
#pragma once

#include "engine/string.h"

#include <atomic>
#include <cstdint>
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

// The key of a map entry: an engine string kept by the map's document.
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


class node_t;
class node_list_t;
class node_map_t;
class tree_arena_t;

// What a node needs of the document it belongs to without knowing the rest:
// the end of the read buffer and the key table (null when none).
struct document_head_t {
    const uint8_t* end = nullptr;
    const key_table_t* keys = nullptr;
};

// Marks the constructor that only the reader and the copy use to place a
// node in a document's arena.
struct in_arena_t {
    explicit in_arena_t() = default;
};

class node_t {
public:
    enum kind_t : uint8_t { kEmpty = 0, kList = 1, kMap = 2, kScalar = 3 };
    using list_t = node_list_t;
    using map_t = node_map_t;

    node_t() noexcept = default;
    // A scalar whose tag byte is at pos inside a buffer ending at end.
    node_t(const uint8_t* pos, const uint8_t* end, key_table_ref keys);
    static node_t new_list();
    static node_t new_map();

    // A node of a document's arena: a scalar's tag position or a container's
    // body, read through doc; home is the document whose arena holds the node.
    node_t(in_arena_t, kind_t kind, const void* at, document_head_t* doc, document_head_t* home) noexcept
        : kind_(kind), doc_(doc), home_(home) {
        u_.at = at;
    }

    // A node moved out of a tree keeps the tree's document alive.
    node_t(node_t&& o) noexcept : kind_(o.kind_), owns_(o.owns_), u_(o.u_), doc_(o.doc_) {
        if (kind_ != kEmpty && !owns_) take_count();
        o.kind_ = kEmpty;
        o.owns_ = false;
    }
    node_t& operator=(node_t&& o) noexcept {
        if (this != &o) assign(o);
        return *this;
    }
    node_t(const node_t&) = delete;
    node_t& operator=(const node_t&) = delete;
    ~node_t() {
        if (owns_) drop_count();
    }

    kind_t kind() const noexcept { return kind_; }
    [[nodiscard]] bool empty() const noexcept { return kind_ == kEmpty; }
    [[nodiscard]] bool is_scalar() const noexcept { return kind_ == kScalar; }
    [[nodiscard]] bool is_list() const noexcept { return kind_ == kList; }
    [[nodiscard]] bool is_map() const noexcept { return kind_ == kMap; }

    // Null unless the node is of that kind.
    [[nodiscard]] const list_t* list() const noexcept { return kind_ == kList ? u_.list : nullptr; }
    [[nodiscard]] list_t* list() noexcept { return kind_ == kList ? u_.list : nullptr; }
    [[nodiscard]] const map_t* map() const noexcept { return kind_ == kMap ? u_.map : nullptr; }
    [[nodiscard]] map_t* map() noexcept { return kind_ == kMap ? u_.map : nullptr; }

    // A scalar's tag position and the end of its buffer; null for other kinds.
    [[nodiscard]] const uint8_t* position() const noexcept { return kind_ == kScalar ? u_.pos : nullptr; }
    [[nodiscard]] const uint8_t* buffer_end() const noexcept { return kind_ == kScalar ? doc_->end : nullptr; }
    [[nodiscard]] const key_table_t* keys() const noexcept { return kind_ == kScalar ? doc_->keys : nullptr; }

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

    // The document a node is read through, with the count this node holds on it.
    static node_t adopt_document(kind_t kind, const void* at, document_head_t* doc) noexcept {
        node_t n(in_arena_t{}, kind, at, doc, nullptr);
        n.owns_ = true;
        return n;
    }

private:
    friend class tree_arena_t;
    // Lets go of the count an arena slot holds (when its document is released).
    void release_slot() noexcept {
        if (owns_) drop_count();
        owns_ = false;
        kind_ = kEmpty;
    }
    void take_count() noexcept;  // owns_ becomes true
    void drop_count() noexcept;
    void assign(node_t& o) noexcept;

    kind_t kind_ = kEmpty;
    bool owns_ = false;       // holds one count on doc_
    bool registered_ = false;  // a slot of home_'s arena that home_ releases when it goes
    union {
        const void* at;
        const uint8_t* pos;
        list_t* list;
        map_t* map;
    } u_{};
    // A scalar's document (buffer end, key table); a container's: the one
    // whose arena holds its body.
    document_head_t* doc_ = nullptr;
    // The document whose arena holds this node; null for a node outside any.
    document_head_t* home_ = nullptr;
};

// A list node's elements.
class node_list_t {
public:
    node_list_t(node_t* items, size_t size) noexcept : items_(items), size_(size) {}
    node_list_t(const node_list_t&) = delete;
    node_list_t& operator=(const node_list_t&) = delete;

    size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] node_t* data() noexcept { return items_; }
    [[nodiscard]] const node_t* data() const noexcept { return items_; }
    [[nodiscard]] node_t* begin() noexcept { return items_; }
    [[nodiscard]] node_t* end() noexcept { return items_ + size_; }
    [[nodiscard]] const node_t* begin() const noexcept { return items_; }
    [[nodiscard]] const node_t* end() const noexcept { return items_ + size_; }
    node_t& operator[](size_t i) noexcept { return items_[i]; }
    const node_t& operator[](size_t i) const noexcept { return items_[i]; }
    node_t& front() noexcept { return items_[0]; }
    const node_t& front() const noexcept { return items_[0]; }
    node_t& back() noexcept { return items_[size_ - 1]; }
    const node_t& back() const noexcept { return items_[size_ - 1]; }

private:
    node_t* items_;
    size_t size_;
};

// A map node's entries, in document order, with no two keys equal. Maps of
// more than a few entries have a hash index by the keys' string_hash.
class node_map_t {
public:
    using entry_t = std::pair<map_key_t, node_t>;
    struct slot_t {
        uint32_t hash;
        uint32_t index;  // entry number + 1; 0 marks a free slot
    };
    // Maps this small are searched entry by entry; larger ones get an index.
    static constexpr size_t kScanned = 8;
    // Slots for an index over n entries: none, or a power of two at least 32
    // and at least twice n.
    static size_t capacity_for(size_t n) noexcept {
        if (n <= kScanned) return 0;
        size_t c = 32;
        while (c < n * 2) c *= 2;
        return c;
    }

    node_map_t(entry_t* entries, size_t size, slot_t* slots, size_t slot_count) noexcept
        : entries_(entries), size_(size), slots_(slots), mask_(slot_count ? slot_count - 1 : 0) {}
    node_map_t(const node_map_t&) = delete;
    node_map_t& operator=(const node_map_t&) = delete;

    size_t size() const noexcept { return size_; }
    [[nodiscard]] bool empty() const noexcept { return size_ == 0; }
    [[nodiscard]] const entry_t* begin() const noexcept { return entries_; }
    [[nodiscard]] const entry_t* end() const noexcept { return entries_ + size_; }
    std::span<entry_t> entries() noexcept { return {entries_, size_}; }
    std::span<const entry_t> entries() const noexcept { return {entries_, size_}; }
    // The index: slot_count() slots, or none.
    [[nodiscard]] const slot_t* slots() const noexcept { return slots_; }
    size_t slot_count() const noexcept { return slots_ ? mask_ + 1 : 0; }

    // The entry whose key equals the zero-terminated text, given the key's string_hash.
    [[nodiscard]] const entry_t* find(const char* key, uint32_t hash) const noexcept;

private:
    entry_t* entries_;
    size_t size_;
    slot_t* slots_;  // null, or mask_ + 1 slots at most half full
    size_t mask_;
};

// The entry of a map node under a key, given the key's string_hash; null when
// absent or when the node is no map.
[[nodiscard]] const node_t* map_find(const node_t& map, const dunvel::string_t& key, uint32_t hash) noexcept;
[[nodiscard]] const node_t* map_find(const node_t& map, const dunvel::string_t& key) noexcept;
// The entry under key read as a 32-bit integer; the fallback when the key is
// absent or its value does not read as one.
int32_t map_int_or(const node_t& map, const dunvel::string_t& key, int32_t fallback) noexcept;

}  // namespace kdl
