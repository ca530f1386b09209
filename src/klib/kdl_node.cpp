/*
 * Implements the reference-counted arenas behind documents, and the node operations that depend on
 * them: assignment, deep copy and map lookup. A node outside an arena keeps its document alive
 * through a count, while a slot inside an arena holds no count on its own document, since that
 * cycle would keep it from being freed. Values from other documents are kept alive by registered
 * slots or by hold, and the arena's destructor lets go of both. Releases are queued per thread, so
 * long chains of documents do not nest calls.
 */
#include "klib/kdl_node.h"

#include "klib/kdl_arena.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace kdl {

tree_arena_t* tree_arena_t::create(size_t arena_hint, const uint8_t* buffer_end, key_table_ref table) {
    // The arena starts right after the object, so its size must be a multiple of 8 for the first
    // allocation to be aligned.
    static_assert(sizeof(tree_arena_t) % 8 == 0);
    arena_hint = (arena_hint + 7) & ~size_t{7};
    // The first block follows the document in the same allocation.
    void* memory = ::operator new(sizeof(tree_arena_t) + arena_hint);
    // Built by placement new in a larger raw block, so release pairs it with an explicit
    // destructor call and a plain operator delete.
    auto* doc = new (memory) tree_arena_t(std::move(table));
    doc->end = buffer_end;
    doc->keys = doc->table_.get();
    doc->next_ = static_cast<char*>(memory) + sizeof(tree_arena_t);
    doc->limit_ = doc->next_ + arena_hint;
    doc->last_block_ = arena_hint;
    return doc;
}

