/*
 * Helpers shared by the skill effects: tests for which moments the last time step passed, and the
 * set-up of billboards and models. AddPiece writes texture, tracks and delay only to the billboard
 * that AddBillboard answers, and answers null when it gets none.
 */
#include "effect/skills/skill_effect.h"

#include "effect/effect_camera.h"
#include "effect/effect_resource.h"
#include "effect/vertex_mgr.h"

#include <cmath>

namespace efEffect {

CSkillEffect::CSkillEffect(int32_t pass, double start_delay, int mode) : CEffect(pass, 1, 1, -start_delay, mode) {}

// The step covers times after elapsed - dt up to and including elapsed, so back-to-back steps
// report a moment once.
bool Crossed(double elapsed, double dt, double t) { return elapsed >= t && elapsed - dt < t; }

// Counts several ticks in a long step: elapsed 0.35, dt 0.3 and period 0.1 give 3 - 0 = 3. The
// period must not be 0.
int TicksCrossed(double elapsed, double dt, double period) {
    return static_cast<int>(std::floor(elapsed / period) - std::floor((elapsed - dt) / period));
}

void SetTrack(BillboardTrack& track, const PieceTrack& from) {
    track.callback = from.callback;
    track.ease = from.ease;
    for (int i = 0; i < 4; ++i) {
        track.a[i] = from.a[i];
        track.b[i] = from.b[i];
    }
}

CBillboard* AddPiece(CBillboard* piece, const char* texture, std::initializer_list<PieceTrack> tracks,
                     bool depth_test, double delay) {
    CBillboard* taken = AddBillboard(piece);
    if (!taken) return nullptr;
    static_cast<void>(LoadEffectTexture(&taken->texture, texture));  // a missing texture draws untextured
    for (const PieceTrack& track : tracks) {
        if (track.index >= 0 && track.index < kTrackCount) SetTrack(taken->tracks[track.index], track);
    }
    taken->z_enable = depth_test ? 1 : 0;
    if (delay > 0.0) taken->elapsed = -delay;
    return taken;
}

void TakeModelTexture(CEffectModel* model, const char* texture) {
    static_cast<void>(LoadEffectTexture(&model->texture, texture));  // a missing texture draws untextured
}

void EndCameraUse() { GetEffectCameraAnim().ReleaseUser(); }

}  // namespace efEffect
