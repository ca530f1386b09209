/*
 * Spawns short-lived pieces for a paper figure, a musical note and a swirl of tubes, sparks and
 * rings. Each spawner works out sizes and colours from the scale and hands its pieces over with
 * tracks that animate them, so nothing is updated from here afterwards. Delays are given either as
 * an argument or by setting a piece's clock below zero. CreateHopCylinder and SpawnSprayBurst are
 * building blocks that SpawnBallSwirl combines.
 */
#include "effect/skills/paper_summon.h"

#include "effect/catalogue/effect_creators.h"
#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/skill_effect.h"
#include "effect/skills/afflictions.h"
#include "effect/skills/enchant.h"
#include "effect/skills/particles.h"
#include "effect/tracks.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace paper_summon_detail {

constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

float u() { return RandomUnit(); }

// Width and height are given apart so that a piece can start at zero size; uv must point to four
// floats.
BillboardParam quad(const D3DXVECTOR3& p, float w, float h, D3DCOLOR colour, float rotation = 0.0f,
                    const float* uv = kWholeUV) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, h), colour, uv, rotation);
    return param;
}

}  // namespace paper_summon_detail

// Works on p, which reaches 1 at x 0.6 and is held there. x must not be negative, since the square
// root would then give NaN.
float EaseOvershoot3(double x) {
    const double p = std::min(1.0, x * 1.6666666666666667);
    // The rise is steep at first: x 0.075 gives p 0.125 and already 1.5. At p 0.5 both branches
    // give 3, so the curve has no jump.
    if (p < 0.5) return static_cast<float>(3.0 * std::sqrt(2.0 * p));
    const double q = 2.0 * p - 1.0;
    // q runs from 0 to 1 over the fall: x 0.45 gives p 0.75, q 0.5 and the result 2.5.
    return static_cast<float>(3.0 - 2.0 * q * q);
}

void SpawnPaperSummon(const D3DXVECTOR3& position, float scale) {
    using namespace paper_summon_detail;
    const float s = scale;
    auto* figure = new CPrimitive(quad(position, 0.0f, 0.0f, 0xFFFFFFFFu), 2, true, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 1.0);
    // Upright, turning about the vertical towards the camera.
    figure->camera_facing = 1;
    // The end point is only s above the start; the easing value of 3 carries the figure past it to
    // 3 s at 0.3 s, and it is back at s by 0.6 s. The fade has no rising part and begins in the
    // last tenth of the life.
    static_cast<void>(AddPiece(figure, "shikigami",
                               {{kTrackPosition, TrackLerp3, EaseOvershoot3, {position.x, position.y + s, position.z}},
                                {kTrackHalfSize, TrackPopSquash2, EaseLinear, {0.5f * s, 0.5f * s}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.9f}}},
                               true));  // the batcher owns it
    auto* dark = new CCombo(position, 0x643232C8u, 0x783232C8u, 0, 5, s);  // the table owns both
    // The same 0.7 appears in both clocks, the fountain and the two sounds, and all must change
    // together to stay in step. It falls just after the figure has settled.
    dark->elapsed = -0.7;
    auto* light = new CCombo(position, 0x32FFFFFFu, 0x3CFFFFFFu, 1, 2, s);
    light->elapsed = -0.7;
    SpawnBallFountain(position, 0xC83232C8u, s, 5, 0.7);
    PlaySE("ef082", 100, 0.7);
    PlaySE("ef109", 100, 0.7);
}

// Writes four floats, so out must have room for them.
void MusicalNoteCell(int32_t index, float* out) {
    // The sheet holds sixteen cells; an index off it shows the nearest end.
    const int32_t i = std::clamp(index, 0, 15);
    // The low two bits choose the column and the rest the row: index 6 is column 2, row 1, which
    // gives 0.5, 0.25, 0.75, 0.5.
    const float c = 0.25f * static_cast<float>(i & 3);
    const float w = 0.25f * static_cast<float>(i >> 2);
    out[0] = c;
    out[1] = w;
    out[2] = c + 0.25f;
    out[3] = w + 0.25f;
}

void SpawnMusicalNote(const D3DXVECTOR3& position, int32_t index, float scale) {
    using namespace paper_summon_detail;
    const float s = scale;
    // The bob is up to one scale either way, so a note may move down as well as up.
    const float v = (2.0f * u() - 1.0f) * s;
    const float n = (u() * 0.2f + 0.8f) * s;
    // Built on n and not on s, so the pulse target is 1.1 to 1.5 times the note's own size and
    // always larger than its start.
    const float m = (u() * 0.4f + 1.1f) * n;
    // A tilt of at most a tenth of a half turn to either side.
    const float r = u() * 0.62831855f - 0.31415927f;
    float cell[4];
    MusicalNoteCell(index, cell);
    static_cast<void>(AddPiece(new CBillboard(0.8, quad(position, n, n, 0xFFFFFFFFu, r, cell), 2), "musical01",
                               {{kTrackPosition, TrackLerp3, EaseAbsSin1, {position.x, position.y + v, position.z}},
                                {kTrackHalfSize, TrackLerp2, EaseAbsSin2, {m, m}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}}},
                               true));  // the batcher owns it
}

