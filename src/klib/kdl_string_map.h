// Entries keyed by engine string, found by the key's string_hash and compared
// as zero-terminated texts, kept in insertion order: the writer's key table.
#pragma once

#include "engine/string.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace kdl {

// K is dunvel::string_t or a type that stands for one (c_str() and a
// conversion to const dunvel::string_t&).
template <class K, class V> class string_map_t {
public:
    using entry_t = std::pair<K, V>;

    size_t size() const noexcept { return entries_.size(); }
    [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }
    [[nodiscard]] const entry_t* begin() const noexcept { return entries_.data(); }
    [[nodiscard]] const entry_t* end() const noexcept { return entries_.data() + entries_.size(); }
    std::span<entry_t> entries() noexcept { return entries_; }
    std::span<const entry_t> entries() const noexcept { return entries_; }

    // The entry whose key equals the zero-terminated text, given the key's string_hash.
    [[nodiscard]] const entry_t* find(const char* key, uint32_t hash) const noexcept {
        if (slots_.empty()) {
            for (const entry_t& e : entries_)
                if (e.first.c_str()[0] == key[0] && std::strcmp(e.first.c_str(), key) == 0 && hash_of(e.first) == hash)
                    return &e;
            return nullptr;
        }
        const size_t mask = slots_.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const slot_t& s = slots_[i];
            if (s.index == 0) return nullptr;
            if (s.hash == hash && std::strcmp(entries_[s.index - 1].first.c_str(), key) == 0)
                return &entries_[s.index - 1];
        }
    }

    // Adds an entry unless its key is present; gives the entry's number and whether it was added.
    std::pair<uint32_t, bool> insert(K key, uint32_t hash, V value) {
        if (const entry_t* e = find(key.c_str(), hash)) return {static_cast<uint32_t>(e - entries_.data()), false};
        entries_.emplace_back(std::move(key), std::move(value));
        if (entries_.size() > kScanned) {
            if (entries_.size() * 2 > slots_.size())
                rehash(capacity_for(entries_.size()));
            else
                place(hash, static_cast<uint32_t>(entries_.size()));
        }
        return {static_cast<uint32_t>(entries_.size() - 1), true};
    }

    // Adds without indexing; build_index must follow before any lookup.
    void append(K key, V value) { entries_.emplace_back(std::move(key), std::move(value)); }
    // Indexes the appended entries; of entries with equal keys only the first stays.
    void build_index() {
        std::vector<uint32_t> dropped;
        if (entries_.size() <= kScanned) {
            uint32_t hashes[kScanned];
            for (uint32_t n = 0; n < entries_.size(); ++n) {
                hashes[n] = hash_of(entries_[n].first);
                for (uint32_t k = 0; k < n; ++k)
                    if (hashes[k] == hashes[n] &&
                        std::strcmp(entries_[k].first.c_str(), entries_[n].first.c_str()) == 0) {
                        dropped.push_back(n);
                        break;
                    }
            }
        } else {
            rehash(capacity_for(entries_.size()), &dropped);
        }
        if (dropped.empty()) return;
        size_t out = 0, d = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (d < dropped.size() && dropped[d] == i) {
                ++d;
                continue;
            }
            if (out != i) entries_[out] = std::move(entries_[i]);
            ++out;
        }
        entries_.erase(entries_.begin() + static_cast<ptrdiff_t>(out), entries_.end());
        if (!slots_.empty()) rehash(capacity_for(entries_.size()));
    }

    void reserve(size_t n) { entries_.reserve(n); }
    void clear() noexcept {
        entries_.clear();
        slots_.clear();
    }
    // The same index over entries copied one for one.
    void copy_index_from(const string_map_t& other) { slots_ = other.slots_; }

private:
    // Maps this small are searched entry by entry; larger ones get an index.
    static constexpr size_t kScanned = 8;

    struct slot_t {
        uint32_t hash;
        uint32_t index;  // entry number + 1; 0 marks a free slot
    };

    static uint32_t hash_of(const K& key) noexcept { return dunvel::string_hash(key); }
    static size_t capacity_for(size_t n) {
        if (n <= kScanned) return 0;
        size_t c = 32;
        while (c < n * 2) c *= 2;
        return c;
    }
    void place(uint32_t hash, uint32_t index) noexcept {
        const size_t mask = slots_.size() - 1;
        size_t i = hash & mask;
        while (slots_[i].index != 0) i = (i + 1) & mask;
        slots_[i] = {hash, index};
    }
    // Rebuilds the index at a new size; with a list for them, entries whose
    // key is already indexed are left out and listed instead.
    void rehash(size_t capacity, std::vector<uint32_t>* dropped = nullptr) {
        slots_.assign(capacity, slot_t{0, 0});
        if (capacity == 0) return;
        const size_t mask = capacity - 1;
        for (uint32_t n = 0; n < entries_.size(); ++n) {
            const uint32_t hash = hash_of(entries_[n].first);
            size_t i = hash & mask;
            bool duplicate = false;
            while (slots_[i].index != 0) {
                if (dropped && slots_[i].hash == hash &&
                    std::strcmp(entries_[slots_[i].index - 1].first.c_str(), entries_[n].first.c_str()) == 0) {
                    duplicate = true;
                    break;
                }
                i = (i + 1) & mask;
            }
            if (duplicate)
                dropped->push_back(n);
            else
                slots_[i] = {hash, n + 1};
        }
    }

    std::vector<entry_t> entries_;
    std::vector<slot_t> slots_;  // none, or a power of two at most half full
};

}  // namespace kdl