void tree_arena_t::release(tree_arena_t* doc) noexcept {
    // The release half publishes this thread's writes, and the acquire half lets the last owner
    // see those of the others before it destroys the document.
    if (doc->refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Freeing a document lets go of the documents it held, which may be freed
    // in turn: they wait on a chain instead of nesting calls.
    thread_local tree_arena_t* dead = nullptr;
    thread_local bool freeing = false;
    doc->next_dead_ = dead;
    dead = doc;
    // A call from inside the loop below, by way of a destructor, just leaves its document on the
    // chain for that loop.
    if (freeing) return;
    freeing = true;
    while (dead) {
        tree_arena_t* d = dead;
        // Unlinked before the destructor runs, because the destructor may put further documents on
        // the chain.
        dead = d->next_dead_;
        d->~tree_arena_t();
        ::operator delete(d);
    }
    freeing = false;
}

// The order matters: slots and key blocks lie in arena memory, so they are released before the
// blocks are deleted. Key blocks get a destructor call but no delete for the same reason. The
// first block is part of the document's own allocation and goes with it in release.
tree_arena_t::~tree_arena_t() {
    for (node_t* slot : slots_) slot->release_slot();
    for (key_block_t* k = key_blocks_; k;) {
        key_block_t* next = k->next;
        k->~key_block_t();
        k = next;
    }
    for (block_t* b = blocks_; b;) {
        block_t* next = b->next;
        ::operator delete(b);
        b = next;
    }
    for (tree_arena_t* d : held_) release(d);
}

void* tree_arena_t::allocate_block(size_t bytes) {
    // Sizes double: after a first block of 1024 bytes come 2048 and 4096, unless one request needs
    // more. What is left of the previous block stays unused.
    const size_t size = std::max({bytes, last_block_ * 2, size_t{1024}});
    auto* b = static_cast<block_t*>(::operator new(sizeof(block_t) + size));
    b->next = blocks_;
    b->size = size;
    blocks_ = b;
    last_block_ = size;
    next_ = reinterpret_cast<char*>(b + 1);
    limit_ = next_ + size;
    void* p = next_;
    next_ += bytes;
    return p;
}

const dunvel::string_t* tree_arena_t::keep_key(const dunvel::string_t& s) {
    // Blocks are chained, not regrown, so pointers handed out earlier stay valid when a 31st key
    // opens a new block.
    if (!key_blocks_ || key_blocks_->used == key_block_t::kKeys) {
        auto* k = new (allocate(sizeof(key_block_t))) key_block_t();
        k->next = key_blocks_;
        key_blocks_ = k;
    }
    dunvel::string_t* kept = &key_blocks_->keys[key_blocks_->used++];
    *kept = s;
    return kept;
}

void tree_arena_t::hold(tree_arena_t* other) {
    // Holding itself would keep the document from ever being freed. Comparing with the last entry
    // cheaply skips runs of the same document; other repeats take one more count, which the
    // destructor gives back entry by entry.
    if (other == this || (!held_.empty() && held_.back() == other)) return;
    held_.push_back(other);
    other->retain();
}

void tree_arena_t::register_slot(node_t* slot) { slots_.push_back(slot); }

node_t::node_t(const uint8_t* pos, const uint8_t* end, key_table_ref keys)
    : kind_(kScalar), owns_(true), doc_(tree_arena_t::create(0, end, std::move(keys))) {
    u_.pos = pos;
}

node_t node_t::new_list() {
    // The hint is the size of the list body, so the body fits the first block and no second
    // allocation is made.
    tree_arena_t* doc = tree_arena_t::create(sizeof(node_list_t), nullptr, {});
    auto* list = new (doc->allocate(sizeof(node_list_t))) node_list_t(nullptr, 0);
    return adopt_document(kList, list, doc);
}

node_t node_t::new_map() {
    tree_arena_t* doc = tree_arena_t::create(sizeof(node_map_t), nullptr, {});
    // Without a slot table, find searches the entries one by one.
    auto* map = new (doc->allocate(sizeof(node_map_t))) node_map_t(nullptr, 0, nullptr, 0);
    return adopt_document(kMap, map, doc);
}

void node_t::take_count() noexcept {
    as_arena(doc_)->retain();
    owns_ = true;
}

void node_t::drop_count() noexcept { tree_arena_t::release(as_arena(doc_)); }

// Moves the value of o into this node and leaves o empty. The old count is dropped last, because
// the new value may live in the document it protects, as when a node is assigned one of its own
// children.
void node_t::assign(node_t& o) noexcept {
    const kind_t kind = o.kind_;
    const auto u = o.u_;
    document_head_t* doc = o.doc_;
    bool owned = o.owns_;
    o.kind_ = kEmpty;
    o.owns_ = false;
    // Read after o was cleared: when o is this node, owns_ is already false, so nothing is dropped
    // and the saved value is put back.
    document_head_t* drop_old = owns_ ? doc_ : nullptr;
    document_head_t* drop_new = nullptr;
    if (kind != kEmpty) {
        if (home_ && doc == home_) {
            // A value of this node's own document: its arena is alive while the slot is.
            if (owned) drop_new = doc;
            owned = false;
        } else if (!owned) {
            as_arena(doc)->retain();
            owned = true;
        }
        // A slot is registered once, however many outside values it takes later; a second entry
        // would release it twice.
        if (owned && home_ && !registered_) {
            as_arena(home_)->register_slot(this);
            registered_ = true;
        }
    }
    kind_ = kind;
    u_ = u;
    doc_ = doc;
    owns_ = owned;
    // Either release may free the arena this node lives in: nothing touches it after.
    if (drop_old) tree_arena_t::release(as_arena(drop_old));
    if (drop_new) tree_arena_t::release(as_arena(drop_new));
}

// A scalar copy shares the source document and adds a count. A container gets a new arena with its
// own lists and maps, but its scalars still point at the source bytes and its map keys at the
// source strings, so the new document holds the source ones.
node_t node_t::copy() const {
    if (kind_ == kEmpty) return node_t();
    if (kind_ == kScalar) {
        as_arena(doc_)->retain();
        return adopt_document(kScalar, u_.pos, doc_);
    }
    tree_arena_t* out = tree_arena_t::create(1024, nullptr, {});
    // Owning the new document from the start, so a failure frees all made.
    node_t result = adopt_document(kind_, nullptr, out);
    // Pairs of a source container and its copy whose body is still to make.
    std::vector<std::pair<const node_t*, node_t*>> work{{this, &result}};
    // Builds one node in the new arena. A container gets a null body at first and goes on the work
    // list, which replaces recursion; its address is stable, so the body can be filled in later.
    auto place = [&](void* at, const node_t& from) {
        switch (from.kind_) {
        case kScalar:
            out->hold(as_arena(from.doc_));
            return new (at) node_t(in_arena_t{}, kScalar, from.u_.pos, from.doc_, out);
        case kList:
        case kMap: {
            node_t* n = new (at) node_t(in_arena_t{}, from.kind_, nullptr, out, out);
            work.emplace_back(&from, n);
            return n;
        }
        default: return new (at) node_t(in_arena_t{}, kEmpty, nullptr, out, out);
        }
    };
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (from->kind_ == kList) {
            const node_list_t& src = *from->u_.list;
            node_t* items = out->allocate_array<node_t>(src.size());
            for (size_t i = 0; i < src.size(); ++i) place(items + i, src[i]);
            to->u_.list = new (out->allocate(sizeof(node_list_t))) node_list_t(items, src.size());
        } else {
            const node_map_t& src = *from->u_.map;
            // The keys live in the document whose arena holds the source map.
            out->hold(as_arena(from->doc_));
            auto* entries = out->allocate_array<node_map_t::entry_t>(src.size());
            for (size_t i = 0; i < src.size(); ++i) {
                auto* e = new (entries + i) node_map_t::entry_t(std::piecewise_construct,
                                                               std::forward_as_tuple(&src.entries()[i].first.str()),
                                                               std::forward_as_tuple());
                // Constructs the real node over the empty one that the entry was made with.
                place(&e->second, src.entries()[i].second);
            }
            node_map_t::slot_t* slots = nullptr;
            if (src.slot_count()) {
                slots = out->allocate_array<node_map_t::slot_t>(src.slot_count());
                // Slots refer to entries by position, and the copy keeps the entry order, so the
                // table is valid as it is.
                std::memcpy(slots, src.slots(), sizeof(node_map_t::slot_t) * src.slot_count());
            }
            to->u_.map = new (out->allocate(sizeof(node_map_t))) node_map_t(entries, src.size(), slots, src.slot_count());
        }
    }
    return result;
}

