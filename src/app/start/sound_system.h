// The sound device, the music window and the sound players as start-up sees
// them (app/start/startup_services.h).
#pragma once

#include "app/start/startup_services.h"

namespace dunvel::startup {

sound_system_i& real_sound_system();

}  // namespace dunvel::startup
