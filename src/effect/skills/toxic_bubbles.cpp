/*
 * Makes short bursts out of billboards and sprite sheets whose movement, growth and fading are set
 * by tracks when they are added. CBubblePoison keeps emitting pieces from its Update, while the
 * Play functions create all their pieces in one call and stagger them by a delay. The flare pair
 * draws nothing: CFlareBurst wraps a billboard used for its timing and screen rectangle, and
 * CFlareHolder drives it, passes its rectangle on and frees it when it ends.
 */
#include "effect/skills/toxic_bubbles.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"
#include "field/geometry.h"

#include <cmath>

namespace efEffect {
namespace toxic_bubbles_detail {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }

// A four-frame sprite sheet held on its last frame, over 0.7 s.
CBBSprite* sheet(const D3DXVECTOR3& at, float half, D3DCOLOR colour, float cell, uint32_t columns) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(half, half), colour, kWholeUV, 0.0f);
    auto* sprite = new CBBSprite(0.7, param, 2);
    sprite->sheet.loop_mode = 2;
    // The period equals the sprite's lifetime, so the four frames run through once; change both
    // together.
    sprite->sheet.period = 0.7;
    // The cell is a fraction of the texture: 0.25 with 4 columns reads the four frames from one
    // row, 0.5 with 2 columns reads them from a 2 by 2 square.
    sprite->sheet.cell_width = sprite->sheet.cell_height = cell;
    sprite->sheet.columns = columns;
    sprite->sheet.frame_count = 4;
    sprite->sheet.first_frame = 0;
    sprite->sheet.ease = EaseLinear;
    return sprite;
}

void blood(const D3DXVECTOR3& at, float half, const char* texture, double delay) {
    // The splash grows to twice its starting half-size over its life, so callers pass the starting
    // size, not the final one.
    static_cast<void>(AddPiece(sheet(at, half, 0xFFFFFFFFu, 0.25f, 4), texture,
                               {{kTrackHalfSize, TrackLerp2, EaseLinear, {2.0f * half, 2.0f * half}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                               false, delay));  // refused: skipped
}

}  // namespace toxic_bubbles_detail

namespace tb = toxic_bubbles_detail;

// ---- CBubblePoison ----

CBubblePoison::CBubblePoison(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, D3DCOLOR colour, float scale)
    : position(position), direction(direction), scale(scale), colour(colour) {
    D3DXVECTOR3 axis;
    float angle = 0.0f;
    dunvel::field::RotationBetween(D3DXVECTOR3(0.0f, 1.0f, 0.0f), direction, &axis, &angle);
    // Built once from the direction given here; changing the direction member later would move the
    // bubbles' aim but not the plane in which they spread.
    D3DXMatrixRotationAxis(&turn, &axis, angle);
    for (const char* name : {"ef807z", "ef703", "ef061"}) PlaySE(name, 100, 0.0);
}

bool CBubblePoison::Update(double dt) {
    // A long frame can cross several 0.1 s marks, and each one crossed emits its own ten bubbles,
    // so the number does not depend on the frame rate.
    for (int n = TicksCrossed(elapsed, dt, 0.1); n > 0; --n) {
        for (int i = 0; i < 10; ++i) {
            const float u = 0.6f + 0.4f * tb::r();
            const float c = RandomUnitBelowOne() * tb::kTwoPi;
            const float g = 0.6f * tb::r();
            const float h = (0.8f + 0.4f * tb::r()) * scale;
            const D3DXVECTOR3 across(std::cos(c), 0.0f, std::sin(c));
            D3DXVECTOR3 v;
            // The offset starts as a unit vector in the horizontal plane, at right angles to the y
            // axis. The turn carries y onto the direction, so the offset ends up at right angles
            // to the direction.
            D3DXVec3TransformCoord(&v, &across, &turn);
            // The sideways part scales with the distance, which gives a cone: with a unit
            // direction, scale 1, h = 1.2 and g = 0.6, a bubble ends 1.2 along the direction and
            // 0.72 to the side.
            const D3DXVECTOR3 to = position + h * (direction + g * v);
            static_cast<void>(AddPiece(tb::sheet(position, u, colour, 0.5f, 2), "bubble_00",
                                       {{kTrackPosition, TrackLerp3, EaseSqrt, {to.x, to.y, to.z}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.7f}}},
                                       false));  // refused: skipped
        }
    }
    return !Reached(elapsed, 1.0);
}

// ---- CFlareBurst ----

