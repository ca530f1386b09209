// Holders of the saved game's sections. Each section is kept twice: decoded,
// the value the game works with, and encoded, the section's tagged-value
// document (its blob). Either side is brought up to date only when needed:
//   - a load stores only the blob (valid) and leaves the value undecoded;
//   - the first read decodes: the value goes back to its default and, when
//     the blob is valid, is filled from it;
//   - every change flags the blob stale (blob_valid 0): a writer takes the
//     value through get_reset, or clears the flag itself;
//   - a save re-encodes only a stale blob, so a section nobody touched since
//     the load is written back byte for byte.
// A blob that does not decode (empty, cut short, wrong shape) leaves the
// value as far as its decoder got; nothing is raised or logged, and the
// section still counts as decoded.
//
// Main thread only.
#pragma once

#include "klib/kdl_reader.h"

#include <cstdint>
#include <span>
#include <vector>

namespace dunvel::data {

template <class T> struct serial_cache_t {
    T value{};
    int32_t decoded = 0;     // 1 when value reflects the blob, or was set since
    std::vector<uint8_t> blob;
    int32_t blob_valid = 0;  // 1 when blob reflects value
};

// What the save document does with a section it writes as a blob.
class section_i {
public:
    // The new-game state: the default value, decoded, the blob stale.
    virtual void reset() = 0;
    // What a load does: the bytes become the valid blob, the value is left undecoded.
    virtual void assign(std::span<const uint8_t> bytes) = 0;
    // The blob, re-encoded first when stale.
    virtual const std::vector<uint8_t>& encoded() = 0;

protected:
    ~section_i() = default;
};

// A section of value type T, read and written by Codec:
//   static void clear(T&);                            the default value
//   static void decode(T&, const kdl::node_t& root);  fills a cleared value
//   static void encode(const T&, std::vector<uint8_t>& out);  the finished document
template <class T, class Codec> class section_t final : public section_i {
public:
    // The holder with its value decoded.
    serial_cache_t<T>& get() {
        if (!cache_.decoded) {
            Codec::clear(cache_.value);
            if (cache_.blob_valid) {
                const uint8_t* begin = cache_.blob.data();
                const kdl::node_t root = kdl::deserialize(begin, begin + cache_.blob.size());
                Codec::decode(cache_.value, root);
            }
            cache_.decoded = 1;
        }
        return cache_;
    }
    // The holder decoded and flagged stale, for a caller about to change it.
    serial_cache_t<T>& get_reset() {
        get().blob_valid = 0;
        return cache_;
    }
    // The holder as it stands, neither decoded nor encoded.
    serial_cache_t<T>& raw() { return cache_; }

    void reset() override {
        Codec::clear(cache_.value);
        cache_.decoded = 1;
        cache_.blob.clear();
        cache_.blob_valid = 0;
    }
    void assign(std::span<const uint8_t> bytes) override {
        cache_.blob.assign(bytes.begin(), bytes.end());
        cache_.blob_valid = 1;
        cache_.decoded = 0;
    }
    const std::vector<uint8_t>& encoded() override {
        if (!cache_.blob_valid) {
            std::vector<uint8_t> fresh;
            Codec::encode(get().value, fresh);
            cache_.blob.swap(fresh);
            cache_.blob_valid = 1;
        }
        return cache_.blob;
    }

private:
    serial_cache_t<T> cache_;
};

// A section whose owner has not bound it yet: it keeps the bytes of the last
// load and gives them back unchanged (empty after a reset).
class kept_bytes_section_t final : public section_i {
public:
    void reset() override { bytes_.clear(); }
    void assign(std::span<const uint8_t> bytes) override { bytes_.assign(bytes.begin(), bytes.end()); }
    const std::vector<uint8_t>& encoded() override { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace dunvel::data
