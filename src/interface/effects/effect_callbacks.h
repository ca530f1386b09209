// The battle effects the presentation asks the screen for, and how the
// battle's screen operations (battle/system/screen_facade.h) reach them:
//
//   | screen operation         | maker                                 | plays when run                   |
//   |--------------------------|---------------------------------------|----------------------------------|
//   | effect                   | interface_t::effect                   | the effect table's record        |
//   | effect_point_list        | effect_timing                         | (the record's four moments)      |
//   | singly                   | interface_t::singly                   | a singly record at one unit      |
//   | play_singly              | play_singly (standard volume filter)  | a singly record at each unit     |
//   | make_flash_callback      | make_flash_callback                   | a singly record where a unit is  |
//   | levelup_effect           | interface_t::levelup_effect           | 697 (and "se076" with the flag)  |
//   | hp_popup                 | interface_t::hp_popup                 | 700 / 701 with the amount        |
//   | subject_effect_place_b   | interface_t::pair_popup               | 700 / 701 between two places     |
//   | subject_effect_place     | interface_t::subject_effect_place     | 696                              |
//
// The placement requests fix their point when they are made: a unit that
// moves before the callback runs does not move the effect. The point is the
// world point of the cell rectangle's centre raised by the unit's figure
// height (ground level without an actor); NaN coordinates of a no-cell
// rectangle reach the catalogue as they are. Effects start with the
// inherit-layer flag set, so that they live on the battle's layer.
//
// A popup plays 701 for an amount below 0 and 700 above; 0 (or NaN) plays
// 701 with the zero flag, else 700. Its `value` is the amount truncated
// toward zero, made non-negative and saturated at the top of the 32-bit
// range.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace dunvel::Interface {

// The effect record of a popup of `amount` at `at`.
[[nodiscard]] EffectParam popup_record(const D3DXVECTOR3& at, double amount, bool zero_flag);

}  // namespace dunvel::Interface
