// The aura sparks' creator slots (effect/catalogue/shared_effects.h gives the argument
// order: values radius, scale; ints[0] the type or colour index). The spark
// rings of effect/skills/particles.h fill them, but for
// SpawnBlueWhiteSparks: ten "ball_02" quads (half a second, pass 5) on the
// ring, from blue to white around it, the value (at least 0.1) their size.
// Spawners keep and answer nothing.
//
// Main thread only.
#pragma once

namespace efEffect {

// Fills the six spark creator slots.
void RegisterSparkCreators();

}  // namespace efEffect
