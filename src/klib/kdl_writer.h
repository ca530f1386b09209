// Writing tagged-value documents (format in kdl_format.h).
//
// A root writer owns a document whose root list or map is open from the
// start; nested scopes write into their parent's document and close their
// container when closed or destroyed. Scopes nest strictly: a scope is
// closed before its parent writes again, and before the root is finished.
//
//   auto doc = kdl::writer_t::new_map_document();
//   doc.put_string("hp");
//   doc.put_int(30);
//   doc.put_string("items");
//   {
//       auto items = kdl::writer_t::open_list(doc);
//       items.put_uint(7);
//   }
//   doc.finish(bytes);
//
// Every value uses the smallest form that brings it back unchanged. A close
// is written as 0x80 and folded into the next value's tag, so a run of
// closes followed by a value costs one byte less.
#pragma once

#include "engine/string.h"
#include "klib/kdl_format.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kdl {

class writer_t {
public:
    // A root writer of a new document. With a key table, texts of 1 to 255
    // bytes are stored once in the table and written as references to it.
    static writer_t new_list_document(bool with_key_table = false);
    static writer_t new_map_document(bool with_key_table = false);
    // A nested scope: writes a list (or map) tag into the parent's document.
    static writer_t open_list(writer_t& parent) { return writer_t(parent, kList); }
    static writer_t open_map(writer_t& parent) { return writer_t(parent, kMap); }

    writer_t(writer_t&& other) noexcept : out_(other.out_), flags_(other.flags_) {
        other.out_ = nullptr;
        other.flags_ = 0;
    }
    writer_t(const writer_t&) = delete;
    writer_t& operator=(const writer_t&) = delete;
    writer_t& operator=(writer_t&&) = delete;
    // A nested scope closes itself; a root writer frees its document.
    ~writer_t() {
        if ((flags_ & (kOpen | kOwns)) == kOpen)
            out_->close();
        else if (flags_ & kOwns)
            free_document();
    }

    // Writes the close of this scope's container unless it is closed already.
    void close_scope() {
        if (!(flags_ & kOpen)) return;
        out_->close();
        flags_ &= ~kOpen;
    }
    [[nodiscard]] bool is_open() const noexcept { return (flags_ & kOpen) != 0; }

    // A bare tag; it absorbs a close written just before it.
    void put_tag(uint32_t type, uint32_t width) { out_->emit(type & 0xFF, width & 7, 0, 0); }
    void put_nil() { out_->emit(kNil, 0, 0, 0); }
    void put_bool(bool value) { out_->emit(kFalse + value, 0, 0, 0); }
    void put_int(int32_t value) {
        const uint32_t w = signed_width(value);
        out_->emit(kInt, w, static_cast<uint32_t>(value), field_bytes(w));
    }
    void put_uint(uint32_t value) {
        const uint32_t w = unsigned_width(value);
        out_->emit(kUInt, w, value, field_bytes(w));
    }
    void put_int64(int64_t value) {
        if (value == static_cast<int32_t>(value)) return put_int(static_cast<int32_t>(value));
        out_->emit_wide(kInt, static_cast<uint64_t>(value));
    }
    void put_uint64(uint64_t value) {
        if ((value >> 32) == 0) return put_uint(static_cast<uint32_t>(value));
        out_->emit_wide(kUInt, value);
    }
    void put_uint64_at(const uint64_t* value) { put_uint64(*value); }
    // A tag and the low 1, 2 or 4 bytes of the value for width code 1, 2 or 3
    // (0 writes the tag alone). For type 5 choose the width by the unsigned ranges.
    void put_tag_field(uint32_t value, uint32_t type, uint32_t width) {
        out_->emit(type & 0xFF, width & 7, value, field_bytes(width & 3));
    }
    // The field alone, width code 0 to 3, with no tag.
    void put_sized(uint32_t value, uint32_t width);
    // Single precision: no field for zero, else four bytes.
    void put_f32(float value) {
        const uint32_t w = value == 0.0f ? 0 : 3;
        out_->emit(kReal, w, std::bit_cast<uint32_t>(value), field_bytes(w));
    }
    // Double precision: four bytes when a float holds it exactly (and for
    // infinities and NaN), no field for zero, else eight bytes.
    void put_f64(double value);
    // A text of length bytes (-1: up to the terminating zero); engine, when
    // given, is an engine string holding the same text (it saves a copy when
    // the text goes into the key table).
    [[gnu::always_inline]] void put_string(const char* chars, int length = -1, const dunvel::string_t* engine = nullptr) {
        if ((flags_ & kKeyTable) || !chars || length < 0)
            put_string_checked(chars, length, engine);
        else
            out_->text(chars, static_cast<size_t>(length));
    }
    void put_string(const dunvel::string_t& text) {
        put_string(text.c_str(), static_cast<int>(text.length()), &text);
    }
    // Raw bytes; std::length_error beyond 4 GiB.
    void put_binary(const uint8_t* begin, const uint8_t* end);
    // Makes room for about `bytes` more of values at once, where the caller
    // knows the document will be large (its blobs, say).
    void reserve(size_t bytes);

    // Closes the root if still open and hands out the document: the key
    // table (when it has entries) and the values. The document is left empty.
    void finish(std::vector<uint8_t>& out);
    // The same, appending to what out holds.
    void finish_append(std::vector<uint8_t>& out);

private:
    struct document_t;
    // The bytes of a document. Every value goes through emit or text, so they
    // are here, short enough to be inlined at each call.
    struct output_t {
        // The values written so far end at cur; limit ends the room made for
        // more (in the vector, sized past cur, or in a block of the document).
        uint8_t* cur = nullptr;
        uint8_t* limit = nullptr;
        // The close bit when the byte at cur is a close that the next tag
        // takes over; the close counts as written only once a byte follows
        // it or the document is finished.
        uint8_t pending = 0;
        std::vector<uint8_t> bytes;

