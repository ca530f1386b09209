// The effect-table player: `interface_t::effect` turns a record of the
// effect table (interface/effects/effect_table.h) and the targets of an action into
// a callback that plays one catalogued effect per target when its command
// lane reaches it, and `effect_timing` gives the presentation the record's
// four moments.
//
// Everything but the playing is fixed when the callback is made: the
// nearest target (earlier on a tie) and the timing, one instance (a pair of
// world points) per target, the prepared effect record with its size,
// values and headings. When it runs, the first instance (the last with flag
// bit 14) is heard; the others start inside a silent window: the
// sound-effect and voice levels at 0 while they start and take one effect
// step of dt 0, so that the sounds of their first step are silent too.
//
// The numbers 65536 and 65537 are no catalogue numbers: they start a white
// screen flash (speed by `value`: below -0.01 slow, above 0.01 sudden, else
// normal; `value2` seconds) and a flying item image "ITEM005"
// (interface/effects/screen_flash.h).
//
// A number whose main effect comes back unregistered is deleted at once:
// nothing here keeps the effects it starts.
//
// Main thread only.
#pragma once

#include "battle/floor/stratum_geometry.h"
#include "effect/catalogue/effect_param.h"
#include "interface/effects/effect_table.h"

#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CEffect;

namespace dunvel::core {
class core_t;
}

namespace dunvel::Interface {

// The acting unit: its cell rectangle and the id of its actor record.
struct effect_subject_t {
    h_rect_t<int> cells{};
    int32_t actor_record = 0;
};

// One played copy, from its start point to its end point (world).
struct effect_instance_t {
    D3DXVECTOR3 from{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 to{0.0f, 0.0f, 0.0f};
};

// Moves an instance's start point (its end point with flag bit 1) when the
// callback runs, so that instances can follow a moving figure.
using effect_adjuster_t = std::function<void(D3DXVECTOR3&)>;

// Travel and the three moments, seconds; all 0 for an id without a record.
using effect_times_t = std::array<double, 4>;
// With flag bit 0 the travel is the grid distance from the subject's centre
// to `point` times `travel`, and the moments are delayed by it.
[[nodiscard]] effect_times_t effect_timing(int32_t id, const effect_subject_t& subject, horizontal_t<float> point);

// The instances of `record` from the subject towards the targets, in world
// points (the subject's facing 0..7, 8 or more none).
[[nodiscard]] std::vector<effect_instance_t> effect_instances(effectinf_t record, const effect_subject_t& subject,
                                                              int32_t direction,
                                                              const std::vector<horizontal_t<float>>& points,
                                                              const std::vector<horizontal_t<float>>& second,
                                                              const std::vector<horizontal_t<int>>& cells);

// Deletes an effect that the catalogue handed back unregistered; nothing
// else would ever free it.
void drop_unkept_effect(CEffect* effect);

// Starts effects with the sound-effect and voice levels scaled by `factor`
// (0 silences them), steps every effect once by dt 0 so that their first
// sounds fall inside, and restores the levels.
void start_quietly(double factor, const std::function<void()>& start);

// The current player unit's id on the battle of `core`; 0 without one.
[[nodiscard]] int32_t effect_player_unit_id(core::core_t* core);

}  // namespace dunvel::Interface
