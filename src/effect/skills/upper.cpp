/*
 * Emits a rising column as a stream of short-lived pieces: CUpper::Update turns elapsed time into
 * ticks, and each tick adds a cylinder shell or a streak that then runs on its own tracks. The
 * streak count, not a clock, ends the effect. Both kinds of piece take their colour through
 * Cycled, which may advance indices shared by the whole process. The free functions are presets
 * that create columns and leave them to the effect table.
 */
#include "effect/skills/upper.h"

#include "effect/easing.h"
#include "effect/effect_sound.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace upper_detail {

constexpr float kTwoPi = 6.2831855f;
// RGB only: the top byte is zero so that Cycled can combine an entry with the caller's alpha.
constexpr D3DCOLOR kCycle[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u, 0x5FBEFFu, 0x3232C8u, 0x643296u};

}  // namespace upper_detail

UpperCycle& GetUpperCycle() {
    // Returned by reference because Cycled advances the index in place; the position in the cycle
    // therefore carries over from one column effect to the next.
    static UpperCycle cycle;
    return cycle;
}

// The second remainder brings negative indices into range: -1 gives -1, then 6, the last colour.
D3DCOLOR UpperCycleColour(int index) { return upper_detail::kCycle[((index % 7) + 7) % 7]; }

CUpper::CUpper(const D3DXVECTOR3& position, D3DCOLOR colour, float height_scale, bool play_sounds, int32_t piece_pass,
               float size)
    : position(position),
      size(size),
      colour(colour),
      height_scale(height_scale == 0.0f ? 1.0f : height_scale),
      piece_pass(piece_pass) {
    if (!play_sounds) return;
    for (const char* name : {"ef064", "ef109", "ef802"}) PlaySE(name, 100, 0.0);
}

void CUpper::SetPosition(const float* xyz) { position = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]); }

// Black in pass 5 takes the cycle's next colour, keeping its own alpha.
D3DCOLOR CUpper::Cycled(int& index) const {
    // A colour that is returned unchanged does not advance the index. The dark columns of the
    // waves use pass 2, so they stay black.
    if (piece_pass != 5 || (colour & 0x00FFFFFFu) != 0) return colour;
    const D3DCOLOR c = (colour & 0xFF000000u) | UpperCycleColour(index);
    index = (index + 1) % 7;
    return c;
}

void CUpper::Column() {
    const float a = upper_detail::kTwoPi * RandomUnit();
    D3DCOLOR c = Cycled(GetUpperCycle().column);
    // For example an alpha of 0xC8 (200) becomes 160, or 0xA0. This comes after Cycled, so cycled
    // colours are dimmed as well.
    const auto alpha = static_cast<uint32_t>(static_cast<double>(c >> 24) * 0.8);
    c = (alpha << 24) | (c & 0x00FFFFFFu);
    ModelParam param{};
    param.position = position;
    param.scale = D3DXVECTOR3(0.7f * size, 4.0f * size * height_scale, 0.7f * size);
    param.rotation = a;
    param.colour_a = param.colour_b = c;
    param.uv[2] = 3.0f;
    param.uv[3] = 1.0f;
    CEffectModel* column = AddModelPiece(0.3, param, piece_pass, "effect09",
                                         [](C3DModel& m) { return m.CreateCylinder(12, 1.5f, 1.0f); });
    if (!column) return;
    // Transparent at the top ring: the shell fades upwards.
    column->param.colour_a &= 0x00FFFFFFu;
    // The piece holds this colour in its param and in a member of its own, so both are cleared.
    column->colour_a &= 0x00FFFFFFu;
    column->cull = 0;
    SetTrack(column->scale_track, {kTrackPosition, TrackLerp3, EaseLinear, {size, 0.0f, size}});
    // The turn is 9 degrees from a random starting angle, so shells that overlap do not line up.
    SetTrack(column->rotation_track, {kTrackRotation, TrackLerp1, EaseLinear, {a + 0.15707964f}});
    SetTrack(column->alpha_track, {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.6f}});
}

