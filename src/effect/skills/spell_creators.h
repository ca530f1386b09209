// The catalogue's creator slots of the spell circles, byako beams, element
// bursts, circle flashes, shock hits, fire vortex and wind bursts. Each
// reads the record (P its position, T its target, S its scale.x, h its
// first trailing value as a float):
//   Recipe415          SpawnMagicCircle (P, S)
//   Recipe421          SpawnHealingSpiral (P, S)
//   Recipe444          SpawnPowerSwirl (P, h, S)
//   CByako             429 SpawnByakoRain (P, S); 400 SpawnByakoShot (P, T,
//                      S, variant, flight time h)
//   SpawnElementBurst  SpawnElementBursts (P, ints[0] the element, S,
//                      ints[1] the level)
//   Recipe580          SpawnCircleFlashes (P, S)
//   Recipe585          SpawnShockHit (P, S, 0), then on the row's second
//                      call (P, S, 0.15)
//   Recipe428, 675     SpawnFireVortex (P, S, 1 and 2)
//   Recipe441, 442     SpawnWindBurst (P, 0xC8C85032 and 0xC8C86432, S, 3
//                      and 5, 3.2)
//   Recipe443          SpawnWindBurstFlat (P, S, 3.2)
// (CResonance, 584, is built by the catalogue itself; its timeline is
// effect/skills/resonance.h; 423's column circle and 676's vortex rings are
// played by the column and fire creators of their shared slots.) Everything
// is held by the batchers and the effect table; the creators answer null.
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators
// does).
#pragma once

namespace efEffect {

void RegisterSpellCreators();

}  // namespace efEffect
