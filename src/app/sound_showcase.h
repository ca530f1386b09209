// A process that shows the sound side while no script host runs the game:
// at its first update it plays the sound effect "se001" and starts the music
// "music\bgm01a" with its loop file "music\bgm01b" (mode 2).
#pragma once

class CProcess;

namespace dunvel::startup {

// Puts the showcase on the process stack (once).
void PushSoundShowcase();
// Takes it off and destroys it; nothing when it is not there.
void ReleaseSoundShowcase();

}  // namespace dunvel::startup
