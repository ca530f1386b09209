// The scene reset: the story brought back to the state of a new run, as a
// load, a restart and the exit need it. In order: the restart request is
// cleared, the save and load menus and every top-level menu are closed, the
// script host is shut down (which empties the script variables), the
// message screen is reset in full, the save snapshot and the message log
// are emptied, the text settings come back, every process is released from
// the top of the stack down (each is told first), the effects and the game
// data are released, the background colour, the system flags, the story's
// waits, the links and the bar's visibility come back, the background
// voices, the music, the voices and the looping sounds stop, the script
// variables are made new, the read flags forget the page, the texture file
// cache is emptied, and the choice history, the page count, the save
// point's no-text flag and the replay state are cleared.
//
// Main thread only.
#pragma once

void ResetScene();
// Resets the message screen: the links are cleared, the face side, the
// keep-other-window flag and the current window go back to 0, and the scene
// resets the rest (with `full`, unless the one-shot keep-scene flag asks
// otherwise, the scene objects and the models too).
void ResetMessageScreen(bool full);
// The one-shot flag that keeps the scene objects through the next full
// message screen reset.
[[nodiscard]] bool& KeepSceneOnce();

// The effect layer's release of every effect (null: none); returns the
// previous registration.
using release_effects_t = void (*)();
release_effects_t SetReleaseAllEffects(release_effects_t release);
// The Morph2D layer's release of the scene's models (null: none); the full
// message screen reset runs it. Returns the previous registration.
release_effects_t SetReleaseSceneModels(release_effects_t release);
[[nodiscard]] release_effects_t ReleaseSceneModelsHook();
