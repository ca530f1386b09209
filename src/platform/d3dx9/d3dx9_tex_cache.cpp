/*
 * Keeps finished textures in one process-wide cache, found by a 64-bit key hashed from the image
 * file's bytes and the creation arguments. A list holds the entries in order of use, a multimap
 * leads from key to list position, and one mutex guards both along with the byte count. Finding
 * and storing hash before they take the lock, then compare candidates in full. A hit moves to the
 * front; storing replaces an equal entry, puts the new one in front and drops entries from the
 * back until the count fits the budget.
 */
#include "platform/d3dx9/d3dx9_tex_cache.h"

#include <cstring>
#include <list>
#include <mutex>
#include <unordered_map>

namespace platform::d3dx9 {

namespace {

constexpr uint64_t made_hash_multiplier = 0x9E3779B97F4A7C15ull;

uint64_t made_mix(uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Four independent lanes of eight bytes, so the multiplies overlap.
uint64_t made_hash_all(const uint8_t* p, size_t n) {
    // The length seeds two lanes, so inputs that differ just by trailing zero bytes, which leave
    // the tail word unchanged, start from different states.
    uint64_t lane[4] = {n, made_hash_multiplier, ~n, made_hash_multiplier >> 1};
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            lane[k] = (lane[k] ^ word) * made_hash_multiplier;
            lane[k] ^= lane[k] >> 29;
        }
    }
    uint64_t tail = 0;
    // Up to 31 leftover bytes fold into one word; the shift wraps after eight, so tail byte 8 is
    // XORed over tail byte 0.
    for (size_t shift = 0; i < n; ++i, shift = (shift + 8) & 63) tail ^= uint64_t{p[i]} << shift;
    uint64_t h = made_mix(lane[0]) ^ (made_mix(lane[1]) * 3) ^ (made_mix(lane[2]) * 5) ^ (made_mix(lane[3]) * 7);
    return made_mix(h ^ (tail * made_hash_multiplier));
}

// Only used to find candidates, which are then compared byte for byte: of
// a large file the length, its first and last bytes and words spread
// between them, without a pass over every byte (the comparison makes one).
uint64_t made_hash_bytes(const uint8_t* p, size_t n) {
    constexpr size_t kEnds = 128, kWords = 64;
    constexpr size_t kSample = 2 * kEnds + 8 * kWords;
    if (n <= kSample) return made_hash_all(p, n);
    uint8_t sample[kSample];
    std::memcpy(sample, p, kEnds);
    std::memcpy(sample + kEnds, p + n - kEnds, kEnds);
    // The last word starts at kEnds + span = n - kEnds - 8 and so ends where the copied tail
    // begins. The smallest size here, 769, gives span 505 and steps of at least 8 bytes.
    const size_t span = n - 2 * kEnds - 8;
    for (size_t i = 0; i < kWords; ++i) std::memcpy(sample + 2 * kEnds + 8 * i, p + kEnds + span * i / (kWords - 1), 8);
    // Every sample has the same length, so the real one is mixed in here.
    return made_hash_all(sample, kSample) ^ made_mix(n * made_hash_multiplier);
}

uint64_t made_hash_recipe(uint64_t h, const texture_recipe& r) {
    const uint64_t fields[] = {uint64_t(r.type),  r.width,          r.height,        r.mip_levels,
                               r.usage,           uint64_t(r.format), uint64_t(r.pool), r.filter,
                               r.mip_filter,      r.color_key};
    // Mixing after each field makes the order count: 64 by 32 and 32 by 64 take different paths.
    for (uint64_t f : fields) h = made_mix((h ^ f) * made_hash_multiplier);
    return h;
}

struct made_entry {
    uint64_t key = 0;
    std::vector<uint8_t> file;
    texture_recipe recipe;
    std::shared_ptr<const made_texture> made;
    size_t bytes = 0;
};

struct made_cache_t {
    std::mutex lock;
    size_t budget = size_t{64} << 20;
    size_t used = 0;
    std::list<made_entry> order;  // most recently used first
    // List iterators survive a splice and the removal of other entries, so they can be stored
    // here.
    std::unordered_multimap<uint64_t, std::list<made_entry>::iterator> index;
};

made_cache_t& made_cache() {
    static made_cache_t c;
    return c;
}

// Under the lock.
std::list<made_entry>::iterator made_lookup(made_cache_t& c, uint64_t key, const uint8_t* file, size_t size,
                                  const texture_recipe& recipe) {
    auto [first, last] = c.index.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const made_entry& e = *it->second;
        if (e.recipe == recipe && e.file.size() == size && std::memcmp(e.file.data(), file, size) == 0)
            return it->second;
    }
    return c.order.end();
}

// Under the lock. Entries may share a key, so the index is searched for this very victim, and
// before its list node, which holds the key, is destroyed.
void made_erase(made_cache_t& c, std::list<made_entry>::iterator victim) {
    auto [first, last] = c.index.equal_range(victim->key);
    for (auto it = first; it != last; ++it) {
        if (it->second == victim) {
            c.index.erase(it);
            break;
        }
    }
    c.used -= victim->bytes;
    c.order.erase(victim);
}

void made_trim(made_cache_t& c) {
    while (c.used > c.budget && !c.order.empty()) made_erase(c, std::prev(c.order.end()));
}

}  // namespace

std::shared_ptr<const made_texture> find_made_texture(const void* file, size_t size, const texture_recipe& recipe) {
    if (!file || size == 0) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(file);
    const uint64_t key = made_hash_recipe(made_hash_bytes(bytes, size), recipe);
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    const auto hit = made_lookup(c, key, bytes, size, recipe);
    if (hit == c.order.end()) return nullptr;
    c.order.splice(c.order.begin(), c.order, hit);
    // The shared pointer keeps the texels alive for the caller even if the entry is evicted later.
    return hit->made;
}

void keep_made_texture(const void* file, size_t size, const texture_recipe& recipe, made_texture made) {
    if (!file || size == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(file);
    size_t total = size;
    for (const auto& s : made.surfaces) total += s.size();
    const uint64_t key = made_hash_recipe(made_hash_bytes(bytes, size), recipe);
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    // Checked before anything changes, or one oversized picture would push out every other entry.
    if (total > c.budget) return;
    if (const auto old = made_lookup(c, key, bytes, size, recipe); old != c.order.end()) made_erase(c, old);
    made_entry e;
    e.key = key;
    e.file.assign(bytes, bytes + size);
    e.recipe = recipe;
    e.made = std::make_shared<const made_texture>(std::move(made));
    e.bytes = total;
    c.order.push_front(std::move(e));
    c.index.emplace(key, c.order.begin());
    c.used += total;
    // The new entry is in front and fits the budget by itself, so trimming stops before it.
    made_trim(c);
}

namespace testing {

void clear_made_textures() {
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    c.index.clear();
    c.order.clear();
    c.used = 0;
}

void set_made_texture_budget(size_t bytes) {
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    c.budget = bytes;
    made_trim(c);
}

size_t made_texture_bytes() {
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    return c.used;
}

size_t made_texture_count() {
    made_cache_t& c = made_cache();
    std::lock_guard hold(c.lock);
    return c.order.size();
}

}  // namespace testing

}  // namespace platform::d3dx9
