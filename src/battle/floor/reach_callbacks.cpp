/*
 * Clears action-mask bits for the two blocking callbacks, which differ only in with_bit1.
 */
#include "battle/floor/reach_callbacks.h"

namespace dunvel::battle::logic {

void clear_action_bits(std::array<uint8_t, 2>& mask, int32_t w, bool with_bit1) {
    const uint32_t low = static_cast<uint32_t>(w) & 0xFFu;
    const uint32_t next = (static_cast<uint32_t>(w) >> 8) & 0xFFu;
    // With w = 0x0108, byte 0 loses 0x08 and byte 1 loses 0x01.
    const uint32_t first = with_bit1 ? 0x3Au : 0x38u;
    mask[0] = static_cast<uint8_t>(mask[0] & ~(low & first));
    mask[1] = static_cast<uint8_t>(mask[1] & ~(next & 0x0Fu));
}

}  // namespace dunvel::battle::logic
