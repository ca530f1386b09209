// The catalogue's creator slots of the skill hit, the machine-gun shot, the
// shearing and blast hits, the ice needle row, the strike impacts, the grey
// smoke puff and the fatal hit. Each reads the record (P its position, k its
// scale.x) and, where a row gives them, the row's colours:
//   CSkillHit1    185: a skill hit of scale 0.15 k at P
//   Recipe209     the machine-gun shot; the tracer is handed back
//                 unregistered (its caller registers or deletes it)
//   Recipe186     the orange shearing hit at k; Recipe465 the green one
//   Recipe187     187 and 277: the blast hit at k; Recipe386 the big one
//   CIceNeedle2   190: the row of CreateIceNeedle2
//   Recipe180     180 and 222: the strike impact at k
//   SmokePuff     the grey smoke puff at k
//   CFatalHit     330 and 394: colours[0] the colour, colours[1] the spark
//                 colour (0xC8C83232 for both without them)
//   Recipe672     the ring flash burst at k
//
// Main thread only; call once at start-up (RegisterSkillEffectCreators does).
#pragma once

namespace efEffect {

void RegisterStrikeCreators();

}  // namespace efEffect
