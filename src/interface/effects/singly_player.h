// The singly player: one-shot effects of the singly table "btSingly"
// (interface/effects/singly_table.h) placed on units, a burst where a blow lands, a
// glint, a flash over a unit. `play_singly` fixes one point and one size per
// target when it is called and hands back a callback that starts one
// catalogued effect per point when its command lane runs it.
//
// Placement of a target, from its cell rectangle's centre on the ground:
//
//   | record                   | height                                  |
//   |--------------------------|-----------------------------------------|
//   | `height_rate` given      | + figure height x `height_rate`         |
//   | else `height` given      | + `height`                              |
//   | else (around)            | 1.75 units towards the acting unit,     |
//   |                          | turned up to 95 degrees either way,     |
//   |                          | 1 to 6 units above the ground           |
//
//   | record                   | size                    | played with         |
//   |--------------------------|-------------------------|---------------------|
//   | `scale_rate` given       | figure radius x rate    | play_effect_toward  |
//   | else `scale` given       | `scale`                 | play_effect_toward  |
//   | else                     | 1                       | play_effect_at      |
//
// The figure's volume is radius 2.5 and height 7.5 unless the volume filter
// fills it (a NaN part keeps its default). Record flag bit 0 starts the
// effects silent, else bit 1 at half the sound-effect and voice levels.
// Number 65536 flashes the screen once per point (speed normal, 0.3 s);
// 65537 plays nothing.
//
// The around placement draws from the player's own 32-bit xorshift,
// seeded once from the game's seed source.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "interface/commands.h"
#include "data/gameid.h"

#include "platform/d3dx9.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace dunvel::Interface {

class implement_t;
class interface_t;

// A unit figure's volume in world units.
struct rs_volume_t {
    float radius = 2.5f;
    float height = 7.5f;
};
// The defaults: half a cell wide, one and a half cells tall.
[[nodiscard]] const rs_volume_t& default_volume();

// Fills the volume of a unit's figure; false when it knows none.
using volume_filter_t = std::function<bool(rs_volume_t&, gameid::UNIT_ID)>;

// The filter of the screen's actors: a cell (5 units) times the figure scale
// times the actor record's width (height) factor; a NaN factor counts as 1.
// False for a unit without an actor.
[[nodiscard]] volume_filter_t standard_volume_filter(implement_t* implement);

// The callback of record `id` for `n` targets. `units` and `rects` point at
// the first target's unit id (32 bits) and cell rectangle (four 32-bit
// integers); the strides are in bytes. Without unit ids every target reads
// id 0. No record, no target or no rectangles: a callback that does nothing.
[[nodiscard]] std::shared_ptr<callback_t> play_singly(implement_t* implement, int32_t id, const h_rect_t<int>& origin,
                                                      size_t n, const void* units, size_t unit_stride,
                                                      const void* rects, size_t rect_stride,
                                                      const volume_filter_t& filter);

// When run, plays record `id` at the unit's display position of that moment
// raised by the record's `height`, at its `scale` (a unit without an actor
// gives a NaN point).
[[nodiscard]] std::shared_ptr<callback_t> make_flash_callback(implement_t* implement, int32_t id,
                                                              const interface_t& ui, gameid::UNIT_ID unit);

// One draw of the placement generator in [lo, hi) (tests).
[[nodiscard]] float singly_draw(float lo, float hi);

}  // namespace dunvel::Interface
