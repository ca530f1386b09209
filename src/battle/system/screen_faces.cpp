// The one place beside the screen's own definition that knows the faces are
// parts of one object.
#include "battle/system/screen_faces.h"

#include "battle/system/battle_screen.h"

namespace dunvel::battle {

screen_faces_t::screen_faces_t(screen_i& screen)
    : lanes(&screen),
      actors(&screen),
      hud(&screen),
      scene(&screen),
      effects(&screen),
      floor(&screen),
      main(&screen),
      run(&screen) {}

screen_faces_t faces_of(screen_i* screen) { return screen ? screen_faces_t(*screen) : screen_faces_t{}; }

}  // namespace dunvel::battle
