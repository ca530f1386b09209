// The showcase's keys for the particle spawners, smoke, explosion, status
// puffs, thrust and spin hits and casting circles, played at the centre of
// the showcase's effect camera (each logs one line naming what it plays):
//   Y  a sparkle hit, a fountain hit and a spray of blood
//   S  the next skill effect of the stepper, its name logged ("Skill effect:
//      CLaser"): first the smoke (a column, a ball and a burst), then the
//      rising columns, thrusts, laser, last curse, fire storms, sword beam,
//      slashes and coloured hit flashes, then every later family in the
//      order it was added (lightning and arrows, strikes, blasts, status
//      signs and healing, ...), and round again
//   X  an explosion
//   U  a yellow status burst beside a dark one
//   J  a thrust hit and an ice thrust
//   V  a spin hit
//   M  two magic squares turning apart and a skill circle
//   Q  a knife slash, a spark impact, a thrust skill hit, a spin attack and
//      a sword skill with its bolts
#pragma once

#include <cstdint>
#include <string_view>

namespace dunvel::startup {

// Plays what the key stands for; false for any other key.
bool PlaySkillShowcaseKey(uint32_t vk);
// What S does; the stepper starts again from its first entry after a reset.
void StepSkillEffect();
void ResetSkillEffectStepper();
// Moves the stepper so that the next S plays the entry of that name; false,
// the stepper unmoved, when no entry has it. Lets a check of one family
// start at its entries instead of playing every family before them.
bool SkipSkillEffectsTo(std::string_view name);

}  // namespace dunvel::startup
