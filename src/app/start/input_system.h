// The input devices as start-up sees them (app/start/startup_services.h): the
// input object with raw input, the system's mouse and key-repeat settings
// and the game pad the pad settings choose, and its frame request.
#pragma once

#include "app/start/startup_services.h"

namespace dunvel::startup {

input_system_i& real_input_system();

// The pad the settings choose: none when "PadEnable" is 0; with "PadState"
// on, the stored "PadIdentity" (4 bytes: an XInput user; 16 bytes: a
// DirectInput instance); otherwise the first pad found.
void SetUpPadFromSettings();

}  // namespace dunvel::startup
