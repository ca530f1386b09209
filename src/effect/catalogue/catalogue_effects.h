// The effects the catalogue builds itself: seventeen classes without a
// creator of their own, constructed with the state the recipes put into
// them. Their update and draw belong to the skill effects, each beside the
// family it draws with, as the class comments below say. The flower light,
// barrier, encounter and yin-yang circle are the skill effects' own classes
// (effect/skills/emitters.h, ground_marks.h). The fire breath, the last
// curse, the blindness and the falling leaves have their timelines from the
// skill effects (effect/skills/fire.h, laser.h, afflictions.h, leaves.h),
// the energy ball and the magma are carried by their holders
// (effect/skills/galaxy_ball.h), and the resonance's rings come from
// effect/skills/resonance.h.
//
// Every base is set up with layer 1 (2 under the inherit-layer flag), draw
// mask 1 and the current volume percent; the registration mode is 5 (append
// for passes 1 and 2, add otherwise) or 0 (left out, for the numbers that
// hand their effect back unregistered).
//
//   class                number    pass  registered  further steps
//   CPlanetThunderSpark  105       5     no          flash billboard, first beam, three sounds
//   CSkillHit10          184       16    yes         six thrusts (effect/skills/skill_hit10.h) on a ring after SpawnSkillHit10
//   CPlimStrike          208       16    yes         mesh "effect\obj033", zero-scale matrix 25 above
//   CFireBreath          216-219   16    yes         n breaths 0.2 s apart
//   CLastCurse           221       16    yes         "ef075", "ef104"
//   CSimpleHeal          281       16    no
//   CBatBlind            365       16    yes         four sounds
//   CSakura              392       16    yes         two showers 0.2 s apart after a CHealing
//   CFlowerLight         402       16    yes
//   CWaveImpact          551       16    yes         "ef073" before, a first ring after
//   CResonance           584       16    yes         two fading rings 0.08 s apart, six sounds
//   CEnergyBall          679       5     no
//   CMagma               681       5     no
//   CMagicBarrier        707       16    no          60 "mag_deff" rings 0.3 s apart in age
//   CEncount             708       16    no
//   CYinyang             715       16    yes
// (CProjectile, number 19, is the projectile of effect/skills/projectile.h,
// made through its creator.)
//
// Loops build each object whole (base, registration, fields) before the
// next, so the table holds them in loop order.
//
// Main thread only.
#pragma once

#include "effect/catalogue/effect_param.h"
#include "effect/effect.h"
#include "effect/effect_resource.h"
#include "effect/skills/emitters.h"
#include "effect/skills/ground_marks.h"

#include "platform/d3dx9.h"

#include <cstdint>
#include <string>
#include <vector>

class CBillboard;

