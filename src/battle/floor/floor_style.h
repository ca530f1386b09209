// The floor style draw: once per floor set-up, whether the floor gets one of
// the two special styles. The answer is the floor style word:
//   byte 0  the kind chosen: 0 none, 1 or 2;
//   byte 1  bit 0: forced, because the run had not seen the kind yet (integer
//           game variable 36 holds the kinds seen, bit k for kind k, and
//           gains the bit); bit 1: the field record's flag bit 3, also set
//           when kind 1 is chosen; bit 2: kind 2 chosen;
//   bytes 2, 3  zero.
// A rest floor, a floor of dungeon mode 3 and a floor without floor
// information draw nothing and answer 0; a boss floor takes any kind whose
// chance is above 0 without a draw. Only an undecided draw touches the
// dungeon record's generator.
#pragma once

#include "battle/system/system_floor.h"
#include "battle/floor/stratum_records.h"

#include <cstdint>

namespace dunvel::battle {

// The dungeon record's part in the draw.
class style_dice_i {
public:
    // Declares the record's stored form stale and draws a uniform value in [0, 1).
    virtual double draw_uniform() = 0;

protected:
    ~style_dice_i() = default;
};

// `field`: the floor's field record, null when there is none.
uint32_t floor_style_draw(const floor_record_t& floor, const stratum::fieldinf_t* field, style_dice_i& dice);

// The draw of the floor set-up: the field record of the floor's map name and
// the dungeon record's uniform generator, whose draws leave the record to be
// saved again.
uint32_t draw_floor_style(const floor_record_t& floor);

}  // namespace dunvel::battle
