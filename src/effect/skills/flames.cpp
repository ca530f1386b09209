/*
 * Runs short-lived smoke flames and rows of them along the ground. CGroundFlame::Update ages the
 * guide quads, then calls MakeFlame for each interval crossed; MakeFlame adds a guide and starts
 * the visible effects, which run on their own. The counter made is both the index of the next
 * flame and the test for the end of the row. The guides exist only for GetScreenRects, so their
 * age has to match the row's clock.
 */
#include "effect/skills/flames.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_sound.h"
#include "effect/skills/particles.h"
#include "effect/skills/upper.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {

// ---- CFlame ----

CFlame::CFlame(const D3DXVECTOR3& position, double flame_life, double smoke_life, double interval, float smoke_scale,
               float rise, D3DCOLOR colour)
    : flame_life(flame_life),
      smoke_life(smoke_life),
      interval(interval),
      position(position),
      smoke_scale(smoke_scale),
      rise(rise),
      colour(colour) {}

bool CFlame::Update(double dt) {
    // A long frame is caught up in full: a dt of 0.1 at an interval of 0.03 gives three or four
    // puffs, all from the same position.
    for (int n = TicksCrossed(elapsed, dt, interval); n > 0; --n)
        static_cast<void>(SpawnSmokeParticle(position, colour, smoke_scale, rise, smoke_life));  // the batcher owns it
    return !Reached(elapsed, flame_life);
}

// ---- CGroundFlame ----

CGroundFlame::CGroundFlame(const D3DXVECTOR3& position, float direction, float scale, D3DCOLOR colour, int32_t count,
                           uint8_t second_flame, double start_elapsed)
    : CSkillEffect(5, -start_elapsed, 0),
      position(position),
      direction(direction),
      scale(scale),
      colour(colour),
      count(count),
      second_flame(second_flame) {}

// Expects made < count, which Update checks before each call.
void CGroundFlame::MakeFlame(double now) {
    const int i = made;
    // With scale 2 and direction 1 the flames stand at x offsets 0, 3, 6 and so on; direction -1
    // mirrors the row.
    const D3DXVECTOR3 point(position.x + scale * direction * 1.5f * static_cast<float>(i), position.y + 0.3f,
                            position.z);
    const float h = 3.0f * scale;
    const float f = second_flame ? 1.2f : 1.0f;

    BillboardParam param;
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // The guide starts with no height and reaches a half-height of f * h / 2: for scale 2 that is
    // 3, or 3.6 with the second flame.
    SetBillboardParam(&param, point, D3DXVECTOR2(scale, 0.0f), 0xFFFFFFFFu, whole, 0.0f);
    param.anchor = D3DXVECTOR2(0.0f, 1.0f);
    auto guide = std::make_unique<CBillboard>(flame_life, param, 5);
    SetTrack(guide->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrtQuarter, {f * scale, f * h / 2.0f}});
    // Flame i is due at i intervals. At now = 0.25 the flames with i = 1 and 2 get ages 0.15 and
    // 0.05, even if one update made both.
    guide->elapsed = now - flame_interval * i;
    guides.push_back(std::move(guide));

    new CFlame(point, 0.4, 0.4, 0.03, 1.5f * scale, h, colour);  // registered; ends by itself
    PlaySE("ef064", 100, 0.0);
    for (int ring = 0; ring < 2; ++ring) {
        const float sigma = scale * 2.8f * (0.8f + 0.4f * RandomUnit());
        static_cast<void>(SpawnWindRing(point, colour, 5, 0.8, 0.4f * sigma, sigma));  // the batcher owns them
        static_cast<void>(SpawnWindRing(point, colour, 5, 0.8, 0.2f * sigma, 0.7f * sigma));
    }
    // The rising hit of the second flame, silent, among the flames' quads.
    if (second_flame) new CUpper(point, 0xC8C85032u, 1.0f, false, 5, 1.2f * scale);  // left to the table
    // The increment stands left of the && so that it runs for every flame, with or without the
    // second-flame flag.
    if (++made >= count && second_flame) PlaySE("ef063", 100, 0.0);
}

bool CGroundFlame::Update(double dt) {
    if (count <= 0) return false;  // no last flame to wait for
    // Guides are aged before new ones are made, because MakeFlame already gives a new guide its
    // full age; the other order would add dt twice. A finished guide leaves an empty slot, which
    // this loop and GetScreenRects both skip.
    for (auto& guide : guides) {
        if (guide && !AdvanceGuide(*guide, dt)) guide.reset();
    }
    // The condition is tested again on each pass, so a long frame cannot make more than count
    // flames.
    for (int n = made < count ? TicksCrossed(elapsed, dt, flame_interval) : 0; n > 0 && made < count; --n)
        MakeFlame(elapsed);
    return !Reached(elapsed, flame_life + (count - 1) * flame_interval);
}

void CGroundFlame::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (!rects) return;
    for (const auto& guide : guides)
        if (guide) rects->push_back(WholeRect(*guide));
}

CGroundFlame* CreateGroundFlame(const EffectParam& record, D3DCOLOR colour, uint8_t second_flame) {
    const float first = record.value.AsFloat();
    // A non-finite value becomes 0, a row that ends at once. The clamp keeps the negation below
    // within int32_t. A value of -4 gives four flames in the reversed direction.
    const auto count = std::isfinite(first) ? std::clamp(effect_int(first), -1000000, 1000000) : 0;
    const float direction = count < 0 ? -record.rotation.x : record.rotation.x;
    return new CGroundFlame(record.position, direction, record.scale.x, colour, count < 0 ? -count : count,
                            second_flame, record.start);
}

}  // namespace efEffect