namespace efEffect {

// The base of the classes the catalogue defines itself, below (the skill
// effects' classes it builds keep their own bases); each gives its Update.
class CCatalogueEffect : public CEffect {
public:
    using CEffect::CEffect;
};

class CPlanetThunderSpark final : public CCatalogueEffect {
public:
    explicit CPlanetThunderSpark(const EffectParam& record);
    ~CPlanetThunderSpark() override;
    // Its timeline and its rectangle (effect/skills/thunder.h): a beam per
    // 0.2 s until four, the bombs at 1.4 s, the end at 3.2 s.
    bool Update(double dt) override;
    void GetScreenRects(std::vector<EffectScreenRect>* rects) override;
    CBillboard* flash = nullptr;  // owned, never in a batcher
    D3DXVECTOR3 origin;           // the camera's look-at x, y; the record's z - 1
    int32_t beam_count = 0;
};

class CPlimStrike final : public CCatalogueEffect {
public:
    explicit CPlimStrike(const EffectParam& record);
    // Its fall, squash and fade (effect/skills/plim_strike.h).
    bool Update(double dt) override;
    EffectMesh mesh;
    uint32_t words[4] = {};
    double time = 0.0;
    float shrink;  // scale / 7
    float scale;
    D3DXVECTOR3 position;
    float height = 25.0f;
    float heading;  // the record's heading turned half round
    int32_t state = 0;
};

// One stream of breath smoke from `from` to `to` at 100 units a second
// (effect/skills/fire.h streams it; its Update lives there).
class CFireBreath final : public CCatalogueEffect {
public:
    CFireBreath(const EffectParam& record, double start, D3DCOLOR colour);
    CFireBreath(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float scale, D3DCOLOR colour, double start);
    bool Update(double dt) override;
    double length;  // |target - position| / 100: the flight time
    D3DXVECTOR3 from, to;
    float scale;
    D3DCOLOR colour;
    uint8_t on = 1;
};

class CLastCurse final : public CCatalogueEffect {
public:
    explicit CLastCurse(const EffectParam& record);
    // Its timeline (effect/skills/laser.h).
    bool Update(double dt) override;
    int32_t state = 0;
    double duration = 3.0;
    D3DXVECTOR3 position;
    float size;  // scale / 10
};

class CSimpleHeal final : public CCatalogueEffect {
public:
    explicit CSimpleHeal(const EffectParam& record);
    // Its crosses and waves, the holder's move and stop
    // (effect/skills/heal_spiral.h).
    void SetPosition(const float* xyz) override;
    void SetParam3(uint32_t alpha) override;
    bool Update(double dt) override;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour = 0x005050F0u;
    int32_t alpha = 200;
    int32_t waves = 2;
    int32_t waves_made = 0;
    uint8_t stopped = 0;
};

// Ten smoke bursts 0.1 s apart (effect/skills/afflictions.h runs them).
class CBatBlind final : public CCatalogueEffect {
public:
    explicit CBatBlind(const EffectParam& record);
    bool Update(double dt) override;
    static constexpr int32_t kBursts = 10;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR colour = 0xA0C86432u;
    int32_t bursts = 0;
};

// A burst of falling leaves, ten every 0.01 s until the count limit
// (effect/skills/leaves.h runs it and makes the other showers).
class CSakura final : public CCatalogueEffect {
public:
    CSakura(const EffectParam& record, double start);
    // Registered in place (mode 1), started after `start_delay`.
    CSakura(const char* texture, const D3DXVECTOR3& position, float size, D3DCOLOR colour, float travel,
            int32_t count_limit, float landing_height, int32_t piece_pass, bool long_path, double lifetime,
            double start_delay);
    bool Update(double dt) override;
    // Every leaf is a live piece: a count from a record is held here.
    static constexpr int32_t kMostBursts = 64;
    std::string texture = "leaf00";
    double lifetime = 3.0;  // the mean life of a leaf
    D3DXVECTOR3 position;   // the record's position raised by its value
    float size = 0.5f;
    D3DCOLOR colour = 0xD2FFFFFFu;
    float travel;         // 1.82 × scale
    int32_t count_limit;  // bursts: 13 × scale, truncated, at most kMostBursts
    int32_t count = 0;
    float landing_height;
    int32_t piece_pass = 2;
    bool long_path = true;
};

class CWaveImpact final : public CCatalogueEffect {
public:
    explicit CWaveImpact(const EffectParam& record);
    // A ground flash each step until the count (effect/skills/ground_blows.h).
    bool Update(double dt) override;
    struct ring_state {
        double time = 0.0;
        float radius = 0.0f;
    } ring{};
    double period = 0.4;
    double step = 0.1;
    D3DXVECTOR3 position;
    float scale;
    D3DCOLOR inner = 0x4B6464C8u;
    D3DCOLOR outer = 0x5AC86432u;
    int32_t rings = 3;
    int32_t made = 1;  // the rings made so far, the first at construction
};

class CResonance final : public CCatalogueEffect {
public:
    explicit CResonance(const EffectParam& record);
    // Its seven rings and bands (effect/skills/resonance.h).
    bool Update(double dt) override;
    D3DXVECTOR3 position;
    float scale;
    int32_t state = 0;  // the next colour of the table, 7 when done
};

class CEnergyBall final : public CCatalogueEffect {
public:
    explicit CEnergyBall(const EffectParam& record);
    // Its motes and discs (effect/skills/galaxy_ball.h); never ends by
    // itself. SetPosition moves where later pieces start and converge.
    void SetPosition(const float* xyz) override;
    bool Update(double dt) override;
    D3DXVECTOR3 position;
    float scale;
    int32_t variant;
};

class CMagma final : public CCatalogueEffect {
public:
    explicit CMagma(const EffectParam& record);
    // The holder moves it as it moves the simple heal (effect/skills/heal_spiral.h).
    void SetPosition(const float* xyz) override;
    // Its glow and blobs (effect/skills/galaxy_ball.h); never ends by itself.
    bool Update(double dt) override;
    D3DXVECTOR3 position;
    float scale;
};

// The recipes' builders: each makes its number's objects with their
// further steps and sounds, and answers the object the number hands back
// (null for the numbers that hand back none).
CEffect* BuildPlanetThunderSpark(const EffectParam& record);
CEffect* BuildSkillHit10Ring(const EffectParam& record);
CEffect* BuildPlimStrike(const EffectParam& record);
// n = max(value / 0.2, 1) breaths in double precision, truncated; a value
// that is not a number gives 1, more than 256 gives 256 and one log line.
int FireBreathCount(float value);
CEffect* BuildFireBreaths(const EffectParam& record, D3DCOLOR colour);
CEffect* BuildLastCurse(const EffectParam& record);
CEffect* BuildSimpleHeal(const EffectParam& record);
CEffect* BuildBatBlind(const EffectParam& record);
CEffect* BuildSakura(const EffectParam& record);
CEffect* BuildFlowerLight(const EffectParam& record);
CEffect* BuildWaveImpact(const EffectParam& record);
CEffect* BuildResonance(const EffectParam& record);
CEffect* BuildEnergyBall(const EffectParam& record);
CEffect* BuildMagma(const EffectParam& record);
CEffect* BuildMagicBarrier(const EffectParam& record);
CEffect* BuildEncount(const EffectParam& record);
CEffect* BuildYinyang(const EffectParam& record);

}  // namespace efEffect
