/*
 * Holds the timing tests and piece set-up that skill effects build their Update methods on. An
 * Update asks TicksCrossed how many spawns a frame owes and Reached whether the effect is over,
 * then hands new pieces to AddPiece. Both tests allow the same rounding slack, so a spawn and an
 * end that fall on one instant land in the same frame. AddPiece settles ownership first and
 * dresses the piece only once it is taken.
 */
#include "effect/skill_effect.h"

#include "device/d3d_helpers.h"
#include "device/d3d_object.h"
#include "effect/effect_camera.h"
#include "effect/effect_int.h"
#include "effect/effect_resource.h"
#include "effect/vertex_mgr.h"
#include "engine/log.h"
#include "engine/render_state.h"

#include <cmath>

namespace efEffect {

CSkillEffect::CSkillEffect(int32_t pass, double start_delay, int mode) : CEffect(pass, 1, 1, -start_delay, mode) {}

bool Crossed(double elapsed, double dt, double t) { return elapsed >= t && elapsed - dt < t; }

// elapsed - dt is not always the elapsed of the frame before to the last
// bit: without the slack a step lying on a frame's time could fall between
// two frames, each seeing it on the other's side, and its spawn be lost.
int TicksCrossed(double elapsed, double dt, double period) {
    // Written as a negated test so that a NaN period is turned away along with zero and negative
    // ones.
    if (!(period > 0.0)) return 0;
    // With period 0.1, elapsed 0.35 and dt 0.2 this is floor(3.5) - floor(1.5) = 2 ticks.
    const double ticks = std::floor(elapsed / period + kStepSlack) - std::floor((elapsed - dt) / period + kStepSlack);
    // The cut comes before the conversion to int, and the ticks above it are dropped, not carried
    // into the next frame.
    if (ticks > kMostTicks) {
        static bool told = false;
        if (!told) DebugPrintA("%s: %g ticks in one step, %d made", "TicksCrossed", ticks, kMostTicks);
        told = true;
        return kMostTicks;
    }
    return effect_int(ticks);
}

// The slack grows with t, so it is relative here, while TicksCrossed allows it in whole steps.
bool Reached(double elapsed, double t) { return elapsed + kStepSlack * t >= t; }

bool StepCrossed(double elapsed, double dt, double t) { return Reached(elapsed, t) && !Reached(elapsed - dt, t); }

void SetTrack(BillboardTrack& track, const PieceTrack& from) {
    track.callback = from.callback;
    track.ease = from.ease;
    for (int i = 0; i < 4; ++i) {
        track.a[i] = from.a[i];
        track.b[i] = from.b[i];
    }
}

PieceGateFunction& PieceGate() {
    static PieceGateFunction gate = nullptr;
    return gate;
}

CBillboard* AddPiece(CBillboard* piece, const char* texture, std::initializer_list<PieceTrack> tracks,
                     bool depth_test, double delay) {
    // The gate comes before the hand-over because the piece may still be deleted here; after
    // AddBillboard it is no longer this function's to free.
    if (piece && PieceGate() && !PieceGate()(piece)) {
        delete piece;
        return nullptr;
    }
    CBillboard* taken = AddBillboard(piece);
    if (!taken) return nullptr;
    static_cast<void>(LoadEffectTexture(&taken->texture, texture));  // a missing texture draws untextured
    for (const PieceTrack& track : tracks) {
        // A track whose index is out of range is skipped, which keeps the write inside the tracks
        // array.
        if (track.index >= 0 && track.index < kTrackCount) SetTrack(taken->tracks[track.index], track);
    }
    taken->z_enable = depth_test ? 1 : 0;
    // Without a positive delay the elapsed time is left as the piece has it.
    if (delay > 0.0) taken->elapsed = -delay;
    return taken;
}

void TakeModelTexture(CEffectModel* model, const char* texture) {
    static_cast<void>(LoadEffectTexture(&model->texture, texture));  // a missing texture draws untextured
}

void EndCameraUse() { GetEffectCameraAnim().ReleaseUser(); }

void DrawPlacedMeshAndGlow(D3DObject* mesh, CBillboard* glow, const D3DXMATRIX& world) {
    if (mesh) {
        mesh->world_transform = world;
        mesh->flags = (mesh->flags & ~1u) | 4u;
        // A step of 0 seconds carries the new matrix through without advancing time; it has to
        // come before Render.
        static_cast<void>(mesh->UpdateTransform(0.0));
        // The guard ends with this block, so lighting is back to its earlier state before the glow
        // draws.
        dunvel::graphic::render_state_guard lighting(D3DRS_LIGHTING, FALSE);
        static_cast<void>(mesh->Render());  // Render logs its own failure
    }
    if (glow) {
        const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
        D3DXVec3TransformCoord(&glow->position, &origin, &world);
        if (glow->pass == 0) {
            static_cast<void>(glow->Draw());
        } else {
            RenderStateGuard<D3DRS_ZENABLE> no_depth(FALSE);
            static_cast<void>(glow->Draw());
        }
    }
}

}  // namespace efEffect
