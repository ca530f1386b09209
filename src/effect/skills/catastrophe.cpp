/*
 * Runs two long effects over a wide area as timetables: each Update compares elapsed with fixed
 * windows and starts rocks, blasts, bolts and sounds for the ticks inside them. What is started
 * runs by itself; the effects keep only their own clock, counters and, for the tornado, a mesh.
 * Each constructor adds a camera user and each destructor gives it back and restores the field's
 * brightness, so the pair holds however the effect ends. The Create functions turn the caller's
 * size into the scale each effect works with.
 */
#include "effect/skills/catastrophe.h"

#include "effect/catalogue/shared_effects.h"
#include "effect/easing.h"
#include "effect/effect_camera.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "engine/xorshift.h"
#include "field/field_map.h"
#include "field/model.h"

#include <cmath>

namespace efEffect {
namespace {

constexpr float kCatPi = 3.14159265f;
constexpr float kCatTwoPi = 6.2831855f;
constexpr float kCatBoltRejag = 0.03f;

uint32_t CatRandomBit() { return dunvel::xor128_global().next() & 1u; }

// A point on the ground at angle a and distance d from the centre.
D3DXVECTOR3 CatAround(const D3DXVECTOR3& centre, float a, float d, float y) {
    // The height is absolute and not an offset from the centre, so callers pass p.y themselves,
    // less the burial depth for rocks.
    return D3DXVECTOR3(centre.x + std::cos(a) * d, y, centre.z + std::sin(a) * d);
}

// One rock out of the ground (the rise measured from its buried start),
// with its thud.
void CatRaiseRock(float w, float k, const D3DXVECTOR3& start, float rise, float spin, double duration) {
    // Mesh and sound are drawn separately, so either stone can come with either thud. The rock is
    // scaled by w across and by k upwards.
    const char* mesh = CatRandomBit() == 0 ? "effect\\space_stone01" : "effect\\space_stone02";
    static_cast<void>(StartCatasStone(mesh, D3DXVECTOR3(w, k, w), start, rise, spin, duration));  // runs by itself
    PlaySE(CatRandomBit() == 0 ? "ef073" : "ef060", 100, 0.0);
}

// Shared by both destructors. The fade to 1 undoes the tempest's darkening to 0; CCatastrophe does
// no darkening of its own but goes through the same fade.
void CatLeaveCamera() {
    EndCameraUse();
    static_cast<void>(CFieldFade::Create(1.0, 1.0f, 0.0));  // runs by itself
}

}  // namespace

// ---- CCatastrophe ----

CCatastrophe::CCatastrophe(D3DXVECTOR3 position, float scale) : position(position), scale(scale) {
    static_cast<void>(resources.AddTexture("explo_16"));  // without it the sheets load it themselves
    GetEffectCameraAnim().AddUser();
}

CCatastrophe::~CCatastrophe() { CatLeaveCamera(); }

bool CCatastrophe::Update(double dt) {
    const double t = elapsed;
    const D3DXVECTOR3& p = position;
    if (t < 4.4) {
        for (int n = TicksCrossed(t, dt, 0.03); n > 0; --n) {
            const double duration = (0.8 + 0.4 * EffectRandom()) * 3.0;
            const float w = (1.2f + 0.6f * RandomUnit()) * scale;
            const float k = (0.7f + 0.7f * RandomUnit()) * w;
            // The burial depth grows with the rock's height scale, so a taller rock starts deeper.
            // With k = 1 it starts 22.5 below the ground and rises 135, and whatever k is, it ends
            // 112.5 above.
            const float h = 22.5f * k;
            const float a = RandomUnit() * kCatTwoPi;
            // The square root spreads the rocks evenly over the disc of 45 times scale.
            const float d = std::sqrt(RandomUnit()) * 45.0f * scale;
            const D3DXVECTOR3 start = CatAround(p, a, d, p.y - h);
            // A turn between -216 and +216 degrees, so rocks spin either way.
            const float spin = RandomUnit() * 2.4f * kCatPi - 1.2f * kCatPi;
            CatRaiseRock(w, k, start, h + 112.5f, spin, duration);
        }
    }
    if (t >= 0.55 && t < 6.0) {
        for (int n = TicksCrossed(t, dt, 0.1); n > 0; --n) {
            const double lifetime = 0.5 + 0.4 * EffectRandom();
            const float size_a = (0.2f + 0.2f * RandomUnit()) * 45.0f * scale;
            const float size_b = (0.4f + 0.4f * RandomUnit()) * 45.0f * scale;
            const float a = RandomUnit() * kCatTwoPi;
            // No square root here, so the blasts gather near the centre, while the three smaller
            // sprites below are spread evenly over a wider disc.
            const float d = RandomUnit() * 45.0f * scale;
            // The counter's lowest bit makes successive blasts alternate between two kinds, also
            // across frames.
            StartBallBlast(CatAround(p, a, d, p.y), blast_counter & 1, true, lifetime, size_a, size_b);
            for (int i = 0; i < 3; ++i) {
                const float b = RandomUnit() * kCatTwoPi;
                const float e = std::sqrt(RandomUnit()) * 54.0f * scale;
                const D3DXVECTOR3 at = CatAround(p, b, e, p.y);
                StartExplosionSprite(at, true, (0.2f + 0.2f * RandomUnit()) * 45.0f * scale, 1.0, 0.0);
            }
            ++blast_counter;
            PlaySE(CatRandomBit() == 0 ? "ef061" : "ef803", 100, 0.0);
        }
    }
    // Once a frame at most, also when one frame passes both 2.0 and 4.0 s.
    if (t - dt < 4.5 && TicksCrossed(t, dt, 2.0) != 0) {
        for (const char* name : {"ef077b", "ef147", "ef148"}) PlaySE(name, 100, 0.0);
    }
    return t < 7.5;
}

// ---- CTempest ----

CTempest::CTempest(const D3DXVECTOR3& position, float scale) : position(position), scale(scale) {
    const bool loaded = mesh.Load("eftest_tornad", 26, false);
    // Comes before the early return because the destructor ends the camera use whether or not the
    // mesh was loaded.
    GetEffectCameraAnim().AddUser();
    if (!loaded) return;
    // Hidden until Update starts the fade-in at 0.8 s.
    mesh.SetAlpha(0.0f);
    if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(mesh.model); map && map->model) {
        const D3DXVECTOR3 scaling(scale, scale, scale);
        D3DXMATRIX world;
        D3DXMatrixTransformation(&world, nullptr, nullptr, &scaling, nullptr, nullptr, &position);
        static_cast<void>(map->model->SetWorldMatrix(world));  // the mesh it answers is the map's
        static_cast<void>(map->model->SetAnimation(0));  // a mesh without animations stands still
    }
    const D3DXVECTOR3 extent = mesh.box_max - mesh.box_min;
    // Half the diagonal of the box's footprint, scaled: a box of 10 by 10 at scale 0.6 gives about
    // 4.24. The bolts are placed by this radius and height; after a failed load neither is needed,
    // as Update ends at once.
    radius = 0.5f * scale * std::sqrt(extent.x * extent.x + extent.z * extent.z);
    height = extent.y * scale;
    PlaySE("ef077b", 100, 0.0);
}

