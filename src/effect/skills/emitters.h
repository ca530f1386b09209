// Owner-held emitters: effects that stand on a spot of the field and emit
// pieces at fixed rates for as long as their owner (a figure's effect body)
// keeps them. None registers itself unless said; none ends by itself
// (Update answers true); the owner registers, places, tunes and deletes.
//
// Emission is periodic: a stream of period P makes one piece for every
// multiple of P its frame's window (t - dt, t] passes, so rates do not
// depend on the frame rate. The step is dt while the effect's layer is
// active, else 0 (nothing falls due).
//
// The trap family (one record, setters 1-3: scale, colour, alpha or level):
//   CCircleTrap  "ball_03" held; made with one second pre-emitted (the
//                glow looks settled at once); SpawnCircleTrapGlow's four
//                staggered streams: shadow ring 0.2 s (pass 2), spinning
//                ring 0.1 s, expanding ring 0.6 s, rising mote 0.1 s
//   CTwinkle     "cross_00": a rising, turning cross every 0.2 s flashing
//                five times at a random peak
//   CSmokeTest   "smoke_00": a smoke trio every 0.06 / speed s
//   CTrap        "ball_03": SpawnTrapGlow: dark disc 0.2 s (pass 2), ring
//                0.1 s, halo 0.6 s and motes 0.1 s, or domes (a pair in the
//                first frame that advances, then each 0.5 s), sparkles 0.25 s;
//                a black colour is a dark glow drawn white in pass 6
// Alpha (or level) 0 pauses emission; the pieces out live on. Every piece
// alpha is the colour's alpha × alpha / 255 (integers) times its share.
//
// The barrier family (setters: SetPosition and SetParam1 = scale):
//   CMagicBarrier  a "mag_deff" ring every 0.3 s (SetParam2 colour,
//                  SetParam3 alpha: 0 pauses); number 707 makes it with 60
//                  rings 0.3 s apart in age, of which six are young enough
//                  to show
//   CEncount       blue spark rings at four heights every 0.05, 0.1, 0.15
//                  and 0.2 s; no alpha gate
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect_resource.h"
#include "effect/skill_effect.h"

#include "platform/d3dx9.h"

#include <cstdint>

namespace efEffect {

// |sin(10πx)|: five flashes over a piece's life.
float EaseAbsSin5(double x);

// dt while the effect's layer shares a bit with the active layer mask, else 0.
double EmitterStep(const CEffect& effect, double dt);

// Am: the colour's alpha byte scaled by a master alpha (0 .. 255).
int32_t EmitterAlpha(D3DCOLOR colour, int32_t alpha);

// The record the trap family shares.
class CTrapEmitter : public CSkillEffect {
public:
    void SetPosition(const float* xyz) override;
    void SetParam1(float value) override { scale = value; }
    void SetParam2(uint32_t value) override { colour = value; }
    void SetParam3(uint32_t value) override { alpha = static_cast<int32_t>(value); }

    EffectResources resources;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour;
    int32_t alpha = 255;
    int32_t piece_pass = 5;

protected:
    // Not registered; the texture held while it lives.
    CTrapEmitter(const char* texture, const D3DXVECTOR3& position, float scale, D3DCOLOR colour);
};

void SpawnCircleTrapGlow(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t alpha, int32_t pass, float scale,
                         double t, double dt);

class CCircleTrap final : public CTrapEmitter {
public:
    CCircleTrap(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;
};

class CTwinkle final : public CTrapEmitter {
public:
    CTwinkle(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;
};

class CSmokeTest final : public CTrapEmitter {
public:
    CSmokeTest(const D3DXVECTOR3& position, float scale);
    bool Update(double dt) override;

    double speed = 1.0;
};

CTwinkle* CreateTwinkle(const D3DXVECTOR3& position, float scale);
CSmokeTest* CreateSmokeTest(const D3DXVECTOR3& position, float scale);

struct TrapGlow {
    D3DXVECTOR3 position;
    D3DCOLOR colour;
    float scale;
    int32_t level;
    int32_t pass;
    bool sparkles;
    bool domes;
    bool big_motes;
};
void SpawnTrapGlow(const TrapGlow& glow, double t, double dt);

// SetParam3 is the level: 0 hides the glow, 255 is full strength.
class CTrap final : public CTrapEmitter {
public:
    CTrap(const D3DXVECTOR3& position, float scale, D3DCOLOR colour, bool sparkles, bool domes);
    bool Update(double dt) override;

    bool sparkles;
    bool domes;
    bool big_motes = false;
};

// Gives a trap glow made by the catalogue its big motes (number 480).
void MarkTrapBigMotes(CEffect* trap);

// The barrier family's head: position and scale.
class CBarrierEmitter : public CSkillEffect {
public:
    void SetPosition(const float* xyz) override;
    void SetParam1(float value) override { scale = value; }

    D3DXVECTOR3 position;
    float scale;

protected:
    CBarrierEmitter(const D3DXVECTOR3& position, float scale, int mode);
};

class CMagicBarrier final : public CBarrierEmitter {
public:
    // Not registered.
    explicit CMagicBarrier(const EffectParam& record);
    void SetParam2(uint32_t value) override { colour = value; }
    void SetParam3(uint32_t value) override { alpha = static_cast<int32_t>(value); }
    bool Update(double dt) override;
    // One ring, `start` seconds into its life.
    void SpawnRing(double start);

    D3DCOLOR colour = 0xC8C85032u;
    int32_t alpha = 255;
    int32_t piece_pass = 5;  // not read: the rings are pass 5
};

class CEncount final : public CBarrierEmitter {
public:
    // Not registered.
    explicit CEncount(const EffectParam& record);
    void SetParam3(uint32_t value) override { alpha = static_cast<int32_t>(value); }
    bool Update(double dt) override;

    int32_t alpha = 255;  // kept, never read
};

// Fills the catalogue's creator slots of the emitters and ground marks:
//   CCircleTrap, CTwinkle, CSmokeTest  the record's position and scale.x
//   CTrap          colours[0] the colour; ints sparkles, domes
//   CSquareTrap    colours[0] the colour; the record's scale.x the size
//   CGroundFire    values spread, lift; colours[0]; ints[0] not 0: short-lived
//   Recipe284      SpawnBubble at the record's position, scale.x the size
//   Recipe287      SpawnBubbleBurst
// Spawners answer null, the rest their effect.
void RegisterEmitterCreators();

}  // namespace efEffect
