// Little-endian reading and writing of stored formats, field by field. The
// reader never reads past its span: a read that does not fit returns zero,
// leaves the position where it was and clears ok() for good.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace dunvel {

// The failure flag is sticky, so a caller can read a whole record and test ok() once at the end.
// Until then a zero from a failed read looks the same as a stored zero. The reader holds a view,
// so the bytes must outlive it.
class byte_reader {
public:
    byte_reader() = default;
    explicit byte_reader(std::span<const uint8_t> data) : data_(data) {}
    byte_reader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

    [[nodiscard]] bool ok() const { return ok_; }
    size_t position() const { return pos_; }
    size_t size() const { return data_.size(); }
    size_t remaining() const { return data_.size() - pos_; }
    [[nodiscard]] bool at_end() const { return pos_ == data_.size(); }
    std::span<const uint8_t> data() const { return data_; }

    // pos_ never passes the end, so remaining() cannot wrap, and comparing n with it avoids the
    // overflow that pos_ + n could have.
    [[nodiscard]] bool can_read(size_t n) const { return ok_ && n <= remaining(); }
    // An offset equal to the size is accepted and leaves the reader at_end(). After a failure seek
    // refuses too, so it cannot revive a reader.
    bool seek(size_t offset) {
        if (!ok_ || offset > data_.size()) return ok_ = false;
        pos_ = offset;
        return true;
    }
    bool skip(size_t n) {
        if (!can_read(n)) return ok_ = false;
        pos_ += n;
        return true;
    }

    uint8_t u8() { return static_cast<uint8_t>(read_le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(read_le(2)); }
    uint32_t u32() { return static_cast<uint32_t>(read_le(4)); }
    uint64_t u64() { return read_le(8); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    float f32() {
        uint32_t v = u32();
        float f;
        // Copying the bits keeps to the aliasing rules, which a pointer cast would break.
        std::memcpy(&f, &v, 4);
        return f;
    }
    double f64() {
        uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    // n bytes in place; empty (and ok() false) when they do not fit.
    std::span<const uint8_t> bytes(size_t n) {
        if (!can_read(n)) {
            ok_ = false;
            return {};
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // The view points into the source data and has no terminating zero.
    std::string_view text(size_t n) {
        auto s = bytes(n);
        return {reinterpret_cast<const char*>(s.data()), s.size()};
    }

private:
    uint64_t read_le(size_t n) {
        if (!can_read(n)) {
            ok_ = false;
            return 0;
        }
        uint64_t v = 0;
        // The first byte is the lowest: 34 12 gives 0x34 | 0x12 << 8 = 0x1234. Each byte is
        // widened to 64 bits first, since u64 shifts by up to 56.
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(data_[pos_ + i]) << (8 * i);
        pos_ += n;
        return v;
    }

    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Appends to the caller's vector, which must outlive the writer. Earlier contents stay, so
// position() counts from the start of the vector.
class byte_writer {
public:
    explicit byte_writer(std::vector<uint8_t>& out) : out_(out) {}

    size_t position() const { return out_.size(); }
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) { write_le(v, 2); }
    void u32(uint32_t v) { write_le(v, 4); }
    void u64(uint64_t v) { write_le(v, 8); }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void i16(int16_t v) { u16(static_cast<uint16_t>(v)); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
    void f32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void f64(double d) {
        uint64_t v;
        std::memcpy(&v, &d, 8);
        u64(v);
    }
    void bytes(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        // The source must not lie inside out_ itself, because insert may move the storage while
        // copying.
        out_.insert(out_.end(), b, b + n);
    }
    void bytes(std::span<const uint8_t> s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    // Overwrites a field written earlier (a size known only at the end).
    void patch_u32(size_t at, uint32_t v) {
        // All four bytes must already be written (at + 4 <= position()), as the index is not
        // checked. Take position() before writing the placeholder and pass it here.
        for (size_t i = 0; i < 4; ++i) out_[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    void write_le(uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

}  // namespace dunvel
