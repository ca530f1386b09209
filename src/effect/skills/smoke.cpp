/*
 * Emits smoke, explosion puffs, streaks and bubbles from short-lived effects that work as timers.
 * Each effect's Update counts the fixed steps that fell into the frame, adds that many particles
 * with random size, direction and life, and returns false once its own time is over; particles
 * already added live on by themselves. The spawners at the end combine these effects with rings,
 * ball fountains and sounds, and leave the new objects to the effect table. Timing hangs on
 * `elapsed`, which already includes the frame when Update runs and which a spawner may set ahead
 * or back right after construction.
 */
#include "effect/skills/smoke.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skills/makers.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace smoke_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r(float a, float b) { return dunvel::random_float_range(a, b); }
uint32_t next() { return dunvel::xor128_global().next(); }

// Each angle is drawn into a named local because C++ does not fix the order in which call
// arguments are evaluated; this keeps the sequence of random numbers the same.
D3DXVECTOR3 random_direction() {
    const float azimuth = r(0.0f, kTwoPi);
    const float elevation = r(0.0f, kTwoPi);
    return SphericalDirection(azimuth, elevation);
}

// Counts the step boundaries passed in this frame: with elapsed 0.05, dt 0.04 and step 0.02 it
// gives 2 - 0 = 2. A step of 0 or less gives none and avoids the division.
int ticks(double elapsed, double dt, double step) { return step > 0.0 ? TicksCrossed(elapsed, dt, step) : 0; }

// Callers often pass a width or height of 0, because a half-size track then grows the quad from
// nothing.
BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// Both numbers are fractions of the particle's life: alpha rises until a and falls from b on. An a
// of 0 means full alpha from the start.
PieceTrack fade(float a, float b) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {a}, {b}}; }

void hold(EffectResources& resources, std::initializer_list<const char*> names) {
    for (const char* name : names) static_cast<void>(resources.AddTexture(name));  // a missing one is left out
}

// The catalogue's fountain of ball particles (a creator of its own).
void ball_fountain(const D3DXVECTOR3& p, D3DCOLOR colour, float size, int32_t pass, double delay) {
    // Going through the catalogue means whichever creator holds the fountain slot does the work.
    // Size and delay travel in values[0] and values[1], which must match what that creator reads.
    EffectParam record;
    record.position = p;
    record.scale = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
    EffectCreatorArgs args;
    args.colours[0] = colour;
    args.values[0] = size;
    args.values[1] = static_cast<float>(delay);
    args.ints[0] = pass;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnBallFountain, record, args));  // a spawner keeps nothing
}

// Creates a smoke that is already `start` seconds old. With 0.2 the ring begins a third of the way
// out, since 0.2 / 0.6 = 1/3, and emits for only the remaining 0.4 s.
void started_smoke(const D3DXVECTOR3& p, float size, D3DCOLOR colour, const D3DXVECTOR3* drift, double step,
                   float size_factor, double start) {
    auto* smoke = new CSmoke(p, size, colour, drift, step, size_factor, 0.0f);
    smoke->elapsed = start;
}

}  // namespace smoke_detail

// ---- CConcentrate ----

CConcentrate::CConcentrate(const D3DXVECTOR3& position, D3DCOLOR colour, int32_t pass, double duration, double step,
                           float length, float width)
    : duration(duration), step(step), position(position), length(length), width(width), colour(colour),
      streak_pass(pass) {
    // Both textures are held because Update picks between them by a random bit for each streak.
    smoke_detail::hold(resources, {"ball_03", "ball_05"});
}

