/*
 * Builds lightning scenes from separate self-running pieces: bolts, ground flashes, thunder balls,
 * crushes and swirls. Each function works out its points, creates the pieces and returns; a late
 * start is set by giving a piece a negative elapsed time, so no pointer is kept afterwards. The
 * two grid functions pass the same fixed settings to SpawnThunderStrikes and differ in their
 * sounds. The element crush lays out its own points and shares just the bolt helper with it.
 */
#include "effect/skills/thunder_strikes.h"

#include "effect/easing.h"
#include "effect/effect_resource.h"
#include "effect/effect_sound.h"
#include "effect/lightning.h"
#include "effect/skills/crush.h"
#include "effect/skills/fire_storm.h"
#include "effect/skills/glaciation.h"
#include "effect/skills/makers.h"
#include "effect/skills/wind.h"

#include <algorithm>
#include <cstdlib>

namespace efEffect {
namespace thunder_strikes_detail {

// How often a bolt is jagged anew while it fades.
constexpr float kRejag = 0.03f;

// A bolt from `top` through `middle` to `foot` of the width, its ends drawn,
// `delay` seconds late; "thunder_04" when a texture is named.
void bolt(const D3DXVECTOR3& top, const D3DXVECTOR3& middle, const D3DXVECTOR3& foot, float width, double delay,
          const char* texture) {
    auto* volt = new ::CLightningVolt(top, middle, foot, width, 0.0f, 0, 1.0, kRejag);  // runs by itself
    volt->tapered = 1;
    // Time runs up from the negative value, so a delay of 0.3 leaves the bolt 0.3 s short of its
    // start.
    volt->elapsed = -delay;
    if (texture) static_cast<void>(LoadEffectTexture(&volt->texture, texture));  // missing: the bolt's own
}

}  // namespace thunder_strikes_detail

uint32_t ThunderFlashAlpha(int32_t n) {
    constexpr uint32_t kAlpha[7] = {0, 0xB4, 0x80, 0x60, 0x40, 0x30, 0x20};
    // The clamp keeps the index inside the table: n = 9 reads the last entry, 0x20, and a negative
    // n reads entry 0. That entry also lets n index the table without an offset.
    return kAlpha[std::clamp(n, 0, 6)];
}

void SpawnThunderStrikes(const D3DXVECTOR3& position, int32_t n, float size, bool blue, bool diamond,
                         float ball_factor, float spacing, bool centre_ball_only, double delay) {
    if (n < 1) return;
    const uint32_t alpha = ThunderFlashAlpha(n);
    // The RGB constants leave the top byte clear for the alpha: blue with n = 2 gives 0x806464C8.
    const D3DCOLOR flash = (blue ? 0x006464C8u : 0x00C86432u) | (alpha << 24);
    // The flash and the ball grow with the square of the size, the bolt widths only in proportion:
    // size 2 doubles the widths but makes the flash 20 instead of 5.
    const float area = size * size;
    const int bolts = 2 + (diamond ? 1 : 0);
    for (int32_t j = -(n - 1); j <= n - 1; ++j) {
        for (int32_t i = -(n - 1); i <= n - 1; ++i) {
            // n = 3 walks 25 points, of which the diamond keeps 13.
            if (diamond && std::abs(i) + std::abs(j) > n - 1) continue;
            const D3DXVECTOR3 foot(position.x + static_cast<float>(i) * spacing, position.y,
                                   position.z + static_cast<float>(j) * spacing);
            const D3DXVECTOR3 top = foot + D3DXVECTOR3(0.0f, 40.0f, 0.0f);
            const D3DXVECTOR3 middle = (foot + top) / 2.0f;
            for (int b = 0; b < bolts; ++b)
                thunder_strikes_detail::bolt(top, middle, foot, (b == 0 ? 1.0f : 0.5f) * 0.8f * size, delay, blue ? nullptr : "thunder_04");
            if (CBillboard* ring = CreateBillboard("circle_11", foot, 0.699999988, 5.0f * area, flash, 5))
                ring->elapsed = -delay;
            // The centre point lies in both the square and the diamond, so this option asks for
            // one ball at any n of 1 or more.
            if (!centre_ball_only || (i == 0 && j == 0)) {
                if (CThunderBall* ball = CreateThunderBall(blue, 1.0, foot, 5.0f * ball_factor * area, 0.7f))
                    ball->elapsed = -delay;
            }
        }
    }
}

void SpawnThunderGrid(const D3DXVECTOR3& position, int32_t n, float size, bool diamond) {
    SpawnThunderStrikes(position, n, size, true, diamond, 0.5f, 5.0f, false, 0.0);
    PlaySE("ef153", 100, 0.0);
    PlaySE("ef931", 100, 0.0);
    PlaySE("ef930b", 95, 0.0);
}

void SpawnThunderGridLoud(const D3DXVECTOR3& position, int32_t n, float size, bool diamond) {
    SpawnThunderStrikes(position, n, size, true, diamond, 0.5f, 5.0f, false, 0.0);
    for (const char* name : {"ef153", "ef931", "ef930", "ef803"}) PlaySE(name, 100, 0.0);
}

void SpawnElementCrush(const D3DXVECTOR3& position) {
    const D3DXVECTOR3& p = position;
    // Shared by the bolts, flashes, balls, crushes and the first group of sounds, so that they
    // start together.
    constexpr double kLate = 0.3;
    new CFireStorm(p, false, 2.0f);           // left to the table
    new CGlaciation(&p, 0.6, 0.0, 1.0f);      // idem
    for (int j = -3; j <= 3; ++j) {
        for (int i = -3; i <= 3; ++i) {
            const int d = std::abs(i) + std::abs(j);
            if (d > 3 || d == 1) continue;
            const D3DXVECTOR3 q(p.x + 5.0f * static_cast<float>(i), p.y, p.z + 5.0f * static_cast<float>(j));
            if (d == 2) {
                const D3DXVECTOR3 top(q.x, p.y + 40.0f, q.z);
                const D3DXVECTOR3 middle(q.x, p.y + 20.0f, q.z);
                for (int b = 0; b < 3; ++b) thunder_strikes_detail::bolt(top, middle, q, (b == 0 ? 1.0f : 0.5f) * 0.8f, kLate, nullptr);
                // The colour equals the blue grid's flash for n = 2, written out here; a change to
                // the alpha table does not reach it.
                if (CBillboard* ring = CreateBillboard("circle_11", q, 0.699999988, 6.5f, 0x806464C8u, 5))
                    ring->elapsed = -kLate;
                if (CThunderBall* ball = CreateThunderBall(true, 1.0, q, 2.5f, 0.7f)) ball->elapsed = -kLate;
                continue;
            }
            // The centre breaks deeper than the outer ring.
            const float m = d == 0 ? 1.2f : 0.8f;
            CCrush* crush = CreateCrush(D3DXVECTOR3(q.x, p.y - m, q.z), D3DXVECTOR3(2.0f * m, 4.0f * m, 2.0f * m));
            crush->elapsed = -kLate;
        }
    }
    for (int k = 0; k < 8; ++k) {
        const auto lifetime = static_cast<double>(1.6f + 0.4f * RandomUnit());
        // The last ring starts 1.4 s late.
        if (CBillboard* ring = SpawnWindSwirl(p, 30.0f, 0.0f, 0x64FFFFFFu, 2, lifetime))
            ring->elapsed = -0.2 * k;
    }
    for (const char* name : {"ef153", "ef931", "ef930", "ef803", "ef073", "ef810", "ef806"}) PlaySE(name, 100, kLate);
    PlaySE("ef077", 100, 0.0);
    PlaySE("ef121", 100, 0.0);
}

}  // namespace efEffect