CEffectModel* CreateHopCylinder(const D3DXVECTOR3& position, D3DCOLOR colour, float radius, float height,
                                float first_ring_radius, int32_t pass, double lifetime, double start_delay) {
    ModelParam param;
    param.position = position;
    // The tube starts at zero scale and grows only through its scale track. If the mesh fails no
    // track is set, so it stays at zero with its clock unshifted, and the caller still gets the
    // pointer.
    param.scale = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    param.rotation = 0.0f;
    param.colour_a = param.colour_b = colour;
    param.uv[0] = 0.0f;
    param.uv[1] = 0.0f;
    param.uv[2] = 4.0f;
    param.uv[3] = 1.0f;
    auto* tube = new CEffectModel(lifetime, param, pass);  // registered by its constructor
    if (tube->model.CreateCylinder(12, first_ring_radius, 1.0f)) {
        TakeModelTexture(tube, "effect01");
        // Clear at the first ring, the colour at the other.
        tube->param.colour_a = colour & 0x00FFFFFFu;
        SetTrack(tube->scale_track, {kTrackPosition, TrackHop3, EaseLinear, {radius, height, radius}});
        SetTrack(tube->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.1f}, {0.9f}});
        tube->cull = pass == 2 ? 0 : 1;
        tube->elapsed = -start_delay;
    }
    return tube;
}

void SpawnSprayBurst(const char* texture, const D3DXVECTOR3& position, float size, float radius, float rise,
                     D3DCOLOR colour, int32_t pass, int32_t count, bool depth_test, double start_delay) {
    EffectParam record;
    record.position = position;
    record.scale = D3DXVECTOR3(size, size, size);
    record.start = -start_delay;
    EffectCreatorArgs args;
    args.name = texture;
    args.values[0] = size;
    args.values[1] = radius;
    args.values[2] = rise;
    args.colours[0] = colour;
    args.ints[0] = pass;
    args.ints[1] = count;
    args.ints[2] = depth_test ? 1 : 0;
    static_cast<void>(CreateEffectBy(EffectCreator::SpawnSprayBurst, record, args));  // a spawner answers nothing
}

void SpawnBallSwirl(const D3DXVECTOR3& position, float scale, double start_delay) {
    using namespace paper_summon_detail;
    const float s = scale;
    struct Tube {
        D3DCOLOR colour;
        int32_t pass;
        float radius, height, first_ring;
    };
    // Two shapes, each made twice: a solid blue one in pass 2 and a faint white one in pass 5. The
    // sizes of each pair must match for the two to coincide. At s 2 the tall tube has radius 1.6
    // and height 16, the low one radius 2 and height 8.
    const Tube tubes[] = {{0xFF5AC8FFu, 2, 0.8f * s, 8.0f * s, 1.0f},
                          {0xFF5AC8FFu, 2, s, 4.0f * s, 2.0f},
                          {0x40FFFFFFu, 5, 0.8f * s, 8.0f * s, 1.0f},
                          {0x40FFFFFFu, 5, s, 4.0f * s, 2.0f}};
    for (const Tube& t : tubes)
        static_cast<void>(CreateHopCylinder(position, t.colour, t.radius, t.height, t.first_ring, t.pass, 0.5,
                                            start_delay));  // the table owns it
    SpawnSprayBurst("ball_03", position, 0.2f * s, 1.2f * s, 8.0f * s, 0x6487CDEBu, 5, 12, false, start_delay);
    // Lifted slightly so that the flat rings do not lie exactly at the height of the position.
    const D3DXVECTOR3 ring_at = position + D3DXVECTOR3(0.0f, 0.1f, 0.0f);
    for (int i = 0; i < 6; ++i) {
        // One random factor sets both sizes, so each ring grows fourfold whatever its size.
        const float g = (u() * 0.4f + 0.8f) * s;
        CPrimitive* ring =
            SpawnWindRing(ring_at, i % 2 == 0 ? 0xA0FFFFFFu : 0xA087CDEBu, 5, 0.6, 0.5f * g, 2.0f * g);
        // SpawnWindRing takes no delay and can answer null, so the clock is set back here. With a
        // start_delay of 0.5 the first ring appears at 0.75 s and the last at 1.15 s.
        if (ring) ring->elapsed = -(0.25 + 0.08 * i + start_delay);
    }
}

}  // namespace efEffect
