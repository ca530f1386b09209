#include "klib/kdl_node.h"

namespace kdl {

namespace {

// Bodies are made and freed by the hundred when a document is read and
// dropped; a per-thread stack of freed ones spares the general allocator
// (whose merging of small free blocks showed up as a fifth of reading).
// The stack itself is plain data, so it stays usable while the thread's
// other objects are destroyed; its drain runs once and then lets frees
// through to the allocator.
struct body_cache_t {
    static constexpr size_t kKept = 1024;
    void* free[kKept];
    size_t count;
    bool drained;
};
thread_local body_cache_t body_cache;

struct body_cache_drain_t {
    ~body_cache_drain_t() {
        body_cache.drained = true;
        while (body_cache.count) ::operator delete(body_cache.free[--body_cache.count]);
    }
};

}  // namespace

void* node_t::body_t::operator new(size_t size) {
    body_cache_t& cache = body_cache;
    if (cache.count) return cache.free[--cache.count];
    return ::operator new(size);
}

void node_t::body_t::operator delete(void* p) noexcept {
    // Made with the thread's first free, so it runs when the thread ends.
    thread_local body_cache_drain_t drain;
    body_cache_t& cache = body_cache;
    if (cache.count < body_cache_t::kKept && !cache.drained)
        cache.free[cache.count++] = p;
    else
        ::operator delete(p);
}

node_t node_t::new_list() {
    node_t n;
    n.u_.body = new body_t(kList);
    n.kind_ = kList;
    return n;
}

node_t node_t::new_map() {
    node_t n;
    n.u_.body = new body_t(kMap);
    n.kind_ = kMap;
    return n;
}

void node_t::release_tree() noexcept {
    // Container children are unhooked onto a chain through their bodies, so
    // every body is freed with shallow children and the depth costs no stack.
    body_t* chain = u_.body;
    kind_ = kEmpty;
    chain->next_released = nullptr;
    auto unhook = [&chain](node_t& child) {
        if (child.kind_ == kList || child.kind_ == kMap) {
            child.u_.body->next_released = chain;
            chain = child.u_.body;
            child.kind_ = kEmpty;
        }
    };
    while (chain) {
        body_t* body = chain;
        chain = body->next_released;
        for (node_t& child : body->items) unhook(child);
        for (auto& entry : body->map.entries()) unhook(entry.second);
        delete body;
    }
}

namespace {

// A copy of a node that leaves a container's contents to be filled.
node_t shallow_copy(const node_t& n) {
    switch (n.kind()) {
    case node_t::kScalar: return node_t(n.position(), n.buffer_end(), key_table_ref(n.keys()));
    case node_t::kList: return node_t::new_list();
    case node_t::kMap: return node_t::new_map();
    default: return node_t();
    }
}

}  // namespace

node_t node_t::copy() const {
    node_t out = shallow_copy(*this);
    if (kind_ != kList && kind_ != kMap) return out;
    // Pairs of a source container and its copy still to fill. Each copy's body
    // is already hooked into the result, so a failure frees everything made.
    std::vector<std::pair<const body_t*, body_t*>> work{{u_.body, out.u_.body}};
    auto fill_later = [&work](const node_t& from, const node_t& to) {
        if (from.kind_ == kList || from.kind_ == kMap) work.emplace_back(from.u_.body, to.u_.body);
    };
    while (!work.empty()) {
        auto [from, to] = work.back();
        work.pop_back();
        if (from->kind == kList) {
            to->items.reserve(from->items.size());
            for (const node_t& child : from->items) {
                to->items.push_back(shallow_copy(child));
                fill_later(child, to->items.back());
            }
        } else {
            to->map.reserve(from->map.size());
            for (const auto& [key, child] : from->map) {
                to->map.append(map_key_t(&key.str()), shallow_copy(child));
                fill_later(child, to->map.entries().back().second);
            }
            to->map.copy_index_from(from->map);
            to->map.set_key_store(from->map.key_store());
        }
    }
    return out;
}

const node_t* map_find(const node_t& map, const dunvel::string_t& key, uint32_t hash) noexcept {
    const node_t::map_t* m = map.map();
    if (!m) return nullptr;
    const auto* entry = m->find(key.c_str(), hash);
    return entry ? &entry->second : nullptr;
}

const node_t* map_find(const node_t& map, const dunvel::string_t& key) noexcept {
    return map_find(map, key, dunvel::string_hash(key));
}

int32_t map_int_or(const node_t& map, const dunvel::string_t& key, int32_t fallback) noexcept {
    const node_t* entry = map_find(map, key);
    return entry ? entry->int_or(fallback) : fallback;
}

}  // namespace kdl
