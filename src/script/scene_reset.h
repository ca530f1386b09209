// The scene reset: the story's scene torn down to nothing, as a restart or a
// load needs it. It releases every process from the top of the stack down
// (each is told first), stops the music, releases the effects (once the
// effect layer has registered its release), empties the texture file cache
// and destroys the script host, which empties the script variables.
//
// Main thread only.
#pragma once


void ResetScene();

// The effect layer's release of every effect (null: none); returns the
// previous registration.
using release_effects_t = void (*)();
release_effects_t SetReleaseAllEffects(release_effects_t release);