// Every tick adds one streak turned to a random angle about the point. It starts with no length
// and a part of its final width, and shoots out by a square root, fast at first.
bool CConcentrate::Update(double dt) {
    for (int n = smoke_detail::ticks(elapsed, dt, step); n > 0; --n) {
        const double lifetime = smoke_detail::r(0.5f, 0.9f);
        const float th = smoke_detail::r(0.0f, smoke_detail::kTwoPi);
        // Scales the colour's own alpha by 200 to 254 parts of 255; an alpha of 120 becomes 94 to
        // 119.
        const uint32_t alpha = (colour >> 24) * (200u + smoke_detail::next() % 55u) / 255u;
        const float anchor_y = smoke_detail::r(1.1f, 1.8f);
        const float w = smoke_detail::r(0.5f, 1.0f) * width;
        BillboardParam param = smoke_detail::quad(position, smoke_detail::r(0.0f, 1.0f) * w, 0.0f, WithAlpha(colour, alpha), th);
        // The anchor moves the quad away from its centre, so that the streak stands off the point
        // instead of lying across it.
        param.anchor = D3DXVECTOR2(0.0f, anchor_y);
        const char* texture = smoke_detail::next() & 1u ? "ball_05" : "ball_03";
        const float l = smoke_detail::r(0.5f, 1.0f) * length;
        static_cast<void>(AddPiece(new CBillboard(lifetime, param, streak_pass), texture,
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {w, l}}, smoke_detail::fade(0.0f, 0.6f)},
                                   false));  // refused: skipped
    }
    // The test comes after the loop, so the ticks of the last frame are still emitted.
    return duration > elapsed;
}

// ---- CSmoke ----

CSmoke::CSmoke(const D3DXVECTOR3& position, float size, D3DCOLOR colour, const D3DXVECTOR3* drift, double step,
               float size_factor, float start_radius)
    : position(position), size_factor(size_factor), step(step), start_radius(start_radius), size(size),
      colour(colour), alpha(static_cast<int32_t>(colour >> 24)) {
    // The drift is copied, so the caller's vector need not outlive this call. The parameter hides
    // the member, hence `this->`.
    if (drift) this->drift = *drift;
    smoke_detail::hold(resources, {"smoke"});
}

// The shape of the cloud is worked out once per frame and shared by all puffs due in it; only
// their angle, size, alpha, shade and life differ.
bool CSmoke::Update(double dt) {
    const int due = smoke_detail::ticks(elapsed, dt, step);
    if (due > 0) {
        // Progress through the 0.6 s is held at 1, so a long last frame cannot widen the ring past
        // `size`.
        const float u = static_cast<float>(std::min(elapsed, 0.6) / 0.6);
        const float rr = start_radius + (size - start_radius) * u;
        // The outward speed falls from the full size to 0.3 of it as the ring widens, while the
        // inward pull b and the lift c grow. With size 4, start radius 0 and elapsed 0.3, u is
        // 0.5, rr is 2, a about 3.6, b about 0.35 and c about 0.06.
        const float a = (0.3f + 0.7f * std::sqrt(std::max(0.0f, 1.0f - u * u))) * size;
        const float b = 0.25f * size * std::pow(u, 1.5f);
        const float c = 0.25f * size * std::pow(u, 4.0f);
        for (int n = 0; n < due; ++n) {
            const float th = smoke_detail::r(0.0f, smoke_detail::kTwoPi);
            const D3DXVECTOR3 way(std::cos(th), 0.0f, std::sin(th));
            const D3DXVECTOR3 start = position + rr * way;
            const float g = (1.2f * size + 0.25f * rr) * smoke_detail::r(0.6f, 1.0f) * size_factor * smoke_detail::r(0.2f, 0.3f);
            // The random factor goes up to 1.2, so an alpha of 240 could reach 288; the cap keeps
            // it within a byte.
            const auto a_byte = static_cast<uint32_t>(std::min(255.0f, static_cast<float>(alpha) * smoke_detail::r(0.8f, 1.2f)));
            const double lifetime = smoke_detail::r(0.7f, 0.9f);
            D3DXVECTOR3 v = a * way;
            // The drift joins the starting velocity only; the pull and lift are the same with or
            // without it.
            if (drift) v += *drift;
            // Each puff darkens towards 50 to 80 % of the smoke's colour. The colour track's
            // fourth value repeats the puff's own alpha, so that only the fade changes its
            // transparency.
            const float dim = smoke_detail::r(0.5f, 0.8f);
            const float red = static_cast<float>((colour >> 16) & 0xFFu) / 255.0f * dim;
            const float green = static_cast<float>((colour >> 8) & 0xFFu) / 255.0f * dim;
            const float blue = static_cast<float>(colour & 0xFFu) / 255.0f * dim;
            static_cast<void>(AddPiece(
                new CBillboard(lifetime, smoke_detail::quad(start, g, g, WithAlpha(colour, a_byte)), 2), "smoke",
                {{kTrackPosition, TrackBallistic3, EaseLinear, {v.x, v.y, v.z}, {-b * way.x, c, -b * way.z}},
                 {kTrackHalfSize, TrackLerp2, EaseLinear, {2.0f * g, 2.0f * g}},
                 {kTrackColour, TrackLerp4, EaseSquare, {red, green, blue, static_cast<float>(a_byte) / 255.0f}},
                 smoke_detail::fade(0.15f, 0.7f)},
                true));  // refused: skipped
        }
    }
    // This limit must stay equal to the span used for u, or the ring would stop short of `size` or
    // linger there.
    return elapsed < 0.6;
}