        // Points cur and limit into the vector again after it changed.
        void rebase(size_t used) noexcept {
            cur = bytes.data() + used;
            limit = bytes.data() + bytes.size();
        }
        [[nodiscard]] uint8_t* room(size_t n) {
            if (static_cast<size_t>(limit - cur) < n) grow(n);
            return cur;
        }
        void grow(size_t n);
        // Counts a pending close as written.
        void settle() noexcept {
            cur += pending >> 7;
            pending = 0;
        }

        // A tag (type below 256, width code below 8; taking in a pending
        // close) and the low field_length (0 to 4) bytes of field, little-endian.
        void emit(uint32_t type, uint32_t width, uint32_t field, size_t field_length) {
            uint8_t* p = room(9);
            // The tag and all four bytes of the field in one store (the room
            // allows it); only field_length of them count.
            store8(p, (uint64_t{field} << 8) | (width << 4) | type | pending);
            pending = 0;
            cur = p + 1 + field_length;
        }
        // A tag of width code 4 and its eight-byte field.
        void emit_wide(uint32_t type, uint64_t field) {
            uint8_t* p = room(9);
            store8(p, (field << 8) | (4u << 4) | type | pending);
            p[8] = static_cast<uint8_t>(field >> 56);
            pending = 0;
            cur = p + 9;
        }
        // A close: left pending at cur, after the one pending before it
        // (which is then written for good). Most closes follow a value, and
        // leave cur as that value left it.
        void close() {
            uint8_t* p = room(2);
            if (pending) cur = ++p;
            *p = kClose;
            pending = kCloseBit;
        }
        // A text written in place.
        [[gnu::always_inline]] void text(const char* chars, size_t length) {
            if (length - 1 < 64) {
                // One to 64 bytes (keys, names, most messages): tag, length
                // byte and text under one check for room.
                uint8_t* p = room(2 + 64);
                store8(p, (uint64_t{length} << 8) | (1u << 4) | kText | pending);
                pending = 0;
                copy_short(p + 2, chars, length);
                cur = p + 2 + length;
                return;
            }
            const uint32_t w = unsigned_width(length);
            emit(kText, w, static_cast<uint32_t>(length), field_bytes(w));
            if (length == 0) return;
            std::memcpy(room(length), chars, length);
            cur += length;
        }
        static void store8(uint8_t* p, uint64_t v) {
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(p, &v, 8);
            } else {
                for (size_t i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
            }
        }
        // 1 to 64 bytes, copied in overlapping pieces from both ends.
        static void copy_short(uint8_t* p, const char* chars, size_t length) {
            if (length >= 16) {
                // Four pieces, the middle two at 16 and length - 32 when the
                // text is longer than 32 bytes, else over the first two.
                const size_t second = std::min<size_t>(16, length - 16);
                copy_piece<16>(p, chars);
                copy_piece<16>(p + second, chars + second);
                copy_piece<16>(p + (length - 16 - second), chars + (length - 16 - second));
                copy_piece<16>(p + length - 16, chars + length - 16);
            } else if (length >= 8) {
                copy_piece<8>(p, chars);
                copy_piece<8>(p + length - 8, chars + length - 8);
            } else if (length >= 4) {
                copy_piece<4>(p, chars);
                copy_piece<4>(p + length - 4, chars + length - 4);
            } else {
                const char a = chars[0], b = chars[length >> 1], c = chars[length - 1];
                p[0] = static_cast<uint8_t>(a);
                p[length >> 1] = static_cast<uint8_t>(b);
                p[length - 1] = static_cast<uint8_t>(c);
            }
        }
        // Read whole before written, so that pieces may overlap.
        template <size_t N> static void copy_piece(uint8_t* p, const char* chars) {
            unsigned char piece[N];
            std::memcpy(piece, chars, N);
            std::memcpy(p, piece, N);
        }
    };

    enum : uint8_t {
        kOpen = 1,      // the container is open (nested scopes close it)
        kOwns = 2,      // a root writer: it frees the document
        kKeyTable = 4,  // the document has a key table
    };

    writer_t(document_t* document, uint8_t container_type, bool with_key_table);  // a root writer
    writer_t(writer_t& parent, uint8_t container_type)
        : out_(parent.out_), flags_(static_cast<uint8_t>(kOpen | (parent.flags_ & kKeyTable))) {
        put_tag(container_type, 0);
    }
    document_t& doc() noexcept;
    void free_document() noexcept;
    // The smallest width codes, counted without branches: the sizes of the
    // numbers in a document follow no pattern a branch could learn.
    static uint32_t unsigned_width(uint64_t v) {
        return uint32_t{v != 0} + (v > 0xFF) + (v > 0xFFFF);
    }
    static uint32_t signed_width(int32_t v) {
        // The bits below the sign, with the sign copies cleared.
        const uint32_t m = static_cast<uint32_t>(v ^ (v >> 31));
        return uint32_t{v != 0} + (m > 0x7F) + (m > 0x7FFF);
    }
    static size_t field_bytes(uint32_t width) { return (size_t{1} << width) >> 1; }

    void put_string_checked(const char* chars, int length, const dunvel::string_t* engine);

    output_t* out_;  // the document's output
    uint8_t flags_;
};

}  // namespace kdl
