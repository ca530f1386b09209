// Flying spears: CFireSpear is one animated spear or sword picture (a
// sprite of 8 cells, 0.7 s a loop) that rises from a start point to a
// hover point, hangs there, and shoots along a straight line to its end
// point. At the launch it opens ring sets 0.1 s apart at the hover point
// (SpawnSpearRings); a fire form (smoke start >= 0) trails smoke from the
// smoke start on, every 0.15 s while it hangs and every 0.025 s in flight,
// and burns at the end; other spears with an impact size flash red there.
// It holds its picture itself and draws it as the charm skills draw
// theirs (effect/skills/vorin.h).
//
//   436  one "spear_p" over 1.25 s (rise 0.5, hold 0.5, flight 0.25),
//        three ring sets, no impact
//   ThrowSpear      448 "spear_n", 449 "sword_n": a quick single throw
//   SpawnSpearFan   439: nine fire spears in a fan behind the caster, the
//                   middle one first and the outermost 0.8 s later, all
//                   smoking from 1.6 s after the call
//   RainSpears      438: thirty spears and swords falling on a disc of 13,
//                   only the spears with rings and an impact
//   RainSpearsAt    440: sixty that gather 7 units behind the caster and
//                   fall as the same disc around the target
//
// Spears aimed from a caster at a target hang behind the caster along the
// horizontal way to the target; a target straight above or below the
// caster (no horizontal way) is taken to lie along +x.
//
// Main thread only.
#pragma once

#include "effect/skills/vorin.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

class CFireSpear : public CCharmHolder {
public:
    // Pass 2, appended to the effect table; its picture is `texture` (the
    // sprite quad it holds in `charm`).
    CFireSpear(const char* texture, const D3DXVECTOR3& start, const D3DXVECTOR3& hover, const D3DXVECTOR3& end,
               float size, float impact_size, int32_t ring_count, double rise_time, double hold_time,
               double flight_time, double smoke_start);
    bool Update(double dt) override;

    // The picture's place at u (0 .. 1 of the whole time).
    D3DXVECTOR3 PathPoint(double u) const;

    double total;
    double smoke_start;  // below 0: no trail
    float rise_ratio;
    float launch_ratio;
    D3DXVECTOR3 start, hover, end;
    D3DXVECTOR3 direction;  // hover to end, unit
    float size;
    float impact_size;  // 0 or less: nothing at the end
    int32_t ring_count;
    uint8_t fire_form;

private:
    void Trail(double dt, double u);
    void Impact();
};

// The unit horizontal way from `from` to `to`; +x when there is none.
D3DXVECTOR3 SpearHeading(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
// Where a spear thrown from P at T hangs: 5.75 behind P, 4.5 to 6.5 up
// (one draw).
D3DXVECTOR3 SpearHoverPoint(const D3DXVECTOR3& p, const D3DXVECTOR3& t);

void SpawnSpearRings(const CFireSpear& spear, D3DCOLOR colour, double delay);
void ThrowSpear(const char* texture, const D3DXVECTOR3& p, const D3DXVECTOR3& t);
void SpawnSpearFan(const D3DXVECTOR3& p, const D3DXVECTOR3& t, float impact_size);
void RainSpears(const D3DXVECTOR3& p, float scale);
void RainSpearsAt(const D3DXVECTOR3& p, const D3DXVECTOR3& t, float impact_size);

}  // namespace efEffect