// ---- CSmokeBall ----

CSmokeBall::CSmokeBall(const D3DXVECTOR3& position, double speed) : position(position), speed(speed) {
    smoke_detail::hold(resources, {"smoke_00"});
    // The sound belongs to the constructor, so it plays once per ball however many bursts follow.
    PlaySE("ef072", 100, 0.0);
}

bool CSmokeBall::Update(double dt) {
    // Step and end both divide by speed, which must therefore be above 0. A ball emits about 50
    // bursts at any speed: at 2 the step is 0.01 s and the end 0.5 s.
    for (int n = smoke_detail::ticks(elapsed, dt, 0.02 / speed); n > 0; --n) {
        const D3DXVECTOR3 u = smoke_detail::random_direction();
        const float k = smoke_detail::r(1.0f, 4.0f);
        const uint32_t a = 70u + smoke_detail::next() % 70u;
        // The two stored colours have an alpha of 0; the visible one, 70 to 139, is put in here
        // for each burst.
        const D3DCOLOR c = WithAlpha(alternate ? light : dark, a);
        const float size = smoke_detail::r(1.5f, 3.0f);
        // The burst drifts back by half its sideways offset and rises 3 to 5, so the ball closes
        // in on its axis as it lifts.
        const D3DXVECTOR3 extra(-0.5f * k * u.x, smoke_detail::r(3.0f, 5.0f), -0.5f * k * u.z);
        static_cast<void>(SpawnSmokeBurst(position + k * u, c, size, &extra, 0.0, speed));  // always true
        alternate = !alternate;
    }
    return elapsed < 1.0 / speed;
}

// ---- CExplode ----

CExplode::CExplode(const D3DXVECTOR3& position, float end_radius, bool spherical, D3DCOLOR colour,
                   int32_t billboard_mask, bool depth_test, double duration, float puff_size, float start_radius)
    : duration(duration), position(position), puff_size(puff_size), start_radius(start_radius),
      end_radius(end_radius), spherical(spherical), colour(colour), billboard_mask(billboard_mask),
      step(spherical ? 0.05 : 0.1), depth_test(depth_test) {
    // The initialisers above also set the step: a ball emits twice as often as a flat ring.
    smoke_detail::hold(resources, {"explo_00"});
}

