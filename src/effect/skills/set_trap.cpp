/*
 * Lays a lasting web mark on the floor and makes the short ring and web bursts that go with it.
 * The mark owns its pieces: Update moves their clocks and tracks itself, and Draw draws them with
 * its own blend for the dark disc. It stays until SetParam3 starts the fade, after which Update
 * counts the fade time and reports the end. The bursts, like the mark's own bright flashes, are
 * handed over when made and run by themselves.
 */
#include "effect/skills/set_trap.h"

#include "effect/easing.h"
#include "effect/effect_int.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/effect_step.h"
#include "effect/skills/particles.h"
#include "effect/skills/rock_thrust.h"
#include "effect/skills/spawners.h"
#include "effect/tracks.h"

#include "engine/render_state.h"
#include "engine/xorshift.h"

#include <algorithm>
#include <cmath>

namespace efEffect {
namespace set_trap_detail {

constexpr float kTwoPi = 6.2831855f;
constexpr float kWholeUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
const D3DXVECTOR3 kUp(0.0f, 1.0f, 0.0f);
// The disc's pass: it darkens what lies under it.
constexpr int32_t kDarkPass = 6;
// The ring fountain makes a ring every 0.1 s of its duration, at most these.
constexpr int32_t kMostRings = 256;

BillboardParam quad(const D3DXVECTOR3& p, float w, D3DCOLOR colour, float rotation = 0.0f) {
    BillboardParam param;
    SetBillboardParam(&param, p, D3DXVECTOR2(w, w), colour, kWholeUV, rotation);
    return param;
}

PieceTrack fade(float in, float out) { return {kTrackAlpha, TrackFadeInOut, EaseLinear, {in}, {out}}; }


// A flat web or ring that flashes up and fades (fade-in until 0.4, out
// from 0.6), `delay` seconds late.
void flash(const D3DXVECTOR3& position, const char* texture, float size, double lifetime, double delay) {
    static_cast<void>(AddPiece(new CPrimitive(quad(position, size, 0xC86464C8u), 5, false, kUp, lifetime), texture,
                               {fade(0.4f, 0.6f)}, true, delay));  // the batcher owns it
}

}  // namespace set_trap_detail

CSetTrap::CSetTrap(const D3DXVECTOR3& position, float size) : CSkillEffect(5) {
    using namespace set_trap_detail;
    struct Lasting {
        int32_t pass;
        D3DCOLOR colour;
        const char* texture;
        float size;
    };
    // The order is also the drawing order: the dark disc comes first, so that it does not darken
    // the web and ring.
    const Lasting lasting[] = {{kDarkPass, disc_colour, "circle_02", size},
                               {5, mark_colour, "s_spiderweb", 0.8f * size},
                               {5, mark_colour, "circle_17", 1.2f * size}};
    pieces.reserve(3);
    for (const Lasting& l : lasting) {
        auto* piece = new CPrimitive(quad(position, 0.0f, l.colour), l.pass, false, kUp, 2.0);
        static_cast<void>(LoadEffectTexture(&piece->texture, l.texture));  // untextured when missing
        // The pieces are made with zero size and grow to l.size. The easing is full at 0.15 of the
        // 2 s lifetime, so growth ends at 0.3 s.
        SetTrack(piece->tracks[kTrackHalfSize], {kTrackHalfSize, TrackLerp2, EaseSqrtQuick, {l.size, l.size}});
        pieces.push_back(piece);
    }
    // Delayed by 1 s to appear together with the last sound below. With a lifetime of 1 s they are
    // brightest from 1.4 to 1.6 s.
    flash(position, "s_spiderweb", 0.8f * size, 1.0, 1.0);
    flash(position, "circle_17", 1.2f * size, 1.0, 1.0);
    PlaySE("ef109b", 100, 0.0);
    PlaySE("ef075", 100, 0.0);
    PlaySE("ef107", 100, 1.0);
}

CSetTrap::~CSetTrap() {
    // The vector holds plain pointers and no batcher has these pieces, so they must be freed here.
    for (CPrimitive* piece : pieces) delete piece;
}

void CSetTrap::SetParam3(uint32_t value) {
    // A positive fade_duration is itself the sign that the fade runs. fade_elapsed is not reset,
    // so a repeated 0 does not restart it.
    if (value == 0) fade_duration = 0.5;
}

bool CSetTrap::Update(double dt) {
    using namespace set_trap_detail;
    // While none of the effect's layers is active the step is 0, which halts growth and fade
    // together without ending the mark.
    const double s = (layer_mask & ActiveLayerMask()) ? dt : 0.0;
    const bool fading = fade_duration > 0.0;
    // Held at the duration, so f below cannot go negative before the cast to unsigned.
    if (fading) fade_elapsed = std::min(fade_duration, fade_elapsed + s);
    for (CPrimitive* piece : pieces) {
        if (!piece) continue;
        if (fading) {
            // Computed from the base colour each frame, not from the last faded one, so the fade
            // stays linear: 0.125 s into 0.5 s gives f = 0.75, and the web's alpha of 200 becomes
            // 150.
            const double f = 1.0 - fade_elapsed / fade_duration;
            const D3DCOLOR base = piece->pass == kDarkPass ? disc_colour : mark_colour;
            const auto alpha = static_cast<uint32_t>(static_cast<double>(base >> 24) * f);
            // The piece holds its colour twice and its alpha once more as a fraction; all are
            // written so that they agree before the piece's Update.
            piece->param.colour = piece->colour = WithAlpha(base, alpha);
            piece->start_alpha = static_cast<float>(alpha) / 255.0f;
        }
        piece->elapsed += s;
        // Past its lifetime a piece stays, frozen at its last track values.
        static_cast<void>(piece->Update(s));
    }
    // Without a fade this stays true for good, so the mark has no time limit of its own.
    return !(fading && fade_elapsed >= fade_duration);
}

bool CSetTrap::Draw() {
    using namespace set_trap_detail;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const dunvel::graphic::world_transform_guard world(identity);
    for (CPrimitive* piece : pieces) {
        if (!piece) continue;
        if (piece->pass == kDarkPass) {
            // Source times zero plus destination times (1 - source): a black texel leaves the
            // floor as it is, a white one turns it black, and 0.25 keeps three quarters. The
            // guards end with this branch, so the web and ring do not inherit the blend.
            const dunvel::graphic::render_state_guard source(D3DRS_SRCBLEND, D3DBLEND_ZERO);
            const dunvel::graphic::render_state_guard destination(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
            static_cast<void>(piece->Draw());  // a piece behind the camera draws nothing
        } else {
            static_cast<void>(piece->Draw());
        }
    }
    return true;
}

void SpawnRingFountain(const D3DXVECTOR3& position, float size, double duration) {
    using namespace set_trap_detail;
    // Every ring is a live piece: a duration from data beyond any row is held.
    const int rings = RecordCount("SpawnRingFountain", "rings", duration / 0.1, kMostRings);
    for (int i = 0; i < rings; ++i) {
        if (CPrimitive* ring = SpawnWindRing(position, 0xA06464C8u, 5, 0.8, 0.1f * size, 1.2f * size))
            ring->elapsed = -0.1 * i;
    }
    for (int i = 0; i < 20; ++i) {
        const float g = 0.1f + 0.4f * RandomUnit();
        const uint32_t alpha = 140u + dunvel::xor128_global().next() % 115u;
        const double lifetime = 0.6 + 0.3 * EffectRandom();
        CBillboard* glow = AddPiece(new CBillboard(lifetime, quad(position, g, WithAlpha(0x6464C8u, alpha)), 5),
                                    "ball_03", {}, true);
        if (!glow) continue;
        // Drawn into named values first, since C++ does not fix the order in which arguments are
        // evaluated.
        const float e = kTwoPi * RandomUnitBelowOne();
        const float z = kTwoPi * RandomUnitBelowOne();
        const D3DXVECTOR3 d = DirectionFromAngles(z, e);
        const float r = 5.0f - 4.0f * RandomUnit();
        const float k = (1.0f + RandomUnit()) * size / 8.0f;
        // At size 8 this lies between 15 and 30 and doubles with the size, while the downward pull
        // of 30 stays the same.
        const float rise = (15.0f + 15.0f * RandomUnit()) * size / 8.0f;
        SetTrack(glow->tracks[kTrackPosition], {kTrackPosition, TrackBallistic3, EaseLinear,
                                                {r * d.x * k, rise + r * d.y, r * d.z * k}, {0.0f, -30.0f, 0.0f}});
        SetTrack(glow->tracks[kTrackAlpha], fade(0.0f, 0.7f));
    }
    PlaySE("ef600", 100, 0.0);
}

void SpawnWebBurst(const D3DXVECTOR3& position, float scale) {
    using namespace set_trap_detail;
    const float s = scale;
    flash(position, "s_spiderweb", 0.8f * s, 1.2, 0.0);
    flash(position, "circle_17", 1.2f * s, 1.2, 0.0);
    // The webs start 0 to 0.5 s late and live 0.6 s, so the last ends at 1.1 s, inside the
    // flashes' 1.2 s. The random turn keeps them from lying exactly over each other.
    for (int i = 0; i < 6; ++i) {
        const float r = kTwoPi * RandomUnitBelowOne();
        static_cast<void>(AddPiece(new CPrimitive(quad(position, 0.0f, 0x646464C8u, r), 5, false, kUp, 0.6),
                                   "s_spiderweb",
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {1.5f * s, 1.5f * s}}, fade(0.0f, 0.6f)},
                                   true, 0.1 * i));  // the batcher owns it
    }
    for (const char* name : {"ef107", "ef075b", "ef098", "ef103"}) PlaySE(name, 100, 0.0);
}

}  // namespace efEffect
