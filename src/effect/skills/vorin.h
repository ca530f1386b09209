// The paper charm skills: each class holds one "fuda" charm itself (never
// in a batcher), moves it in its Update and draws it in the shared charm
// draw.
//
//   CVorinAttack   450  one charm flies to the target; it never turns
//   CVorinGourai   447  seven charms fly to hang 12 above the target (six
//                       on a ring, one over it), crackling with bolts every
//                       0.02 s in flight and every 0.15 s while they hang
//                       and spin three turns; lightning comes down from
//                       each at 0.9 of the stay
//   CVorinHold     445  six charms spin three turns flying into a ring at
//                       height 3 and burst into a glow, smoke and a
//                       failed-item puff
//   CVorinSexy     446  three charms thrown at once by SpawnHeartCharms,
//                       which also releases a double spiral of 480 hearts
//                       and 80 shine flashes (0.3 s to 1.88 s late)
//
// The charm draw turns lighting off and the world transform to the
// identity; a charm in pass 6 darkens what lies under it (source blend
// zero, destination inverse source colour). Every render state it changes
// is put back. Without a charm the timeline still runs and nothing is
// drawn.
//
// Main thread only.
#pragma once

#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// The catalogue's turn of a charm towards its target: ±π/2 along x when
// |d.x| >= |d.z| (+π/2 also for a target straight above or below), else π
// or 0 along z (d = target - position).
float FacingRotation(const D3DXVECTOR3& position, const D3DXVECTOR3& target);

// Draws a held piece as the charm skills and the spears do; true.
bool DrawHeldCharm(CBillboard* charm);

// Pass 2, appended to the effect table; owns its charm.
class CCharmHolder : public CSkillEffect {
public:
    ~CCharmHolder() override;
    bool Draw() override;

    CBillboard* charm = nullptr;

protected:
    CCharmHolder();
    // Runs the charm's tracks by dt (its alpha fades).
    void AdvanceCharm(double dt);
};

class CVorinAttack : public CCharmHolder {
public:
    CVorinAttack(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double duration, float size);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 start, end;
    float size;
};

class CVorinGourai : public CCharmHolder {
public:
    CVorinGourai(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double flight_time,
                 double stay_time, float size);
    bool Update(double dt) override;

    // The charm's place at u (0 .. 1 of the whole duration).
    D3DXVECTOR3 PathPoint(double u) const;
    // The crackle's bolt size and interval at u.
    float BoltSize(double u) const;
    double BoltInterval(double u) const;

    double total;
    float flight_ratio;
    D3DXVECTOR3 start, end;
    float size;
    float rotation;

private:
    void Arrive();
};

class CVorinHold : public CCharmHolder {
public:
    CVorinHold(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double flight_time,
               double stay_time, float size);
    bool Update(double dt) override;

    double total;
    double flight_time;
    double stay_time;
    float flight_ratio;
    D3DXVECTOR3 start, end;
    float size;
    float rotation;

private:
    void Arrive();
};

class CVorinSexy : public CCharmHolder {
public:
    // A pink screen-facing charm living `duration`, `delay` seconds late.
    CVorinSexy(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float rotation, double duration, float size,
               double delay);
    bool Update(double dt) override;

    double duration;
    D3DXVECTOR3 start, end;
    float size;
    float rotation;
};

void SpawnHeartCharms(const D3DXVECTOR3& position, float scale);

}  // namespace efEffect
