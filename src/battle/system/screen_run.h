// The battle screen as the floor's run and the script camera use it: the
// floor caption, the waits on an idle main container, the floor's overlays
// (alert, anacoustic, rain), the marks over units, and the camera regard and
// lights the scripts move.
//
// One face of `screen_i`; a caller that needs only this part of the screen
// includes this header alone.
//
// Main thread only.
#pragma once

#include "battle/system/screen_types.h"
#include "platform/d3d9.h"
#include "platform/d3dx9.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>

namespace dunvel::battle {

class screen_run_i {
public:
    // The floor caption with the text, shown while `tie` lives.
    virtual command_t show_caption(const string_t& text, std::shared_ptr<const void> tie) = 0;
    // Registers itself at once: runs `function` (none: only waits) in the
    // first sub-step in which the main container runs nothing.
    virtual std::shared_ptr<void> wait_drive(std::function<void()> function) = 0;
    // The floor's overlays.
    virtual command_t make_alert_callback(bool on) = 0;
    virtual command_t make_anacoustic_callback(bool on) = 0;
    virtual command_t make_rain_callback(int32_t first, int32_t second) = 0;
    // The marks over the units and floor objects of the ids.
    virtual command_t mark_units(const std::set<int32_t>& ids) = 0;
    // The camera regard at a world point with the object id over `seconds`;
    // a NaN axis stays where it is.
    virtual command_t make_regard_callback(const D3DXVECTOR3& at, int32_t object_id, double seconds) = 0;
    // The camera values over `seconds`: two, three (a quick change), three
    // (a slow one) and the single value; a NaN value goes back to its default.
    virtual command_t make_light_pair_callback(float first, float second, double seconds) = 0;
    virtual command_t make_light_colour_callback(float first, float second, float third, double seconds) = 0;
    virtual command_t make_light_value_callback(float first, float second, float third, double seconds) = 0;
    virtual command_t make_light_single_callback(float value, double seconds) = 0;
    // The light of `holder` played with the record and its four timing values.
    virtual command_t light_sequence(std::shared_ptr<void> holder, const D3DLIGHT9& light,
                                     const std::array<float, 4>& timings) = 0;

protected:
    ~screen_run_i() = default;
};

}  // namespace dunvel::battle
