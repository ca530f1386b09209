// The rows of effect numbers 361 to 725 with rules of their own, and what
// they share with the tests: the trap glow's big-mote marker, the burst
// scatter of 455 and the halved alpha of 600 and 667.
//
//   number(s)          rule
//   455                five bursts 0.07 s apart, scattered by `scale`
//   461, 511, 600, 667 colours by `variant` (EffectColourSet)
//   469-480            one trap glow each (colour, sparkles, domes); 480 also big motes
//   515-526            one healing each (first float, colour, kind, last float)
//   556-558, 406, 599, 666  cut-ins (picture, letter, second picture, size, mirror)
//   581                32 glows round a square, then a glow and a spin
//   606-608, 632-646   an element burst each (type, level)
//   650, 654-656       slashes and charms with sounds that follow them
//   673                a storm of 16 bolts from a fixed random state
//   696-704            popups: 696 and 697 words, 698-704 the integer `value`
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"

#include "engine/hook_slot.h"
#include "platform/d3dx9.h"

class CEffect;

// Gives a trap glow its big motes (number 480, after the glow is made). The
// trap glow fills it; while it is empty 480 makes its glow without them.
using TrapBigMotesMarker = void (*)(CEffect* trap);
TrapBigMotesMarker SetTrapBigMotesMarker(TrapBigMotesMarker marker);

// position + the unit vector of `way` × scale; a way of zero length (or not
// finite) gives the position itself.
D3DXVECTOR3 ScatteredBurstPoint(const D3DXVECTOR3& position, const D3DXVECTOR3& way, float scale);
// The colour with its alpha shifted right by one bit.
D3DCOLOR HalfAlpha(D3DCOLOR colour);

// The fixed state of the lightning storm (673).
inline constexpr uint32_t kStormState[4] = {0xFAD6A65Au, 0x63F57762u, 0x9E769A2Eu, 0x74C68950u};
