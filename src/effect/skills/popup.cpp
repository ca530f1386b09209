/*
 * Turns a popup request into billboards in one step. The constructors only record what to show, a
 * word kind or a number split into digits, and the first Update picks the size from the camera
 * distance, adds the pieces to the batcher and returns false. Digits are stored lowest first and
 * laid out from the right along the horizontal direction RowDirection derives from the view. From
 * then on the tracks given to each billboard do all the moving and fading.
 */
#include "effect/skills/popup.h"

#include "effect/effect_step.h"
#include "effect/tracks.h"

#include <cmath>

namespace efEffect {
namespace {

constexpr float kFullUV[4] = {0.0f, 0.0f, 1.0f, 1.0f};

BillboardParam Param(const D3DXVECTOR3& at, float w, float h, D3DCOLOR colour, const float uv[4]) {
    BillboardParam param;
    SetBillboardParam(&param, at, D3DXVECTOR2(w, h), colour, uv, 0.0f);
    return param;
}

}  // namespace

// A word keeps digit_count at 0, and its digits stay at the unused mark -1.
CPopup::CPopup(const D3DXVECTOR3& position, int32_t kind) : CSkillEffect(kPassNone), position(position), kind(kind) {
    for (int32_t& d : digits) d = -1;
}

CPopup::CPopup(const D3DXVECTOR3& position, int32_t value, int32_t kind, bool big)
    : CSkillEffect(kPassNone), position(position), kind(kind), row(kind), big(big ? 1 : 0) {
    for (int32_t& d : digits) d = -1;
    // Unsigned, so the most negative int has a magnitude too.
    magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    uint32_t rest = magnitude;
    // The body runs before the test, so a value of 0 still yields one digit. 120 is stored as 0,
    // 2, 1 with digit_count 3; the largest magnitude, 2147483648, fills exactly ten places.
    do {
        digits[digit_count++] = static_cast<int32_t>(rest % 10u);
        rest /= 10u;
    } while (rest != 0 && digit_count < kMaxDigits);
}

// Takes the angle of the view on the ground plane and turns it back by 90 degrees. A view along +z
// gives acos(0) = 90, less 90 = 0, so the row runs along +x; a view along +x gives -90 and the row
// runs along -z.
D3DXVECTOR3 CPopup::RowDirection() {
    const EffectView& view = GetEffectView();
    const float x = view.direction.x, z = view.direction.z;
    const float h = std::sqrt(x * x + z * z);
    if (h > 0.0f) {
        double deg = std::acos(static_cast<double>(x / h)) * 57.2957763671875 - 90.0;
        // acos covers only half the circle, so views towards -z are mirrored here: looking along
        // -z gives 180 - 0 and the row runs along -x.
        if (z < 0.0f) deg = 180.0 - deg;
        const double a = deg * 0.01745329238474369;
        return D3DXVECTOR3(static_cast<float>(std::cos(a)), 0.0f, static_cast<float>(std::sin(a)));
    }
    // Looking straight up or down, or before the view was first read: the
    // camera's right axis, else +x.
    const float rh = std::sqrt(view.right.x * view.right.x + view.right.z * view.right.z);
    if (rh > 0.0f) return D3DXVECTOR3(view.right.x / rh, 0.0f, view.right.z / rh);
    return D3DXVECTOR3(1.0f, 0.0f, 0.0f);
}

bool CPopup::Update(double) {
    const float distance = GetEffectView().distance;
    float s = big ? 1.5f : 1.0f;
    // Beyond 40 the size grows in step with the distance: at 80 a plain number gets s = 2 and a
    // big one 3.
    if (distance > 40.0f) s = s * distance / 40.0f;
    if (kind == kind_miss || kind == kind_level_up) {
        SpawnWord(s);
    } else if (kind >= 0 && kind <= 4) {
        SpawnDigits(s);
    }
    return false;
}

void CPopup::SpawnWord(float s) const {
    const char* texture = kind == kind_miss ? "bt_miss" : "B_lvup";
    const float distance = GetEffectView().distance;
    const float rise = 3.0f * s;
    const float w = distance <= 40.0f ? 3.5f : distance / 40.0f * 2.625f;
    // The word starts at half its final size and grows as it jumps: with w = 3.5 the half size
    // goes from 1.75 × 0.875 to 3.5 × 1.75.
    static_cast<void>(AddPiece(new CBillboard(1.2, Param(position, w / 2, w / 4, 0xFFFFFFFFu, kFullUV), 8), texture,
                               {{kTrackPosition, TrackRate3, EasePopupBounce, {0.0f, rise, 0.0f}},
                                {kTrackHalfSize, TrackLerp2, EasePopupRise, {w, w / 2}},
                                {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.8f}}},
                               false));  // a refused word leaves its echoes
    const int echoes = kind == kind_miss ? 1 : 2;
    const D3DXVECTOR3 above(position.x, position.y + 1.5f * s, position.z);
    // Each echo starts faint at the word's final size and doubles, placed at half the word's rise.
    // Delays are 0.36 s and, for the level-up's second echo, 0.46 s.
    for (int i = 0; i < echoes; ++i) {
        static_cast<void>(AddPiece(new CBillboard(0.5, Param(above, w, w / 2, 0x28FFFFFFu, kFullUV), 8), texture,
                                   {{kTrackHalfSize, TrackLerp2, EaseSqrt, {2 * w, w}},
                                    {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.5f}}},
                                   false, 0.36 + 0.1 * i));  // one refused echo leaves the others
    }
}

