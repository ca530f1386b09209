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

    writer_t(writer_t&& other) noexcept
        : doc_(other.doc_), out_(other.out_), owns_(other.owns_), open_(other.open_) {
        other.doc_ = nullptr;
        other.out_ = nullptr;
        other.owns_ = false;
        other.open_ = false;
    }
    writer_t(const writer_t&) = delete;
    writer_t& operator=(const writer_t&) = delete;
    writer_t& operator=(writer_t&&) = delete;
    // A nested scope closes itself; a root writer frees its document.
    ~writer_t() {
        if (owns_)
            free_document();
        else if (out_)
            close_scope();
    }

    // Writes the close of this scope's container unless it is closed already.
    void close_scope() {
        if (!open_) return;
        *out_->room(1) = kClose;
        ++out_->cur;
        out_->pending_close = true;
        open_ = false;
    }
    [[nodiscard]] bool is_open() const noexcept { return open_; }

    // A bare tag; it absorbs a close written just before it.
    void put_tag(uint32_t type, uint32_t width) { emit(type, width, 0, 0); }
    void put_nil() { emit(kNil, 0, 0, 0); }
    void put_bool(bool value) { emit(value ? kTrue : kFalse, 0, 0, 0); }
    void put_int(int32_t value) {
        const uint32_t w = value == 0                             ? 0
                           : value == static_cast<int8_t>(value)  ? 1
                           : value == static_cast<int16_t>(value) ? 2
                                                                  : 3;
        emit(kInt, w, static_cast<uint32_t>(value), field_bytes(w));
    }
    void put_uint(uint32_t value) {
        const uint32_t w = unsigned_width(value);
        emit(kUInt, w, value, field_bytes(w));
    }
    void put_int64(int64_t value) {
        if (value == static_cast<int32_t>(value)) return put_int(static_cast<int32_t>(value));
        emit(kInt, 4, static_cast<uint64_t>(value), 8);
    }
    void put_uint64(uint64_t value) {
        if ((value >> 32) == 0) return put_uint(static_cast<uint32_t>(value));
        emit(kUInt, 4, value, 8);
    }
    void put_uint64_at(const uint64_t* value) { put_uint64(*value); }
    // A tag and the low 1, 2 or 4 bytes of the value for width code 1, 2 or 3
    // (0 writes the tag alone). For type 5 choose the width by the unsigned ranges.
    void put_tag_field(uint32_t value, uint32_t type, uint32_t width) {
        emit(type, width, value, field_bytes(width & 3));
    }
    // The field alone, width code 0 to 3, with no tag.
    void put_sized(uint32_t value, uint32_t width);
    // Single precision: no field for zero, else four bytes.
    void put_f32(float value);
    // Double precision: four bytes when a float holds it exactly (and for
    // infinities and NaN), no field for zero, else eight bytes.
    void put_f64(double value);
    // A text of length bytes (-1: up to the terminating zero); engine, when
    // given, is an engine string holding the same text (it saves a copy when
    // the text goes into the key table).
    void put_string(const char* chars, int length = -1, const dunvel::string_t* engine = nullptr) {
        if (out_->has_key_table || !chars || length < 0)
            put_string_checked(chars, length, engine);
        else
            put_inline_text(chars, static_cast<size_t>(length));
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
    // The bytes of a document; every value goes through emit, so it is here.
    struct output_t {
        // The values written so far run from the vector's start to cur; the
        // vector's size (limit) runs ahead of them as room to write into.
        std::vector<uint8_t> bytes;
        uint8_t* cur = nullptr;
        uint8_t* limit = nullptr;
        // The last byte is a close that the next tag may absorb.
        bool pending_close = false;
        bool has_key_table = false;

        size_t used() const noexcept { return static_cast<size_t>(cur - bytes.data()); }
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
    };

    writer_t(document_t* document, uint8_t container_type);  // a root writer
    writer_t(writer_t& parent, uint8_t container_type) : doc_(parent.doc_), out_(parent.out_), owns_(false) {
        put_tag(container_type, 0);
        open_ = true;
    }
    void free_document() noexcept;
    static uint32_t unsigned_width(uint64_t v) { return v == 0 ? 0 : v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 3; }
    static size_t field_bytes(uint32_t width) { return width == 0 ? 0 : size_t{1} << (width - 1); }

    // A tag (folding a pending close into it) and the low field_length bytes
    // of field, little-endian.
    void emit(uint32_t type, uint32_t width, uint64_t field, size_t field_length) {
        output_t& out = *out_;
        uint8_t* p = out.room(9);
        // A pending close is the byte before: the tag takes its place, close bit set.
        const size_t folded = out.pending_close ? 1 : 0;
        p -= folded;
        p[0] = static_cast<uint8_t>(((width & 7) << 4) | type | (folded << 7));
        out.pending_close = false;
        // All eight bytes of the field are stored (the room allows it); only
        // field_length of them count.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p + 1, &field, 8);
        } else {
            for (size_t i = 0; i < 8; ++i) p[1 + i] = static_cast<uint8_t>(field >> (8 * i));
        }
        out.cur = p + 1 + field_length;
    }
    void put_inline_text(const char* chars, size_t length) {
        const uint32_t w = unsigned_width(length);
        emit(kText, w, length, field_bytes(w));
        if (length == 0) return;
        uint8_t* p = out_->room(length);
        // Short texts (most of them) are copied in two overlapping pieces.
        if (length >= 8 && length <= 16) {
            uint64_t a, b;
            std::memcpy(&a, chars, 8);
            std::memcpy(&b, chars + length - 8, 8);
            std::memcpy(p, &a, 8);
            std::memcpy(p + length - 8, &b, 8);
        } else if (length >= 4 && length < 8) {
            uint32_t a, b;
            std::memcpy(&a, chars, 4);
            std::memcpy(&b, chars + length - 4, 4);
            std::memcpy(p, &a, 4);
            std::memcpy(p + length - 4, &b, 4);
        } else {
            std::memcpy(p, chars, length);
        }
        out_->cur += length;
    }
    void put_string_checked(const char* chars, int length, const dunvel::string_t* engine);

    document_t* doc_;
    output_t* out_;  // the document's output
    bool owns_;
    bool open_ = false;
};

}  // namespace kdl
