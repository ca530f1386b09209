// The battle screen as the battle module sees it: the presentation orders'
// faces (screen_facade_i) and the system's, the main object's and the floor
// run's own (screen_floor.h, screen_main.h, screen_run.h). The interface
// module implements it; the battle module never reaches the screen's
// classes. A caller that needs only one part of the screen includes that
// face alone; this header is for those that make or hold the whole screen.
//
// Main thread only.
#pragma once

#include "battle/system/screen_facade.h"
#include "battle/system/screen_floor.h"
#include "battle/system/screen_main.h"
#include "battle/system/screen_run.h"

namespace dunvel::battle {

// The battle screen implement and its command containers; the presentation
// orders make their nodes through the facade part.
class screen_i : public screen_facade_i, public screen_floor_i, public screen_main_i, public screen_run_i {
public:
    ~screen_i() override = default;
};

}  // namespace dunvel::battle
