// The scene reset: the story's scene torn down to nothing, as a restart or a
// load needs it. It releases every process from the top of the stack down
// (each is told first), stops the music, releases the effects (once the
// effect layer has registered its release), empties the texture file cache
// and destroys the script host, which empties the script variables. It also
// clears the story state and puts the system flags back to a new story's.
//
// Main thread only.
#pragma once


void ResetScene();
// Resets the message screen: the links are cleared, the face side, the
// keep-other-window flag and the current window go back to 0, and the
// scene parts reset their windows, bar, cursor and (when full) objects.
void ResetMessageScreen(bool full);

// The effect layer's release of every effect (null: none); returns the
// previous registration.
using release_effects_t = void (*)();
release_effects_t SetReleaseAllEffects(release_effects_t release);