CFlareBurst::CFlareBurst(const D3DXVECTOR3& position, double lifetime, double start_elapsed, float facing,
                         float scale)
    : CEffect(16, 1, 1, 0.0, 0) {
    elapsed = start_elapsed;
    BillboardParam param;
    SetBillboardParam(&param, position, D3DXVECTOR2(1.4f * scale, 1.2f * scale), 0xFFFFFFFFu, tb::kWholeUV, 0.0f);
    // The sign of facing picks the side; with facing 1 and scale 1 the shift is 0.6 of the 1.4
    // half-width, or 0.84.
    param.anchor = D3DXVECTOR2(-0.6f * facing, 0.0f);
    timer = new CBillboard(lifetime, param, 5);
}

CFlareBurst::~CFlareBurst() { delete timer; }

bool CFlareBurst::Update(double dt) {
    if (!timer) return false;
    // With none of its layers active the timer is advanced by zero, so the flare pauses instead of
    // ending.
    return AdvanceGuide(*timer, (layer_mask & ActiveLayerMask()) != 0 ? dt : 0.0);
}

void CFlareBurst::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (!timer || !rects) return;
    rects->push_back(WholeRect(*timer));
}

CFlareHolder::CFlareHolder(CFlareBurst* flare) : flare(flare) {}

CFlareHolder::~CFlareHolder() { delete flare; }

bool CFlareHolder::Update(double dt) {
    if (!flare) return false;
    if (flare->Update(dt)) return true;
    delete flare;
    // Cleared so that the destructor's delete does nothing and later calls see that the flare is
    // gone.
    flare = nullptr;
    return false;
}

void CFlareHolder::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (flare) flare->GetScreenRects(rects);
}

// ---- the compositions ----

void PlayPillarFlash(const EffectParam& record) {
    const D3DXVECTOR3& p = record.position;
    const float s = record.scale.x;
    const D3DXVECTOR3 q(p.x, p.y - s, p.z);
    for (int i = 0; i < 20; ++i) {
        // The step of 0.05 is not scaled: at s = 1 the last streak has b = 1.95, at s = 4 it has
        // 4.95, so small pillars widen relatively more.
        const float b = s + 0.05f * static_cast<float>(i);
        const double life = 0.4 + 0.1 * EffectRandom();
        const float w = (0.9f + 0.2f * tb::r()) * b;
        BillboardParam param;
        // The streak starts with no height; since its lower edge is held on q, its growth to a
        // half-height of 5 w goes upwards only.
        SetBillboardParam(&param, q, D3DXVECTOR2(0.5f * w, 0.0f), 0xC86464C8u, tb::kWholeUV, 0.0f);
        param.anchor = D3DXVECTOR2(0.0f, -1.0f);  // the quad stands on q
        static_cast<void>(AddPiece(new CBillboard(life, param, 5), "ball_02",
                                   {{kTrackHalfSize, TrackLerp2, EaseLinear, {1.25f * w, 5.0f * w}},
                                    {kTrackRotation, TrackLerp1, EaseSqrt, {i % 2 ? tb::kPi : -tb::kPi}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.4f}, {0.9f}}},
                                   false, 0.05 * i));  // refused: skipped
    }
    for (int j = 0; j < 2; ++j) {
        const float k = (j == 0 ? 2.5f : 5.0f) * s;
        BillboardParam param;
        SetBillboardParam(&param, p, D3DXVECTOR2(0.0f, 0.0f), 0xFF6464C8u, tb::kWholeUV, 0.0f);
        static_cast<void>(AddPiece(new CBillboard(1.5, param, 5), "ball_03",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {k, 2.0f * k}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.8f}}},
                                   false));  // refused: skipped
    }
    PlaySE("ef104", 100, 0.0);
}

void PlayBloodBurst(const D3DXVECTOR3& p, float x) {
    const float k = x / 3.0f;
    for (int i = 0; i < 24; ++i) {
        const float e = RandomUnitBelowOne() * tb::kTwoPi;
        const float az = RandomUnitBelowOne() * tb::kTwoPi;
        const D3DXVECTOR3 d = SphericalDirection(az, e);
        // The square root pushes the splashes outwards: a draw of 0.25 becomes 0.5, which is 1.9 k
        // from the point.
        const float distance = std::sqrt(tb::r()) * 3.8f * k;
        const float z = (0.5f + 0.5f * tb::r()) * k;
        tb::blood(p + distance * d, z, "blood_00", 0.28 + 0.02 * i);
    }
    // Shows first although it is created last, because its delay is 0 and the small ones wait at
    // least 0.28 s.
    tb::blood(p, 2.8f * k, "blood_00", 0.0);
    for (const char* name : {"ef098", "sb022", "sb023"}) PlaySE(name, 100, 0.0);
}

void PlayBloodSplash(const D3DXVECTOR3& p, float s) {
    // Same size rule as the central splash of PlayBloodBurst: s = 3 gives a starting half-size of
    // 2.8.
    tb::blood(p, 2.8f * s / 3.0f, "blood_01", 0.0);
    PlaySE("se089", 100, 0.0);
}

}  // namespace efEffect
