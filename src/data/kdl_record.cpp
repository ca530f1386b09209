/*
 * Encodes numbers into their compact saved forms and reads values back out of a parsed document
 * without trusting their type. The writers try the integer form first and fall to a real form only
 * when the value would not survive the round trip. The lookups turn a missing key or a wrong type
 * into an empty span, null, false or the caller's fallback. A separate helper formats short text
 * through a fixed buffer.
 */
#include "data/kdl_record.h"

#include "klib/kdl_format.h"
#include "klib/kdl_reader.h"
#include "platform/win32/crt.h"

#include <bit>
#include <cmath>

namespace kdl {

namespace {

// Whether a double is exactly a 64-bit integer (the conversion itself would
// be undefined outside the range).
bool is_int64(double value, int64_t& out) noexcept {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The upper bound is exclusive because 2^63 itself does not fit.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return false;
    const int64_t i = static_cast<int64_t>(value);
    // The cast drops a fraction, so 2.5 becomes 2, compares unequal and is refused, while 3.0
    // passes as 3.
    if (static_cast<double>(i) != value) return false;
    out = i;
    return true;
}

bool is_nil(const node_t& node) noexcept {
    const uint8_t* pos = node.position();
    return pos && pos < node.buffer_end() && tag_type(*pos) == kNil;
}

}  // namespace

void put_int_at(writer_t& writer, const int32_t* value) { writer.put_int(*value); }

void put_uint_at(writer_t& writer, const uint32_t* value) { writer.put_uint(*value); }

void put_double(writer_t& writer, double value) {
    int64_t whole;
    if (is_int64(value, whole)) return writer.put_int64(whole);
    // The remaining cases are exactly the float-or-double choice of the
    // format's own double writer: NaN and infinities as floats, exact floats
    // in four bytes, everything else in eight.
    writer.put_f64(value);
}

void put_float(writer_t& writer, float value) {
    int64_t whole;
    if (is_int64(static_cast<double>(value), whole)) return writer.put_int64(whole);
    writer.put_tag_field(std::bit_cast<uint32_t>(value), kReal, 3);
}

void put_key(writer_t& writer, const dunvel::string_t& key, const uint64_t* value) {
    writer.put_string(key);
    writer.put_uint64(*value);
}

std::span<const uint8_t> map_value_span(const node_t& map, const dunvel::string_t& key) {
    const node_t* value = map_find(map, key);
    if (!value) return {};
    const auto [bytes, ok] = value->as_binary();
    return ok ? bytes : std::span<const uint8_t>();
}

const node_t* map_find_map(const node_t& map, const dunvel::string_t& key) {
    const node_t* value = map_find(map, key);
    return value && value->is_list() ? value : nullptr;
}

int64_t read_int64_or(const node_t& node, int64_t fallback) noexcept {
    int64_t value = fallback;
    // On failure the fallback is returned itself, so the result does not depend on what the read
    // left in value.
    return read_int64_into(value, node) ? value : fallback;
}

bool read_pair_list(const node_t*& cursor, const node_t* end,
                    std::shared_ptr<dunvel::Xorshift::xorshift_t<64>>& slot) {
    if (cursor == end) return false;
    // The cursor moves before the element is examined, so an unreadable element is consumed as
    // well. A caller that must tell it from the end has to compare the cursor.
    const node_t& element = *cursor++;
    if (is_nil(element)) {
        slot.reset();
        return true;
    }
    const auto [value, ok] = element.as_int64();
    if (!ok) return false;
    if (!slot) slot = std::make_shared<dunvel::Xorshift::xorshift_t<64>>();
    // An existing generator is reseeded in place, so other holders of the same pointer see the new
    // state; a nil element drops just this slot's reference.
    slot->set_state(static_cast<uint64_t>(value));
    return true;
}

}  // namespace kdl

namespace dunvel {

string_t& string_format64(string_t& target, const char* format, ...) {
    char buffer[64];
    va_list args;
    va_start(args, format);
    // _TRUNCATE makes a long result a cut one instead of a call to the invalid-parameter handler.
    // Target is assigned afterwards, so an argument may point into its old text.
    _vsnprintf_s(buffer, sizeof buffer, _TRUNCATE, format, args);
    va_end(args);
    target = string_t(buffer);
    return target;
}

}  // namespace dunvel