void CUpper::Streak() {
    const float s = (0.4f + 0.4f * RandomUnit()) * size;
    const float r = 0.3f + 0.7f * RandomUnit();
    const float b = upper_detail::kTwoPi * RandomUnitBelowOne();
    const D3DXVECTOR3 from = position + D3DXVECTOR3(std::cos(b) * r * size, 0.0f, std::sin(b) * r * size);
    const D3DCOLOR c = Cycled(GetUpperCycle().streak);
    BillboardParam param;
    const float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    SetBillboardParam(&param, from, D3DXVECTOR2(0.6f * s, 2.0f * s), c, uv, 0.0f);
    auto* quad = new CPrimitive(param, piece_pass, false, D3DXVECTOR3(0.0f, 1.0f, 0.0f), 0.3);
    // Added without tracks; they are set below once the piece is known to have been accepted.
    auto* streak = static_cast<CPrimitive*>(AddPiece(quad, "ball_02", {}, true));
    if (!streak) return;
    const float rise = (1.0f + 0.5f * RandomUnit()) * size * height_scale;
    const float reach = 1.25f * r * size;
    const D3DXVECTOR3 out = position + D3DXVECTOR3(std::cos(b) * reach, rise, std::sin(b) * reach);
    // The target lies three times as far from the start as out does. With r and size 1, a streak
    // starts at radius 1, passes 1.25 and heads for 1.75, and a rise of 1 becomes 3.
    const D3DXVECTOR3 target = out + 2.0f * (out - from);
    SetTrack(streak->tracks[kTrackPosition], {kTrackPosition, TrackLerp3, EaseLinear, {target.x, target.y, target.z}});
    SetTrack(streak->tracks[kTrackAlpha], {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.8f}});
    D3DXVECTOR3 way = target - from;
    // A streak that does not move (size 0) keeps its upright axis.
    if (D3DXVec3Length(&way) > 0.0f) D3DXVec3Normalize(&streak->axis, &way);
    streak->up_axis = 1;
    streak->camera_facing = 1;
}

bool CUpper::Update(double dt) {
    for (int n = TicksCrossed(elapsed, dt, 0.05); n > 0; --n) Column();
    // Sixty ticks of 0.005 s give the 0.3 s run. A frame of 0.1 s makes about 2 shells and 20
    // streaks; the shells come first, so the last frame still gets its own before the early
    // return.
    for (int n = TicksCrossed(elapsed, dt, 0.005); n > 0; --n) {
        Streak();
        // Counts attempts: a streak whose piece was refused still counts, so the effect ends even
        // when no piece can be added.
        if (++particle_count >= kStreakLimit) return false;
    }
    return true;
}

namespace upper_detail {

void waves(const D3DXVECTOR3& position, float size, D3DCOLOR colour, float height_scale) {
    for (int i = 0; i < 3; ++i) {
        for (const D3DCOLOR c : {0xC8000000u, colour}) {
            auto* column = new CUpper(position, c, height_scale, false, 2, size);
            // The delays are 0, 0.3 and 0.6 s. A column emits for 0.3 s, so each wave starts as
            // the one before stops emitting.
            column->elapsed = -0.3 * i;
        }
    }
}

}  // namespace upper_detail

void CreateUpperOrange(const D3DXVECTOR3& position, float size) {
    // The colour is not black, so pass 5 does not start the cycle here; the same holds for the red
    // and white presets.
    new CUpper(position, 0xC8C85032u, 1.0f, true, 5, size);  // left to the table
}
void CreateUpperRed(const D3DXVECTOR3& position, float size) {
    new CUpper(position, 0xC8C83232u, 1.0f, true, 5, size);  // left to the table
}
void CreateUpperWhite(const D3DXVECTOR3& position, float size) {
    new CUpper(position, 0xC8FFFFFFu, 1.0f, true, 5, size);  // left to the table
}

void SpawnUpperWavesOrange(const D3DXVECTOR3& position, float size) {
    upper_detail::waves(position, size, 0xC8C85032u, 1.0f);
    for (const char* name : {"ef026", "ef098"}) PlaySE(name, 100, 0.0);
}

void SpawnUpperWavesRed(const D3DXVECTOR3& position, float size) {
    // The height scale of 0.3 keeps these waves low: at size 1 a shell starts 1.2 high in scale,
    // against 4 for the orange ones.
    upper_detail::waves(position, size, 0xC8C83232u, 0.3f);
    for (const char* name : {"ef026", "ef098", "sb022", "sb023"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
