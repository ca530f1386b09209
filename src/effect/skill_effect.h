// What every skill, spell and hit effect shares: the base its classes derive
// from, the time-crossing tests their timelines are written with, and the
// way pieces (billboards and effect models) are handed over and set up.
//
// A skill effect takes its layer (2 while the layer-2 flag is set) and its
// volume percent from the moment it is made, and the frame step hands both
// on to whatever its Update creates, so pieces, sub-effects and sounds made
// there follow the effect.
//
// Main thread only.
#pragma once

#include "effect/billboard.h"
#include "effect/effect.h"
#include "effect/effect_model.h"

#include <cstdint>
#include <initializer_list>

class D3DObject;

namespace efEffect {

// The pass of an effect that draws nothing itself: its pieces carry passes
// of their own.
constexpr int32_t kPassNone = 16;

// Draw mask 1, registered in place (mode 1: the most recently freed slot,
// else appended), a positive start delay waited out before the first Update.
class CSkillEffect : public CEffect {
protected:
    explicit CSkillEffect(int32_t pass = kPassNone, double start_delay = 0.0, int mode = 1);
};

// True in the one frame in which elapsed first reaches t: elapsed >= t and
// elapsed - dt < t. The first run (elapsed 0, dt 0) never fires t = 0.
bool Crossed(double elapsed, double dt, double t);
// The rounding (in steps) a timeline allows, so that a step reached by
// summed frame times is counted in exactly one frame.
constexpr double kStepSlack = 1e-9;
// How many period-long ticks this frame crossed:
// floor(elapsed / period) - floor((elapsed - dt) / period), each allowing
// kStepSlack; 0 when dt is 0 or the period is not above 0. Most effects
// spawn a piece a tick, and a period from a record may be any tiny number:
// one frame crosses at most kMostTicks (the first cut is logged).
constexpr int kMostTicks = 1024;
int TicksCrossed(double elapsed, double dt, double period);
// Whether elapsed has reached t, with the same slack: an end that falls on a
// step ends in the frame that counted the step.
bool Reached(double elapsed, double t);
// True in the one frame in which elapsed first reaches t, with the slack of
// TicksCrossed and Reached, so a step on a frame's time is seen once.
bool StepCrossed(double elapsed, double dt, double t);

// One track of a piece: callback, easing, A and B (as many floats as the
// property has).
struct PieceTrack {
    int index;  // BillboardTrackIndex
    TrackCallback callback;
    EaseFunction ease;
    float a[4] = {};
    float b[4] = {};
};

void SetTrack(BillboardTrack& track, const PieceTrack& from);

// Stands in for a batcher that turns pieces away (tests): while set, a piece
// the gate answers false for is refused and deleted before it is handed over.
using PieceGateFunction = bool (*)(const CBillboard* piece);
PieceGateFunction& PieceGate();

// Hands the piece to its pass's batcher; only when taken does it get its
// texture, tracks, depth test and start delay (seconds, waited out as a
// negative elapsed). The piece, or null when it was refused (and deleted).
CBillboard* AddPiece(CBillboard* piece, const char* texture, std::initializer_list<PieceTrack> tracks,
                     bool depth_test, double delay = 0.0);

void TakeModelTexture(CEffectModel* model, const char* texture);

// Draws a shot placed by `world`: its mesh unlit, placed by the matrix alone
// (its frames follow), then its glow at the matrix's origin, over the scene
// unless the glow is in pass 0 (where a culled glow draws nothing). Either
// may be null.
void DrawPlacedMeshAndGlow(D3DObject* mesh, CBillboard* glow, const D3DXMATRIX& world);

// A model piece (registered by its constructor) whose mesh `build` makes;
// only when the mesh was built does it get its texture. The model, or null
// when the mesh failed: that model then runs out its lifetime untextured
// and untracked.
template <class Build>
CEffectModel* AddModelPiece(double lifetime, const ModelParam& param, int32_t pass, const char* texture,
                            Build&& build) {
    auto* model = new CEffectModel(lifetime, param, pass);
    if (!build(model->model)) return nullptr;
    TakeModelTexture(model, texture);
    return model;
}

// The effect's hold on the effect camera animation ends: the user count is
// lowered while above 0, and the last user empties the key lists.
void EndCameraUse();

}  // namespace efEffect
