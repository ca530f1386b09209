/*
 * Times a fire barrage and builds the stones, streaks and blasts of such scenes. CSpecialFire is
 * the clock: its Update launches CSpFire streaks and calls SpawnFireBlast and SpawnExplosionSprite
 * at fixed intervals, and what they make runs on without it once handed to AddPiece or left to the
 * table. A big blast gets its stones from SpawnDebrisParticles, while CCatasStone works alone on
 * its own mesh. The Update methods read the inherited elapsed without advancing it, so whoever
 * drives them has to move it.
 */
#include "effect/skills/fire_barrage.h"

#include "effect/easing.h"
#include "effect/effect_light.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/makers.h"
#include "effect/skills/smoke.h"
#include "effect/skills/wind.h"
#include "effect/tracks.h"

#include "engine/graphic_services.h"
#include "engine/xorshift.h"
#include "field/field_map.h"
#include "field/model.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace fire_barrage_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float r() { return RandomUnit(); }
float angle() { return RandomUnitBelowOne() * kTwoPi; }
uint32_t next() { return dunvel::xor128_global().next(); }

BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, kWholeUV, rotation);
    return param;
}

// Does nothing when the model is null or of another class, because the dynamic_cast then gives
// null; callers need no check of their own.
void place_model(EffectMesh& mesh, const D3DXMATRIX& world) {
    if (auto* map = dynamic_cast<dunvel::field::CFieldMap*>(mesh.model); map && map->model)
        static_cast<void>(map->model->SetWorldMatrix(world));  // the mesh it answers is the map's
}

}  // namespace fire_barrage_detail

// ---- CCatasStone ----

CCatasStone::CCatasStone(const char* mesh_name, const D3DXVECTOR3& scale, const D3DXVECTOR3& position, float fall,
                         float spin, double duration)
    : duration(duration), start(position), current(position), scale(scale), fall(fall), spin(spin) {
    using namespace fire_barrage_detail;
    // Update adds the spin to start_angle, so the random first angle has to stay as it is while
    // angle changes.
    start_angle = angle = r() * kTwoPi;
    if (mesh_name && mesh.Load(mesh_name, 20, false)) {
        // A zero scale collapses the mesh to a point at its position, so it cannot show at full
        // size before Update has placed it.
        D3DXMATRIX hidden;
        const D3DXVECTOR3 none(0.0f, 0.0f, 0.0f);
        D3DXMatrixTransformation(&hidden, nullptr, nullptr, &none, nullptr, nullptr, &position);
        place_model(mesh, hidden);
    }
}

bool CCatasStone::Update(double) {
    using namespace fire_barrage_detail;
    if (!mesh.model) return false;
    const auto u = static_cast<float>(elapsed / duration);
    // Written as a negated comparison so that NaN ends the stone too: a duration of 0 with elapsed
    // 0 gives 0 / 0, which is not below 1.
    if (!(u < 1.0f)) return false;
    current = start;
    // Worked out from start each time, so no rounding error builds up. With fall = -20 the stone
    // is 5 units down at u = 0.5 and nears 20 at the end.
    current.y += u * u * fall;
    angle = u * spin + start_angle;
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationAxis(&turn, &up, angle);
    D3DXMATRIX world;
    D3DXMatrixTransformation(&world, nullptr, nullptr, &scale, nullptr, &turn, &current);
    place_model(mesh, world);
    return true;
}

// ---- CSpFire ----