// Adds one puff that swells from nothing by a fourth root, so it is near full size early, and
// fades from 60 % of its life.
void CExplode::Puff(const D3DXVECTOR3& at) {
    const uint32_t alpha = (colour >> 24) * (100u + smoke_detail::next() % 100u) / 255u;
    const float rotation = smoke_detail::r(0.0f, smoke_detail::kTwoPi);
    const double lifetime = smoke_detail::r(0.6f, 0.9f);
    const float rise = smoke_detail::r(0.0f, 0.4f) * puff_size;
    const float size = smoke_detail::r(0.7f, 1.4f) * puff_size;
    // Update keeps the effect alive while this is 0. If refused puffs went uncounted, an explosion
    // whose puffs are all refused would never end.
    ++puff_count;  // counted also when refused
    CBillboard* puff = AddPiece(new CBillboard(lifetime, smoke_detail::quad(at, 0.0f, 0.0f, WithAlpha(colour, alpha), rotation), 5),
                                "explo_00",
                                {{kTrackPosition, TrackRate3, EaseLinear, {0.0f, rise, 0.0f}},
                                 {kTrackHalfSize, TrackLerp2, EaseRoot4, {size, size}}, smoke_detail::fade(0.0f, 0.6f)},
                                depth_test);
    // AddPiece returns null for a refused piece, so the masks may only be set past this point.
    if (!puff) return;
    // An inherited layer flag overrides the layer mask alone; the draw mask is the caller's either
    // way. A mask of -1 becomes all bits set.
    puff->layer_mask = InheritLayerFlag() ? 2u : static_cast<uint32_t>(billboard_mask);
    puff->draw_mask = static_cast<uint32_t>(billboard_mask);
}

bool CExplode::Update(double dt) {
    // This must come first, because the growing radius below divides by the duration.
    if (duration == 0.0) return false;
    const int due = smoke_detail::ticks(elapsed, dt, step);
    // A ball takes any direction; otherwise the direction is level, so the puffs spread over the
    // ground plane.
    auto direction = [this] {
        if (spherical) return smoke_detail::random_direction();
        const float th = smoke_detail::r(0.0f, smoke_detail::kTwoPi);
        return D3DXVECTOR3(std::cos(th), 0.0f, std::sin(th));
    };
    // Exact comparison works because callers hand over the constant itself. Without this branch
    // the radius would be scaled towards the largest float.
    if (end_radius == kNoGrowth) {
        for (int n = 0; n < 4 * due; ++n) {
            // The square root spreads puffs evenly over the area of a flat disc: a draw of 0.25
            // lands at half the radius, so a quarter of them fall within it.
            const float reach = start_radius * std::sqrt(smoke_detail::r(0.0f, 1.0f));
            Puff(position + reach * direction());
        }
    } else {
        for (int i = 0; i < due; ++i) {
            // Each tick gets its own time, so a long frame still shows growth. With radius 0 to 10
            // in 1 s, step 0.1, elapsed 0.35 and dt 0.2, two ticks fall at 0.15 and 0.25 and give
            // radii 1.5 and 2.5.
            const double t = elapsed - dt + i * step;
            const auto radius = static_cast<float>(start_radius + (end_radius - start_radius) * t / duration);
            for (int k = 0; k < 4; ++k) {
                const float reach = radius * smoke_detail::r(0.8f, 1.2f);
                Puff(position + reach * direction());
            }
        }
    }
    // A duration shorter than one step would end before any puff; waiting for the first one makes
    // even a small explosion visible.
    return puff_count == 0 || elapsed < duration;
}

// ---- CBatStatus ----

CBatStatus::CBatStatus(const D3DXVECTOR3& position, D3DCOLOR smoke_colour, D3DCOLOR bubble_colour,
                       int32_t bubble_pass)
    : position(position), smoke_colour(smoke_colour), bubble_colour(bubble_colour), bubble_pass(bubble_pass) {
    smoke_detail::hold(resources, {"smoke_00"});
    PlaySE("ef072", 100, 0.0);
    PlaySE("ef098", 100, 0.0);
}

