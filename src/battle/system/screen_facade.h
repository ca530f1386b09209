// What the presentation orders and suborders make on the battle screen: its
// lanes, actors, heads-up display, scene and effect player, each a face of
// its own (battle/system/screen_lanes.h, screen_actors.h, screen_hud.h,
// screen_scene.h, screen_effects.h) that a caller needing only that part
// includes alone.
//
// The battle screen implements this as part of `screen_i`; the battle module
// never reaches the screen's classes.
//
// Main thread only.
#pragma once

#include "battle/system/screen_actors.h"
#include "battle/system/screen_effects.h"
#include "battle/system/screen_hud.h"
#include "battle/system/screen_lanes.h"
#include "battle/system/screen_scene.h"

namespace dunvel::battle {

class screen_facade_i : public screen_lanes_i,
                        public screen_actors_i,
                        public screen_hud_i,
                        public screen_scene_i,
                        public screen_effects_i {
public:
    virtual ~screen_facade_i() = default;
};

}  // namespace dunvel::battle