CSpFire::CSpFire(const D3DXVECTOR3& position, float size, float angle, double duration, float distance, int32_t)
    : CFireProjectile(position - D3DXVECTOR3(0.0f, 0.0f, 1.0f), size, 0xC8C85032u, 0.0) {
    // Keep the target before start is overwritten: the base was given the target as its start, and
    // the streak's real start is derived from it.
    const D3DXVECTOR3 target = start;
    D3DXVECTOR3 way(std::cos(angle), std::sin(angle), 0.0f);
    D3DXVec3Normalize(&way, &way);
    // The streak begins out along the angle and flies back against it. For 30 units at the
    // barrage's -0.4712389 (-27°) it starts about 26.7 to the right of the target and 13.6 below
    // it.
    start = target + way * distance;
    end = target;
    flight = duration;
    // Made last, since the pair takes the moved start and its track the final end; building it
    // earlier would give a path of no length.
    guide = MakeFirePair(start, duration, size, colour, {kTrackPosition, TrackLerp3, EaseLinear, {end.x, end.y, end.z}});
    PlaySE("ef064", 100, 0.0);
    PlaySE("ef063", 100, 0.0);
}

bool CSpFire::Update(double dt) { return UpdateFireBall(*this, dt); }

// ---- CSpecialFire ----

CSpecialFire::CSpecialFire(D3DXVECTOR3 position, float scale, float angle)
    : position(position), scale(scale), angle(angle) {
    using namespace fire_barrage_detail;
    guide = std::make_unique<CBillboard>(1.0, quad(position, 100.0f, 100.0f, 0xFFFFFFFFu), 5);
    static_cast<void>(resources.AddTexture("explo_16"));  // kept loaded for the blasts; they load it again if not
    PlaySE("ef147", 100, 0.0);
    PlaySE("ef148", 100, 0.0);
}

CSpecialFire::~CSpecialFire() {
    // The fade hangs on destruction, not on the 3.2 s mark, so removing the barrage early starts
    // it as well.
    guide.reset();
    static_cast<void>(CFieldFade::Create(1.0, 1.0f, 0.0));  // left to the table
}

bool CSpecialFire::Update(double dt) {
    using namespace fire_barrage_detail;
    if (!guide) return false;
    // While the layer is inactive the step is 0, and the guide and the tick counts below get that
    // instead of dt.
    const double s = (layer_mask & ActiveLayerMask()) ? dt : 0.0;
    const double t = elapsed;
    // The guide is made with a life of 1 s but the barrage lasts 3.2 s, so the result must not be
    // used to end the effect.
    static_cast<void>(AdvanceGuide(*guide, s));  // only its rectangle matters
    // Counting ticks keeps the rate independent of the frame rate: a step of 0.045 s covers three
    // ticks and launches three streaks, about 106 over the whole 1.6 s.
    if (t < 1.6)
        for (int n = TicksCrossed(t, s, 0.015); n > 0; --n) {
            const D3DXVECTOR3 from(position.x + (-30.0f + 60.0f * r()), position.y, position.z);
            new CSpFire(from, 4.0f, angle, 0.8, 30.0f);  // left to the table
        }
    // Blasts begin at 0.8 s, which is the flight time of a streak, so the first ones go off as the
    // first streaks arrive. Change the two together.
    if (t >= 0.8 && t < 2.0)
        for (int n = TicksCrossed(t, s, 0.05); n > 0; --n) {
            // Each random draw goes into its own local because C++ does not fix the order in which
            // function arguments are evaluated; drawing inside one call could change the sequence
            // between compilers.
            const double d1 = 0.5 + 0.2 * EffectRandom();
            const float s1 = (0.2f + 0.2f * r()) * 30.0f;
            const float h1 = (0.4f + 0.4f * r()) * 30.0f;
            const float a = r() * kTwoPi;
            // A plain random radius crowds the blasts towards the centre, unlike the square root
            // used for the sheets below.
            const float q = r() * 30.0f;
            const D3DXVECTOR3 blast(position.x + q * std::cos(a), position.y, position.z + q * std::sin(a) + 9.0f);
            static_cast<void>(SpawnFireBlast(blast, (blasts & 1) != 0, d1, s1, h1, 0));  // always true
            const double d2 = 0.6 + 0.1 * EffectRandom();
            const float b = r() * kTwoPi;
            // The square root spreads the sheets evenly over the disc: a draw of 0.25 gives radius
            // 18, and that half radius encloses a quarter of the area.
            const float q2 = std::sqrt(r()) * 36.0f;
            const D3DXVECTOR3 sheet(position.x + q2 * std::cos(b), position.y, position.z + q2 * std::sin(b) + 9.0f);
            static_cast<void>(SpawnExplosionSprite(sheet, d2, (0.2f + 0.2f * r()) * 30.0f, 0, 0.0));  // idem
            ++blasts;
            PlaySE((next() & 1u) == 0 ? "ef061" : "ef803", 100, 0.0);
        }
    if (Crossed(t, s, 2.0)) PlaySE("ef077b", 100, 0.0);
    return t < 3.2;
}