void CPopup::SpawnDigits(float s) {
    const D3DXVECTOR3 along = RowDirection();
    // These are half sizes, so a digit quad is about 1.56 s wide while neighbours stand 1.12 s
    // apart; the quads overlap.
    const float w = 0.84f * 0.93f * s, h = 1.05f * 0.93f * s;
    const float r = static_cast<float>(row);
    // Row 4 starts at pixel 160 of a sheet 192 high, so only 32 pixels are left. The usual 39
    // would reach 199, past the bottom edge.
    const float v1 = kind == 4 ? (40 * r + 32) / 192 : (40 * r + 39) / 192;
    for (; next_digit < digit_count; ++next_digit) {
        const int i = next_digit;
        const float d = static_cast<float>(digits[i]);
        // The one-pixel inset keeps neighbouring cells from bleeding in: digit 7 samples columns
        // 225 to 255 of its cell 224 to 256.
        const float uv[4] = {(32 * d + 1) / 320, (40 * r + 1) / 192, (32 * d + 31) / 320, v1};
        // Centres the row on the position. Three digits at s = 1 get offsets 1.12, 0 and -1.12,
        // and index 0, the lowest digit, takes the rightmost.
        const float o = 0.56f * s * static_cast<float>(digit_count - 1) - 1.12f * s * static_cast<float>(i);
        D3DXVECTOR3 at(position.x + o * along.x, position.y, position.z + o * along.z);
        if (!big) {
            static_cast<void>(AddPiece(new CBillboard(0.7, Param(at, w, h, 0xFFFFFFFFu, uv), 8), "bt_number",
                                       {{kTrackPosition, TrackRate3, EaseSqrt, {0.0f, 1.5f * s, 0.0f}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.0f}, {0.75f}}},
                                       false));  // a refused digit leaves the others
        } else {
            // A big digit does not rise, so it is lifted at once; its track then shrinks it from
            // three times the size to w × h.
            at.y += 0.75f * s;
            static_cast<void>(AddPiece(new CBillboard(0.7, Param(at, 3 * w, 3 * h, 0xFFFFFFFFu, uv), 8),
                                       "bt_number",
                                       {{kTrackHalfSize, TrackLerp2, EasePopupSlam, {w, h}},
                                        {kTrackAlpha, TrackFadeInOut, EaseLinear, {0.2f}, {0.75f}}},
                                       false));
        }
    }
}

}  // namespace efEffect