const node_map_t::entry_t* node_map_t::find(const char* key, uint32_t hash) const noexcept {
    if (!slots_) {
        for (const entry_t& e : entries())
            if (e.first.c_str()[0] == key[0] && std::strcmp(e.first.c_str(), key) == 0 &&
                dunvel::string_hash(e.first) == hash)
                return &e;
        return nullptr;
    }
    // Linear probing: with a mask of 7, hash 30 starts at slot 6 and goes on to 7 and then 0. A
    // slot stores the entry position plus one, so 0 marks a free slot, and at least one must be
    // free for the search of a missing key to end.
    for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
        const slot_t& s = slots_[i];
        if (s.index == 0) return nullptr;
        if (s.hash == hash && std::strcmp(entries_[s.index - 1].first.c_str(), key) == 0) return &entries_[s.index - 1];
    }
}

// The hash must be string_hash of the key, or an existing key is not found. Null stands both for a
// missing key and for a node that is not a map.
const node_t* map_find(const node_t& map, const dunvel::string_t& key, uint32_t hash) noexcept {
    const node_t::map_t* m = map.map();
    if (!m) return nullptr;
    const auto* entry = m->find(key.c_str(), hash);
    return entry ? &entry->second : nullptr;
}

const node_t* map_find(const node_t& map, const dunvel::string_t& key) noexcept {
    return map_find(map, key, dunvel::string_hash(key));
}

// A node that is not a map gives the fallback too, through the null from map_find.
int32_t map_int_or(const node_t& map, const dunvel::string_t& key, int32_t fallback) noexcept {
    const node_t* entry = map_find(map, key);
    return entry ? entry->int_or(fallback) : fallback;
}

}  // namespace kdl