// One particle per tick, in two phases split at 0.7 s. The random direction is drawn before the
// split and serves both.
bool CBatStatus::Update(double dt) {
    for (int n = smoke_detail::ticks(elapsed, dt, 0.04); n > 0; --n) {
        const D3DXVECTOR3 u = smoke_detail::random_direction();
        if (elapsed < 0.7) {
            const float k = smoke_detail::r(1.0f, 3.0f);
            const float size = smoke_detail::r(1.0f, 2.0f);
            // Smoke starts around a point 5 above the position and sinks at 3 to 5 while drifting
            // inwards.
            const D3DXVECTOR3 extra(-0.5f * k * u.x, -3.0f - smoke_detail::r(0.0f, 2.0f), -0.5f * k * u.z);
            static_cast<void>(SpawnSmokeBurst(position + D3DXVECTOR3(k * u.x, k * u.y + 5.0f, k * u.z), smoke_colour,
                                              size, &extra, 0.0, 1.0));  // always true
            continue;
        }
        const float k = smoke_detail::r(2.0f, 6.0f);
        const D3DXVECTOR3 start = position + D3DXVECTOR3(k * u.x, k * u.y + 2.5f, k * u.z);
        const float size = smoke_detail::r(0.3f, 0.5f);
        // The bubble climbs 1.5 to 2.5 over its life of 1 s.
        const D3DXVECTOR3 to = start + D3DXVECTOR3(0.0f, smoke_detail::r(1.5f, 2.5f), 0.0f);
        auto* bubble = new CBBSprite(1.0, smoke_detail::quad(start, size, size, bubble_colour), bubble_pass);
        bubble->sheet.loop_mode = 2;
        bubble->sheet.period = 1.0;
        // Cells of half the texture in two columns make a sheet of two by two, which is where the
        // four frames come from. The period equals the bubble's life.
        bubble->sheet.cell_width = bubble->sheet.cell_height = 0.5f;
        bubble->sheet.columns = 2;
        bubble->sheet.frame_count = 4;
        bubble->sheet.first_frame = 0;
        bubble->sheet.ease = EaseLinear;
        static_cast<void>(AddPiece(bubble, "bubble_00",
                                   {{kTrackPosition, TrackLerp3, EaseLinear, {to.x, to.y, to.z}}, smoke_detail::fade(0.1f, 0.7f)},
                                   false));  // refused: skipped
    }
    return elapsed < 1.2;
}

// ---- spawners ----

void SpawnExplosion(const D3DXVECTOR3& p, D3DCOLOR colour, float s) {
    static_cast<void>(CreateCylinderFlashB(p, 0x506464c8, 2.4f * s, 0x64c85032, 1.0f, 0.6));  // left to the table
    // The second ring is the same as the first but starts 0.07 s later through its negative
    // elapsed. The pointer is tested because no ring may come back.
    if (CEffectModel* later = CreateCylinderFlashB(p, 0x506464c8, 2.4f * s, 0x64c85032, 1.0f, 0.6))
        later->elapsed = -0.07;
    // Two equal smokes on one spot thicken the cloud; their random draws keep them from matching.
    for (int i = 0; i < 2; ++i)
        smoke_detail::started_smoke(p + D3DXVECTOR3(0.0f, 0.125f * s, 0.0f), 1.2f * s, 0x78f0f0f0, nullptr, 0.012, 1.0f, 0.2);
    // Duration and puff size follow s within limits: s = 10 gives 0.8 s and 6.5, s = 4 gives 0.4 s
    // and 3.8. An s of 0 gives a duration of 0, which CExplode ends at once, while the sounds
    // still play.
    new CExplode(p, s, false, colour, -1, false, std::min(0.8, 0.1 * s), std::max(3.8f, std::min(6.5f, 0.7f * s)),
                 0.0f);  // left to the table
    PlaySE("ef060", 100, 0.0);
    PlaySE("ef061", 100, 0.0);
}

void SpawnSmokeEffect(const D3DXVECTOR3& p, D3DCOLOR colour, float s) {
    smoke_detail::started_smoke(p, s, colour, nullptr, 0.012, 1.0f, 0.2);
}

