// Little-endian reads of the rule records (skill, condition and passive rows)
// at byte offsets. The record classes name only the fields the data layer
// needs; the rules read many more, by offset, and read them here so that a
// short or null record never reads past its bytes.
#pragma once

#include "klib/fld_table.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace dunvel::battle::logic {

template <class R, class V> V record_field(const R& record, size_t offset) {
    if (!record || offset + sizeof(V) > R::size) return V{};
    using bits_t = std::conditional_t<sizeof(V) == 1, uint8_t,
                   std::conditional_t<sizeof(V) == 2, uint16_t, uint32_t>>;
    bits_t bits = 0;
    const uint8_t* p = record.data() + offset;
    for (size_t i = 0; i < sizeof(V); ++i) bits |= static_cast<bits_t>(static_cast<bits_t>(p[i]) << (8 * i));
    if constexpr (std::is_floating_point_v<V>)
        return std::bit_cast<V>(bits);
    else
        return static_cast<V>(bits);
}

template <class R> int32_t rec_i32(const R& r, size_t offset) { return record_field<R, int32_t>(r, offset); }
template <class R> uint32_t rec_u32(const R& r, size_t offset) { return record_field<R, uint32_t>(r, offset); }
template <class R> int16_t rec_i16(const R& r, size_t offset) { return record_field<R, int16_t>(r, offset); }
template <class R> int8_t rec_i8(const R& r, size_t offset) { return record_field<R, int8_t>(r, offset); }
template <class R> uint8_t rec_u8(const R& r, size_t offset) { return record_field<R, uint8_t>(r, offset); }
// A null record reads as not a number, so that an absent rate never passes a test.
template <class R> float rec_f32(const R& r, size_t offset) {
    if (!r) return std::nanf("");
    return record_field<R, float>(r, offset);
}

}  // namespace dunvel::battle::logic
