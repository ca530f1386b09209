#include "klib/kdl_writer.h"

#include "klib/kdl_format.h"
#include "klib/kdl_string_map.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kdl {

struct writer_t::document_t : output_t {
    // Entry numbers in order of first insertion; the mapped value is unused.
    string_map_t<dunvel::string_t, bool> key_index;
    // The table as stored: 0x00, then each entry's length byte and text.
    std::vector<uint8_t> key_bytes;

    // A document starts in the vector, which is handed out as it is when
    // the document stays there. Past kFirstBlock bytes the vector grows once
    // more, to the size of the last document that grew past it on this
    // thread (documents written over and over, such as saves, keep their
    // size), and then the values go on in blocks of their own instead of a
    // bigger vector, so that growing never copies or zero-fills what is
    // written; the blocks are joined once when the document is finished.
    // Then the vector holds the first first_used bytes, and the last block
    // is the one being written.
    static constexpr size_t kFirstBlock = 16384;
    static thread_local size_t last_large_size;
    bool sized_from_last = false;
    struct block_t {
        std::unique_ptr<uint8_t[]> bytes;
        size_t capacity = 0;
        size_t used = 0;  // set when the next block starts, or on finishing
    };
    std::vector<block_t> blocks;
    size_t first_used = 0;

    size_t used() const noexcept { return static_cast<size_t>(cur - bytes.data()); }

    // Room for n bytes from cur, in the vector or in a new block.
    void make_room(size_t n) {
        // The vector's room is zero-filled as it grows into it: within the
        // capacity, a few pages at a time, so that reserved room is filled
        // by the values written rather than first by zeros.
        constexpr size_t kStep = 4096;
        if (blocks.empty()) {
            const size_t used = this->used();
            if (bytes.capacity() - used < n) {
                if (bytes.capacity() < kFirstBlock) {
                    bytes.reserve(std::max({bytes.capacity() * 2, used + n, size_t{1024}}));
                } else if (!sized_from_last && last_large_size > bytes.capacity()) {
                    bytes.reserve(std::max(last_large_size + last_large_size / 8, used + n));
                    sized_from_last = true;
                } else {
                    first_used = used;
                    return new_block(n);
                }
            }
            bytes.resize(std::min(bytes.capacity(), std::max(used + n, bytes.size() + kStep)));
            rebase(used);
            return;
        }
        new_block(n);
    }
    // Goes on in a new block of at least n bytes; a pending close moves
    // along to its start.
    void new_block(size_t n) {
        const size_t capacity = std::max(n, 2 * (blocks.empty() ? bytes.capacity() : blocks.back().capacity));
        auto fresh = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (!blocks.empty()) blocks.back().used = static_cast<size_t>(cur - blocks.back().bytes.get());
        blocks.push_back({std::move(fresh), capacity, 0});
        uint8_t* p = blocks.back().bytes.get();
        if (pending) p[0] = kClose;
        cur = p;
        limit = p + capacity;
    }
    // The values written, leaving the document empty.
    std::vector<uint8_t> take() {
        settle();
        if (!blocks.empty()) {
            blocks.back().used = static_cast<size_t>(cur - blocks.back().bytes.get());
            size_t total = first_used;
            for (const block_t& b : blocks) total += b.used;
            bytes.resize(first_used);
            bytes.reserve(total);
            for (const block_t& b : blocks) bytes.insert(bytes.end(), b.bytes.get(), b.bytes.get() + b.used);
            blocks.clear();
            first_used = 0;
            rebase(bytes.size());
        }
        const size_t size = used();
        bytes.resize(size);
        if (size > kFirstBlock) last_large_size = size;
        // Room taken from the last document's size and left mostly unused
        // is not handed out with the values.
        if (sized_from_last && bytes.capacity() - size > size / 4 + kFirstBlock) bytes.shrink_to_fit();
        sized_from_last = false;
        std::vector<uint8_t> values = std::move(bytes);
        bytes.clear();
        rebase(0);
        return values;
    }
};

thread_local size_t writer_t::document_t::last_large_size = 0;

writer_t::document_t& writer_t::doc() noexcept { return *static_cast<document_t*>(out_); }

void writer_t::output_t::grow(size_t n) { static_cast<document_t*>(this)->make_room(n); }

void writer_t::reserve(size_t n) {
    document_t& d = doc();
    if (!d.blocks.empty()) {
        if (static_cast<size_t>(d.limit - d.cur) < n) d.new_block(n);
        return;
    }
    const size_t used = d.used();
    d.bytes.reserve(used + n);
    d.rebase(used);
}