bool SpawnSmokeColumn(const D3DXVECTOR3& p, D3DCOLOR colour, float s, const D3DXVECTOR3* drift, double start) {
    // The column starts a quarter of its size above p and emits a little more sparsely than the
    // other smokes, every 0.015 s.
    smoke_detail::started_smoke(p + D3DXVECTOR3(0.0f, 0.25f * s, 0.0f), s, colour, drift, 0.015, 1.0f, start);
    return true;
}

CBatStatus* SpawnStatusPuff(const D3DXVECTOR3& p, D3DCOLOR colour, float h, float z, D3DCOLOR bubble_colour,
                            int32_t bubble_pass) {
    // h is used twice: it lifts the smoke and is also the size factor of its puffs, so a higher
    // smoke has bigger puffs. At 0 or below there is no smoke, but the status effect is still
    // made.
    if (h > 0.0f) smoke_detail::started_smoke(p + D3DXVECTOR3(0.0f, h, 0.0f), z, colour, nullptr, 0.012, h, 0.2);
    return new CBatStatus(p, colour, bubble_colour, bubble_pass);
}

CBatStatus* SpawnStatusBurst(const D3DXVECTOR3& p, D3DCOLOR colour, float h, float z, D3DCOLOR bubble_colour,
                             int32_t bubble_pass) {
    // A z of 0 is replaced by 3 for the fountains only, giving 1.8; the smoke below still gets z
    // as it came.
    const float size = 0.6f * (z != 0.0f ? z : 3.0f);
    // The fountains use pass 5 whatever bubble_pass says; that one applies to the bubbles alone.
    for (int i = 0; i < 3; ++i) smoke_detail::ball_fountain(p, bubble_colour, size, 5, 0.3 * i);
    return SpawnStatusPuff(p, colour, h, z, bubble_colour, bubble_pass);
}

CBatStatus* SpawnDarkStatusBurst(const D3DXVECTOR3& p, float z) {
    // Height follows size: z = 6 puts the smoke 2 up. With z = 0 the smoke is left out, while
    // fountains and bubbles remain.
    return SpawnStatusBurst(p, 0x78000000, z / 3.0f, z, 0xf0000000, 2);
}

CBatStatus* SpawnYellowStatusBurst(const D3DXVECTOR3& p, float z) {
    return SpawnStatusBurst(p, 0xa0969632, z / 3.0f, z, 0x78969632, 5);
}

void SpawnRainbowStatus(const D3DXVECTOR3& p, float z) {
    const float size = 0.6f * (z != 0.0f ? z : 3.0f);
    for (int i = 0; i < 3; ++i) {
        // Each of the three moments gets a dark and a light fountain together, in passes 2 and 5.
        smoke_detail::ball_fountain(p, 0xf0000000, size, 2, 0.3 * i);
        smoke_detail::ball_fountain(p, 0x5affffff, size, 5, 0.3 * i);
    }
    const float h = z / 3.0f;
    // Each pair holds the smoke colour, then the bubble colour: the same red, green and blue, with
    // the bubbles more transparent.
    constexpr D3DCOLOR kPairs[5][2] = {{0xa032c832, 0x7832c832},
                                       {0xa0c86496, 0x78c86496},
                                       {0xa0c86432, 0x78c86432},
                                       {0x78ffffff, 0x5affffff},
                                       {0xa0c83232, 0x78c83232}};
    for (const auto& pair : kPairs) {
        if (h > 0.0f) smoke_detail::started_smoke(p + D3DXVECTOR3(0.0f, h, 0.0f), z, pair[0], nullptr, 0.012, h, 0.2);
        // Each of the five plays its own sounds from its constructor and emits on its own.
        new CBatStatus(p, pair[0], pair[1], 5);  // left to the table
    }
    // The black smoke comes last and has no status effect, so a positive h makes six smokes but
    // five bubble sources.
    if (h > 0.0f) smoke_detail::started_smoke(p + D3DXVECTOR3(0.0f, h, 0.0f), z, 0x78000000, nullptr, 0.012, h, 0.2);
}

}  // namespace efEffect