// Reports the whole 100 × 100 guide, and adds nothing if the guide or the list is null.
void CSpecialFire::GetScreenRects(std::vector<EffectScreenRect>* rects) {
    if (guide && rects) rects->push_back(WholeRect(*guide));
}

// Takes x and y from the camera at this moment and just z and the scale from the record, so the
// barrage does not follow a camera that moves later.
CSpecialFire* CreateSpecialFire(const EffectParam& record) {
    const D3DXVECTOR3& look_at = dunvel::graphic_services::d3d().at;
    return new CSpecialFire(D3DXVECTOR3(look_at.x, look_at.y - 6.0f, record.position.z - 1.0f),
                            record.scale.x / 10.0f, -0.4712389f);
}

// ---- the blasts ----

bool SpawnExplosionSprite(const D3DXVECTOR3& position, double life, float size, uint8_t depth_test,
                          double start_elapsed) {
    using namespace fire_barrage_detail;
    for (int i = 0; i < 2; ++i) {
        auto* sheet = new CBBSprite(life, quad(position, size, size, 0xA0FFFFFFu), i == 0 ? 2 : 5);
        sheet->sheet.loop_mode = 2;
        // The period is tied to the sprite's life, so the 16 cells stretch with it and a longer
        // life slows the animation.
        sheet->sheet.period = life;
        sheet->sheet.cell_width = 0.25f;
        sheet->sheet.cell_height = 0.25f;
        sheet->sheet.columns = 4;
        sheet->sheet.frame_count = 16;
        sheet->sheet.first_frame = 0;
        sheet->sheet.ease = EaseLinear;
        const float in = i == 0 ? 0.2f : 0.0f;
        const float out = i == 0 ? 0.7f : 0.5f;
        // Finish the sheet before this call and go on through the returned pointer, which is null
        // when the piece is refused.
        if (CBillboard* taken = AddPiece(sheet, "explo_16", {{kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}},
                                         depth_test != 0))
            taken->elapsed = start_elapsed;
    }
    return true;
}