CTempest::~CTempest() { CatLeaveCamera(); }

bool CTempest::Update(double dt) {
    const double t = elapsed;
    if (!mesh.model || t >= 7.0) return false;
    if (t < 0.8) return true;
    const D3DXVECTOR3& p = position;
    // The tornado's own clock, which starts after the 0.8 s wait. The windows below use tp, while
    // the sounds and the darkening are set on t.
    const double tp = t - 0.8;

    if (Crossed(t, dt, 0.8)) {
        PlaySE("ef117b", 100, 0.0);
        PlaySE("ef940b", 100, 0.0);
    }
    if (Crossed(t, dt, 0.8 + 7.0 / 3.0) || Crossed(t, dt, 0.8 + 14.0 / 3.0)) PlaySE("ef077b", 100, 0.0);
    if (Crossed(t, dt, 4.3)) PlaySE("ef940b", 100, 0.0);

    // Visible from the top down over the first two seconds, gone from the
    // foot up from five.
    if (tp < 2.0) {
        // The gradient slides from 0 and -2 at tp = 0 to 3 and 1 at tp = 2, where both values are
        // at least 1 and the switch to full alpha does not show. The later branch starts from the
        // same 3 and 1 at tp = 5.
        const auto top = static_cast<float>(1.5 * tp);
        mesh.SetAlphaGradient(top, top - 2.0f);
    } else if (tp < 5.0) {
        mesh.SetAlpha(1.0f);
    } else {
        const auto top = static_cast<float>(1.5 * (7.0 - tp));
        mesh.SetAlphaGradient(top, top - 2.0f);
    }

    if (Crossed(t, dt, 1.5)) static_cast<void>(CFieldFade::Create(1.0, 0.0f, 0.0));  // the field darkens

    if (tp >= 1.4 && tp < 4.9) {
        for (int n = TicksCrossed(tp, dt, 0.2); n > 0; --n) {
            const float a = RandomUnit() * kCatTwoPi;
            // Runs from 0.7 down to 0.1 of the radius, so bolts stay inside the funnel and off its
            // axis.
            const float d = 0.7f * radius + RandomUnit() * (0.1f * radius - 0.7f * radius);
            const D3DXVECTOR3 foot = CatAround(p, a, d, p.y);
            const D3DXVECTOR3 top(foot.x, foot.y + height, foot.z);
            const D3DXVECTOR3 middle(foot.x, foot.y + height / 2.0f, foot.z);
            // Two bolts share the same three points, one with 1.0 and one with 0.5 as the first
            // value after them.
            new ::CLightningVolt(top, middle, foot, 1.0f, 0.0f, 0, 0.7, kCatBoltRejag);  // runs by itself
            new ::CLightningVolt(top, middle, foot, 0.5f, 0.0f, 0, 0.7, kCatBoltRejag);
        }
    }
    if (tp >= 1.4 && tp < 3.5) {
        // The rock field keeps its size whatever the tornado's scale.
        for (int n = TicksCrossed(t, dt, 0.1); n > 0; --n) {
            const double duration = (0.8 + 0.4 * EffectRandom()) * 3.0;
            const float w = 0.6f + 0.3f * RandomUnit();
            const float k = (0.7f + 0.7f * RandomUnit()) * w;
            const float h = 40.0f * k;
            const float a = RandomUnit() * kCatTwoPi;
            // The reach is drawn anew for each rock, from 48 to 80, and then multiplied by a
            // square root, so the field thins out towards its rim instead of stopping at a sharp
            // edge.
            const float reach = 80.0f - 32.0f * RandomUnit();
            const float d = reach * std::sqrt(RandomUnit());
            const D3DXVECTOR3 start = CatAround(p, a, d, p.y - h);
            // Adding the depth back makes each rock end 120 above the ground, however deep it
            // started.
            const float rise = h + 120.0f;
            const float spin = RandomUnit() * 2.4f * kCatPi - 1.2f * kCatPi;
            CatRaiseRock(w, k, start, rise, spin, duration);
        }
    }
    return true;
}

// With s = 1 the scale is 0.4, so the rocks cover a radius of 45 * 0.4 = 18.
CCatastrophe* CreateCatastrophe(const D3DXVECTOR3& position, float s) { return new CCatastrophe(position, 0.4f * s); }

CTempest* CreateTempest(const D3DXVECTOR3& position, float s) { return new CTempest(position, 0.6f * s); }

}  // namespace efEffect