writer_t::writer_t(document_t* document, uint8_t container_type, bool with_key_table)
    : out_(document), flags_(static_cast<uint8_t>(kOpen | kOwns | (with_key_table ? kKeyTable : 0))) {
    put_tag(container_type, 0);
}

writer_t writer_t::new_list_document(bool with_key_table) {
    auto doc = std::make_unique<document_t>();
    writer_t w(doc.get(), kList, with_key_table);
    doc.release();
    return w;
}

writer_t writer_t::new_map_document(bool with_key_table) {
    auto doc = std::make_unique<document_t>();
    writer_t w(doc.get(), kMap, with_key_table);
    doc.release();
    return w;
}

void writer_t::free_document() noexcept { delete &doc(); }

void writer_t::put_sized(uint32_t value, uint32_t width) {
    assert(width <= 3);
    const size_t n = field_bytes(width & 3);
    output_t& out = *out_;
    (void)out.room(n + 1);  // makes room at cur; the pointer it answers is cur
    out.settle();
    for (size_t i = 0; i < n; ++i) out.cur[i] = static_cast<uint8_t>(value >> (8 * i));
    out.cur += n;
}

void writer_t::put_f64(double value) {
    output_t& out = *out_;
    if (!std::isfinite(value)) {
        out.emit(kReal, 3, std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
    } else if (value == 0.0) {
        out.emit(kReal, 0, 0, 0);
    } else if (std::fabs(value) <= FLT_MAX && static_cast<double>(static_cast<float>(value)) == value) {
        out.emit(kReal, 3, std::bit_cast<uint32_t>(static_cast<float>(value)), 4);
    } else {
        out.emit_wide(kReal, std::bit_cast<uint64_t>(value));
    }
}

void writer_t::put_string_checked(const char* chars, int length, const dunvel::string_t* engine) {
    const size_t n = !chars ? 0 : length < 0 ? std::strlen(chars) : static_cast<size_t>(length);
    if (!(flags_ & kKeyTable) || n == 0 || n > 255) return out_->text(chars, n);
    document_t& d = doc();
    dunvel::string_t key = engine ? *engine : dunvel::string_t(std::string_view(chars, n));
    const uint32_t hash = dunvel::string_hash(key);
    const auto [index, added] = d.key_index.insert(std::move(key), hash, true);
    if (added) {
        auto& table = d.key_bytes;
        if (table.empty()) {
            table.reserve(4096);
            table.push_back(0x00);
        }
        table.push_back(static_cast<uint8_t>(n));
        table.insert(table.end(), chars, chars + n);
    }
    const uint32_t width = unsigned_width(index);
    d.emit(kKeyRef, width, static_cast<uint32_t>(index), field_bytes(width));
}

void writer_t::put_binary(const uint8_t* begin, const uint8_t* end) {
    const size_t n = static_cast<size_t>(end - begin);
    if (n > 0xFFFFFFFFu) throw std::length_error("kdl binary value too long");
    const uint32_t width = unsigned_width(n);
    document_t& d = doc();
    d.emit(kBinary, width, static_cast<uint32_t>(n), field_bytes(width));
    if (n == 0) return;
    if (n > static_cast<size_t>(d.limit - d.cur)) {
        if (d.blocks.empty()) {
            // Copied straight in: room made for it would be zero-filled first.
            const size_t used = d.used();
            d.bytes.resize(used);
            d.bytes.insert(d.bytes.end(), begin, end);
            d.rebase(d.bytes.size());
            return;
        }
        d.new_block(n);
    }
    std::memcpy(d.cur, begin, n);
    d.cur += n;
}

void writer_t::finish(std::vector<uint8_t>& out) {
    out.clear();
    finish_append(out);
}

void writer_t::finish_append(std::vector<uint8_t>& out) {
    document_t& d = doc();
    if (flags_ & kOpen) {
        d.close();
        flags_ &= ~kOpen;
    }
    std::vector<uint8_t> values = d.take();
    if (!d.key_index.empty()) {
        out.reserve(out.size() + d.key_bytes.size() + 1 + values.size());
        out.insert(out.end(), d.key_bytes.begin(), d.key_bytes.end());
        out.push_back(0x00);
        out.insert(out.end(), values.begin(), values.end());
        d.key_index.clear();
        d.key_bytes.clear();
    } else if (out.empty()) {
        out = std::move(values);
    } else {
        out.insert(out.end(), values.begin(), values.end());
    }
}

}  // namespace kdl