bool SpawnFireBlast(const D3DXVECTOR3& position, bool big, double life, float size, float height,
                    uint8_t depth_test) {
    using namespace fire_barrage_detail;
    const bool z = depth_test != 0;
    // Starts flat and 2 × size wide; the half-size track takes it to full height and zero width,
    // so the pillar shoots up while it thins.
    BillboardParam pillar = quad(position, 2.0f * size, 0.0f, 0x64C86432u);
    pillar.anchor = D3DXVECTOR2(0.0f, 1.0f);
    static_cast<void>(AddPiece(new CBillboard(life, pillar, 5), "ball_05",
                               {{kTrackHalfSize, TrackLerp2, EaseRoot4, {0.0f, height}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                               z));
    // Lives twice as long as the pillar, so the glow outlasts it. The depth setting is written
    // afterwards because the maker does not take it.
    if (CPrimitive* flash = CreatePrimitive("circle_02", position, 2.0 * life, 1.7f * size, 0xFFC89664u, 5))
        flash->z_enable = depth_test;
    // The big form returns from this branch, so the sparks and the ring below belong to the small
    // one. With size 6 and height 12 each spray has stones of base size 0.6, spread 6 and lift 30.
    if (big) {
        for (int i = 0; i < 2; ++i)
            static_cast<void>(SpawnDebrisParticles("stone_01", position, 0.1f * size, size, 2.5f * height,
                                                   0xFFC86432u, 2, 8, depth_test, 0.0));
        new CExplode(position, 3.0f * size, false, 0xC85032u, -1, z, 1.0, 0.6f * size, 1.3f * size);  // left to the table
        return true;
    }
    // Scales the spark speeds so that height 18 counts as 1; the barrage's heights of 12 to 24
    // give about 0.67 to 1.33.
    const float h = height / 18.0f;
    for (int i = 0; i < 8; ++i) {
        const float spark = (0.1f + 0.4f * r()) * size;
        // The remainder is 0 to 114, so alpha runs from 140 to 254 and fits the top byte.
        const D3DCOLOR colour = (((next() % 115u) + 140u) << 24) | 0xC86432u;
        const double spark_life = 0.8 + 0.4 * EffectRandom();
        const float a1 = angle();
        const D3DXVECTOR3 d = SphericalDirection(a1, angle());
        // The sideways speed is k × m, while upwards the rise dominates: at h = 1 it is at least
        // 20 against at most 5 from k × d.y, so a spark aimed downwards still leaves upwards.
        const float k = 5.0f - 4.0f * r();
        const float m = (1.0f + r()) * h;
        const float rise = (20.0f + 20.0f * r()) * h;
        static_cast<void>(AddPiece(new CBillboard(spark_life, quad(position, spark, spark, colour), 5), "ball_02",
                                   {{kTrackPosition, TrackBallistic3, EaseLinear, {k * m * d.x, rise + k * d.y, k * m * d.z},
                                     {0.0f, -30.0f, 0.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   z));
    }
    if (CPrimitive* ring = CreatePrimitive("circle_10", position, 0.7, 2.2f * size, 0x64C89664u, 5))
        ring->z_enable = depth_test;
    return true;
}

bool SpawnDebrisParticles(const char* texture, const D3DXVECTOR3& position, float size_base, float spread,
                          float lift, D3DCOLOR colour, int32_t pass, int32_t count, uint8_t depth_test, double delay) {
    using namespace fire_barrage_detail;
    for (int i = 0; i < count; ++i) {
        const float a1 = angle();
        const D3DXVECTOR3 d = SphericalDirection(a1, angle());
        // Between 0.2 and 1 × spread, so no stone starts at the very centre. The same value scales
        // the sideways speed below, which makes the outer stones the faster ones.
        const float e = spread - 0.8f * spread * r();
        const D3DXVECTOR3 point = position + e * d;
        const float size = 0.3f * size_base + 1.2f * size_base * r();
        const float rotation = r() * kTwoPi;
        // Without the limit an alpha of 255 × 1.3 = 331 would lose its high bit in the shift and
        // come out as 75, a faint stone instead of a solid one.
        const float alpha = std::min(255.0f, static_cast<float>(colour >> 24) * (0.7f + 0.6f * r()));
        const D3DCOLOR tint = (static_cast<D3DCOLOR>(alpha) << 24) | (colour & 0x00FFFFFFu);
        const double life = 0.8 + 0.4 * EffectRandom();
        // The upward speed and the downward pull both grow with lift, so a larger lift gives
        // higher arcs of about the same duration.
        const float k1 = 1.0f + r();
        const float k2 = 1.0f + r();
        static_cast<void>(AddPiece(new CBillboard(life, quad(point, size, size, tint, rotation), pass), texture,
                                   {{kTrackPosition, TrackBallistic3, EaseLinear,
                                     {k1 * e * d.x, k2 * lift + e * d.y, k1 * e * d.z}, {0.0f, -2.0f * lift, 0.0f}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.7f}}},
                                   depth_test != 0, delay));
    }
    return true;
}

}  // namespace efEffect
