// A process that shows the sound side while no script host runs the game:
// at its first update it plays the sound effect "se001" and starts the music
// "music\bgm01a" with its loop file "music\bgm01b" (mode 2); it shows the
// sprite "walker" walking (its script plays "se001") and the picture
// "sprite\walker.png" as a plane drawn through the effect "shader\demo",
// and the demo puppet turning at the lower right (app/showcase/showcase_puppet.h).
// Every key and pad button pressed is logged with its name ("Key: Enter
// (0x0D)", "Pad: A"); Enter, keypad Enter and the pad's first button play
// "se001"; E plays "se002" through the effect sounds twice at once (heard
// once) and again 0.3 s later, with a flash drawn by the effect passes, which
// the showcase steps and draws every frame. B (and the showcase's start)
// bursts 300 billboards, smoke puffs with sprite frames and sparks, drawn in
// effect pass 5 under a camera of the effects' own; T (and the start) throws
// a thunder ball of bolts and sparks, R (and the start) sweeps a fading beam;
// H throws twelve "ball_02" balls on arc, double-hop and wobbling throw paths;
// P pops a damage number, a big number, a miss and a level-up; F flashes the
// screen white; G lights the ground with an auto light and a flat ring;
// C crushes the ground, K flashes a critical hit and 0 to 9 shoot a
// projectile of that kind (arrows, kunai, shuriken, rock, thrown pictures);
// Y, S, X, U, J, V and M play sparkles, smoke, an explosion, status puffs,
// thrusts, a spin hit and casting circles (app/showcase/skill_showcase.h); L plays
// the large spells in turn, the iceberg with a camera flight
// (app/showcase/spell_showcase.h);
// N plays the next catalogued effect number (1 to 725, then round again),
// shown in digits at the lower left. Z opens or closes the walk window
// (app/showcase/showcase_walk.h): a figure walking over the demo field's collision
// mesh, drawn through a field object; Shift+Z opens the field test scene on
// the demo field with its figure through the opener the program registers
// (a right click there hands control back to the "Script" process).
// Along the top it shows four
// gradation boxes, one for each direction, under a help balloon that fades in
// over two seconds, and two standard menu frames over them with the blurred
// screen behind their bodies. After naming the keys, every update calls the
// input hook, with which the program adds what the modules above this one
// make of the same input.
#pragma once

#include <cstdint>

class CProcess;

namespace dunvel::startup {

// Puts the showcase on the process stack (once).
void PushSoundShowcase();
// Takes it off and destroys it; nothing when it is not there.
void ReleaseSoundShowcase();
// The effect number N played last (0 before the first).
int32_t ShowcaseEffectNumber();
// Moves the number stepper so that the next N plays `number`; false, the
// stepper unmoved, outside 1 to the last number. Lets a check of the upper
// numbers start there instead of playing every number before them.
bool SkipEffectNumbersTo(int32_t number);
// The hook each update calls (null: none); returns the one before.
using showcase_input_hook_t = void (*)();
showcase_input_hook_t SetShowcaseInputHook(showcase_input_hook_t hook);

// A scene the program adds to the showcase from the modules above this one:
// advanced with each update's step, drawn first in each draw, released with
// the showcase. Null entries do nothing; returns the hooks before.
struct showcase_scene_hooks_t {
    void (*advance)(double elapsed) = nullptr;
    void (*draw)() = nullptr;
    void (*release)() = nullptr;
};
showcase_scene_hooks_t SetShowcaseSceneHooks(const showcase_scene_hooks_t& hooks);

// What Shift+Z calls to open the field test scene (null: nothing); returns
// the opener before.
using showcase_field_test_opener_t = void (*)();
showcase_field_test_opener_t SetShowcaseFieldTestOpener(showcase_field_test_opener_t opener);

}  // namespace dunvel::startup
