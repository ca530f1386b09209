// The arena behind a read tagged-value tree (see kdl_node.h): the nodes,
// arrays, map indexes and map keys of one document, freed together when the
// last node holding a count on it goes. Only the reader and the node code
// make and fill documents.
//
// Counts are atomic, so nodes may be dropped on any thread; filling a
// document (allocating, keeping keys, registering slots) is for the one
// thread that makes or changes the tree.
#pragma once

#include "engine/string.h"
#include "klib/kdl_node.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace kdl {

class tree_arena_t : public document_head_t {
public:
    // A document with one count, whose first block has room for about
    // arena_hint bytes. Scalars read through it see the buffer end and the
    // key table (kept alive by the document).
    [[nodiscard]] static tree_arena_t* create(size_t arena_hint, const uint8_t* buffer_end, key_table_ref table);

    void retain() noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    // Frees the document when the count reaches zero; documents this one
    // kept alive are released after it, without recursion.
    static void release(tree_arena_t* doc) noexcept;

    // Arena memory, 8-byte aligned, freed with the document; throws
    // std::bad_alloc when none is left.
    [[nodiscard]] void* allocate(size_t bytes) {
        bytes = (bytes + 7) & ~size_t{7};
        if (static_cast<size_t>(limit_ - next_) < bytes) return allocate_block(bytes);
        void* p = next_;
        next_ += bytes;
        return p;
    }
    template <class T> T* allocate_array(size_t n) { return static_cast<T*>(allocate(sizeof(T) * n)); }

    // Keeps an engine string as long as the document; its address is stable.
    [[nodiscard]] const dunvel::string_t* keep_key(const dunvel::string_t& s);
    // Keeps another document alive as long as this one (takes a count).
    void hold(tree_arena_t* other);
    // An arena slot given a value from outside: released with the document.
    void register_slot(node_t* slot);

private:
    explicit tree_arena_t(key_table_ref table) : table_(std::move(table)) {}
    ~tree_arena_t();
    [[nodiscard]] void* allocate_block(size_t bytes);

    struct block_t {
        block_t* next;
        size_t size;
    };
    struct key_block_t {
        static constexpr size_t kKeys = 30;
        key_block_t* next;
        size_t used;
        dunvel::string_t keys[kKeys];
    };

    std::atomic<int32_t> refs_{1};
    tree_arena_t* next_dead_ = nullptr;  // the chain of documents being freed
    key_table_ref table_;
    char* next_ = nullptr;
    char* limit_ = nullptr;
    block_t* blocks_ = nullptr;  // further blocks, newest first
    size_t last_block_ = 0;
    key_block_t* key_blocks_ = nullptr;
    std::vector<tree_arena_t*> held_;
    std::vector<node_t*> slots_;
};

[[nodiscard]] inline tree_arena_t* as_arena(document_head_t* head) noexcept { return static_cast<tree_arena_t*>(head); }

}  // namespace kdl
