// Thrust strikes, cross slashes, converging rings and the coloured circle
// flash: melee hit compositions.
//
// SpawnThrustStrike (P, S, degrees, flip, L, d): a ring flash, then a
//   "ball_03" streak flying through P along the angle (a negative angle is
//   taken round once, a negative flip mirrors it to 360 - angle; 0 degrees
//   points up the screen), 5 (0.15 S + L) either side of P, and 0.1 s later
//   two "hit1" flashes, sparks, "ef908" and "ef703". An angle that is no
//   number points the streak straight up.
// SpawnCrossSlash (P, strong, vertical, S): flashes, converging lines, a
//   sparkle, rings, 32 (64 strong) specks flying out and X streaks
//   stretching to 7.5 S (10 S strong) across the view, or up it when
//   vertical; "ef909", "ef933", "ef044", "ef703", "sb022".
//   SpawnCrossSlashWide: the plain form; SpawnCrossSlashBright: white lines,
//   bright rings and sparks, then the strong form. Both take 7 for size 0.
// SpawnConvergeBurst (P, S, d): rings, two converging line sets and sixteen
//   "hit2" streaks closing in on P, after d.
// SpawnConvergeRing (P, S, loud): eight bursts 0.1 s apart; "ef026" at 95 %
//   and, when loud, "ef300".
// SpawnCircleFlashEffect (P, v, S, d): two coloured flat rings (colour by
//   the variant), a white one and an explosion of variant v, after d.
//
// Main thread only; the batchers and the effect table own every piece.
#pragma once

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

void SpawnThrustStrike(const D3DXVECTOR3& position, float size, float degrees, float flip, float length, double delay);
void SpawnCrossSlash(const D3DXVECTOR3& position, bool strong, bool vertical, float size);
void SpawnCrossSlashWide(const D3DXVECTOR3& position, float size);
void SpawnCrossSlashBright(const D3DXVECTOR3& position, float size);
void SpawnConvergeBurst(const D3DXVECTOR3& position, float size, double delay);
void SpawnConvergeRing(const D3DXVECTOR3& position, float size, bool loud);
// The ring colour of a variant: 1, 4, 5 and 7 their own, any other green.
D3DCOLOR CircleFlashColour(int32_t variant);
void SpawnCircleFlashEffect(const D3DXVECTOR3& position, int32_t variant, float size, double delay);

}  // namespace efEffect
